// The resume dialog offscreen: the preselection table, filtering with
// folding, the keys (clamped moves, Return picking exactly once, Esc at any
// time), the empty folder, double clicks, and the real load from a temporary
// Claude folder with transcripts shaped like Claude Code's.

#include "TalvoServices/AppearanceSource.h"
#include "TalvoViews/Palette/ResumeDialog.h"
#include "Support/ClaudeTranscripts.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using TalvoCore::Transcripts::ClaudeConversation;

namespace {

using ResumeChoices = std::vector<std::optional<ClaudeConversation>>;

// Newest first: c3 has the highest time, and the tests expect rows in exactly this order, so row 2
// is c1. The titles hold Ł, Ż, ó and ą for the folding tests.
std::vector<ClaudeConversation> resumeFixtureList()
{
    return {{"c3", "Cennik dywanów w Łodzi", 3000}, {"c2", "Żółw i zając", 2000}, {"c1", "Naprawa testów", 1000}};
}

/// A dialog over a fixed list, with every choice it reports collected.
struct ResumeFixture {
    // The loader keeps its own copy of the list, so it does not depend on the constructor's
    // arguments still being alive when it runs.
    explicit ResumeFixture(std::set<std::string> open = {}, std::vector<ClaudeConversation> list = resumeFixtureList())
        : dialog(QStringLiteral("sklep"), QStringLiteral("/home/u/sklep"), std::move(open),
                 TalvoCore::Themes::BuiltinThemes::all().front(), nullptr, [list] { return list; })
    {
        // Connected before the dialog is shown, so no choice can go unrecorded. The lambda holds
        // this fixture's address, so the fixture has to stay where it was built.
        QObject::connect(&dialog, &ResumeDialog::chosen,
                         [this](const std::optional<ClaudeConversation>& choice) { choices.push_back(choice); });
        dialog.show();
    }
    // Polls with the event loop running, so the dialog can go on working while the test waits.
    void waitForLoad() { QTRY_VERIFY(!dialog.model()->loading()); }
    std::optional<std::string> selected() const { return dialog.model()->selection(); }
    // Keys go to the search field, not to the list, so the tests also show that moves, Return and
    // Escape work while the user is typing.
    void key(Qt::Key key) { QTest::keyClick(dialog.searchField(), key); }
    // Selecting everything first makes the typed text replace the previous query instead of
    // extending it.
    void type(const QString& text)
    {
        dialog.searchField()->selectAll();
        QTest::keyClicks(dialog.searchField(), text);
    }

    ResumeDialog dialog;
    ResumeChoices choices;
};

} // namespace

class ResumeDialogTest : public QObject {
    Q_OBJECT

private slots:
    void preselection_data();
    void preselection();
    void filtering_data();
    void filtering();
    void movesAreClamped();
    void returnPicksOnce();
    void emptyFolder();
    void doubleClickPicksThatRow();
    void escapeWhileLoading();
    void realTranscripts();
};

// The rule behind the rows: take the newest conversation that is not open yet, or the newest of
// all when every one is open. With only c3 open the choice is c2; with c1, c2 and c3 open it is c3
// again.
void ResumeDialogTest::preselection_data()
{
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all open: the newest") << QStringList{"c1", "c2", "c3"} << "c3";
    QTest::newRow("none open: the newest") << QStringList{} << "c3";
    QTest::newRow("only the newest open: the second") << QStringList{"c3"} << "c2";
}

void ResumeDialogTest::preselection()
{
    QFETCH(QStringList, open);
    QFETCH(QString, expected);
    std::set<std::string> ids;
    for (const QString& id : open)
        ids.insert(id.toStdString());
    ResumeFixture f(ids);
    // Read before the test lets the event loop run again, so the dialog has to show the spinner
    // even though this loader returns at once.
    QCOMPARE(f.dialog.content(), PickerDialog::Content::Spinner);
    f.waitForLoad();
    QCOMPARE(f.selected(), std::optional<std::string>(expected.toStdString()));
    QCOMPARE(f.dialog.content(), PickerDialog::Content::List);
    // Conversations that are already open stay in the list; being open affects the preselection
    // only.
    QCOMPARE(f.dialog.rowIDs(), (std::vector<std::string>{"c3", "c2", "c1"}));
    QVERIFY(f.dialog.resumeButton()->isEnabled());
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Wznów rozmowę — sklep"));
}

void ResumeDialogTest::filtering_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("rows");
    // Ł has no Unicode decomposition into L and a mark, so removing combining marks would not be
    // enough for this row.
    QTest::newRow("lodz finds Łodzi") << "lodz" << QStringList{"c3"};
    QTest::newRow("ZOLW finds żółw") << "ZOLW" << QStringList{"c2"};
    QTest::newRow("spaces around change nothing") << "  zolw  " << QStringList{"c2"};
    // A query of spaces counts as no query, so every row is back.
    QTest::newRow("spaces only: all") << "   " << QStringList{"c3", "c2", "c1"};
    QTest::newRow("no match") << "xyz" << QStringList{};
}

void ResumeDialogTest::filtering()
{
    QFETCH(QString, query);
    QFETCH(QStringList, rows);
    // With c3 open the preselection is c2. When a row below expects c3 selected, typing must have
    // moved the selection there.
    ResumeFixture f({"c3"});
    f.waitForLoad();
    f.type(query);
    // With no rows left the selection has to go too; otherwise the button or Return could pick a
    // conversation that is not visible.
    if (rows.isEmpty()) {
        QCOMPARE(f.dialog.content(), PickerDialog::Content::Message);
        QCOMPARE(f.dialog.messageLabel()->text(), QStringLiteral("Nic nie pasuje."));
        QVERIFY(!f.selected());
        QVERIFY(!f.dialog.resumeButton()->isEnabled());
        return;
    }
    std::vector<std::string> expected;
    for (const QString& row : rows)
        expected.push_back(row.toStdString());
    QCOMPARE(f.dialog.rowIDs(), expected);
    // Typing selects the first match.
    QCOMPARE(f.selected(), std::optional<std::string>(expected.front()));
}

void ResumeDialogTest::movesAreClamped()
{
    ResumeFixture f;
    f.waitForLoad();
    // c3 is already the first row, so Up has nowhere to go and must not wrap to c1.
    f.key(Qt::Key_Up);
    QCOMPARE(f.selected(), std::optional<std::string>("c3"));
    // Three moves over two remaining rows: c3 to c2, c2 to c1, and the third stays on c1.
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);
    QCOMPARE(f.selected(), std::optional<std::string>("c1"));
    QCOMPARE(f.dialog.list()->currentIndex().row(), 2);
    // With nothing selected, a move selects the first row.
    f.type(QStringLiteral("xyz"));
    f.type(QStringLiteral(" "));
    // The space brings all rows back, but typing also selects the first match. Clearing the
    // selection by hand gives the state under test: rows present, none selected.
    f.dialog.model()->setSelection(std::nullopt);
    f.key(Qt::Key_Down);
    QCOMPARE(f.selected(), std::optional<std::string>("c3"));
}

void ResumeDialogTest::returnPicksOnce()
{
    ResumeFixture f;
    f.waitForLoad();
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Return);
    QCOMPARE(f.choices.size(), std::size_t(1));
    QCOMPARE(f.choices[0]->id, std::string("c2"));
    // The first Return already reported c2; a second one on the same dialog must add nothing.
    f.key(Qt::Key_Return);
    QCOMPARE(f.choices.size(), std::size_t(1));
}

void ResumeDialogTest::emptyFolder()
{
    // The second pair of braces is an explicit empty list; without it the default of three
    // conversations would be used.
    ResumeFixture f({}, {});
    f.waitForLoad();
    QCOMPARE(f.dialog.content(), PickerDialog::Content::Message);
    QCOMPARE(f.dialog.messageLabel()->text(), QStringLiteral("Brak zapisanych rozmów Claude w tym folderze."));
    QVERIFY(!f.dialog.resumeButton()->isEnabled());
    // The keys must do nothing on an empty list: no selection appears, and Return reports neither
    // a conversation nor a cancel.
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Return);
    QVERIFY(!f.selected());
    QVERIFY(f.choices.empty());
}

void ResumeDialogTest::doubleClickPicksThatRow()
{
    ResumeFixture f;
    f.waitForLoad();
    QListView* list = f.dialog.list();
    // visualRect() answers in viewport coordinates, which is why the mouse events below go to the
    // viewport and not to the list itself.
    const QRect third = list->visualRect(list->model()->index(2, 0));
    // QTest's double click is the second click only; the item view wants the press before it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(f.selected(), std::optional<std::string>("c1"));
    // Moved away from the clicked row, so the reported c1 has to come from the row under the
    // pointer and not from an older selection.
    f.dialog.model()->setSelection("c3");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, third.center());
    QVERIFY(!f.choices.empty());
    QCOMPARE(f.choices.back()->id, std::string("c1"));
}

void ResumeDialogTest::escapeWhileLoading()
{
    std::promise<void> release;
    // A shared future can be copied into the loader; a plain one would make the lambda move-only.
    std::shared_future<void> released = release.get_future().share();
    // Declared outside the block so that it outlives the dialog, whose signal writes into it by
    // reference.
    ResumeChoices choices;
    {
        ResumeDialog dialog(QStringLiteral("sklep"), QStringLiteral("/home/u/sklep"), {},
                            TalvoCore::Themes::BuiltinThemes::all().front(), nullptr, [released] {
                                released.wait();
                                return resumeFixtureList();
                            });
        QObject::connect(&dialog, &ResumeDialog::chosen,
                         [&](const std::optional<ClaudeConversation>& choice) { choices.push_back(choice); });
        dialog.show();
        QTest::keyClicks(dialog.searchField(), QStringLiteral("zolw"));
        QTest::keyClick(dialog.searchField(), Qt::Key_Escape);
        QCOMPARE(choices.size(), std::size_t(1));
        // An empty optional is how a cancel is reported.
        QVERIFY(!choices[0]);
        // Text typed during the load reaches the model at once and is not held back until the list
        // arrives.
        QCOMPARE(dialog.model()->query(), QStringLiteral("zolw"));
        // Lets the loader return from its wait before the dialog leaves the block; nothing else in
        // this test sets the promise.
        release.set_value();
    }
}

// Four transcripts are written and two must come back. p1, a print-mode prompt, and u1, which has
// only a reply, are left out although they carry the highest times, so the result cannot come from
// sorting alone.
void ResumeDialogTest::realTranscripts()
{
    using namespace ClaudeTranscripts;
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("projects"));
    // The space and the ó check that the loader finds the transcript folder for a path that is not
    // plain ASCII.
    const QString project = QStringLiteral("/home/u/mój sklep");
    write(root, project, QStringLiteral("a1"), {prompt("dodaj koszyk", project), aiTitle("Koszyk w sklepie")}, 1000);
    write(root, project, QStringLiteral("a2"),
          {prompt("popraw testy", project), assistantReply("Gotowe.", project), customTitle("Testy koszyka")}, 2000);
    write(root, project, QStringLiteral("p1"),
          {printModePrompt("policz pliki", project), assistantReply("12", project), lastPrompt("policz pliki")}, 3000);
    write(root, project, QStringLiteral("u1"), {assistantReply("bez tytułu", project)}, 4000);
    ResumeDialog dialog(QStringLiteral("mój sklep"), project, {}, TalvoCore::Themes::BuiltinThemes::all().front(),
                        nullptr, ResumeDialog::folderLoader(project.toStdString(), root.toStdString()));
    QTRY_VERIFY(!dialog.model()->loading());
    // a2 has time 2000 and a1 has 1000, so the newer one leads.
    QCOMPARE(dialog.rowIDs(), (std::vector<std::string>{"a2", "a1"}));
    // The first row is a2, and its custom title wins over the text of its first prompt.
    QCOMPARE(dialog.model()->items()[0].title, std::string("Testy koszyka"));
}

QTEST_MAIN(ResumeDialogTest)
#include "ResumeDialogTest.moc"
