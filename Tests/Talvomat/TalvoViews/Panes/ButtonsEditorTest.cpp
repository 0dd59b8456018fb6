// The command-button editor: the selection rules of its model, the sheet the
// command opens (from the sidebar's project menu too), what it shows and
// what reaches the project's buttons on "Zapisz", Return, "Anuluj", Escape
// and the window's close button. The sidebar's project menus reach
// the window's commands.

#include "TalvoServices/Commands.h"
#include "TalvoViews/Panes/ButtonsEditorModel.h"
#include "TalvoViews/Panes/ButtonsEditorView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoViews/Sidebar/ProjectHeader.h"
#include "TalvoViews/Sidebar/SessionList.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/MainWindowFixture.h"
#include "Support/ScriptedConversationDialogs.h"
#include "TalvoCore/Workspace/CommandButtons.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;

namespace {

// Builds b0, b1 and so on with texts t0, t1. The ids are random on each call, so a test that
// refers to a button by id must keep the list it got; a second call gives equal names with other
// ids.
std::vector<CommandButton> buttonsEditorTestList(int count)
{
    std::vector<CommandButton> list;
    for (int i = 0; i < count; ++i)
        list.push_back(CommandButton{Uuid::random(), "b" + std::to_string(i), "t" + std::to_string(i), CommandButton::Target::Claude});
    return list;
}

QStringList buttonsEditorTestNames(const std::vector<CommandButton>& buttons)
{
    QStringList names;
    for (const auto& button : buttons)
        names << QString::fromStdString(button.name);
    return names;
}

// Reads what the rows show, which is not always the button's name: an empty name appears as a
// placeholder.
QStringList buttonsEditorTestRows(const ButtonsEditorView& view)
{
    QStringList rows;
    for (int i = 0; i < view.list()->count(); ++i)
        rows << view.list()->item(i)->text();
    return rows;
}

// Looks for the exact title, including the dash and the target after a preset's name, and gives
// null when no entry has it.
QAction* buttonsEditorTestAddItem(const ButtonsEditorView& view, const QString& title)
{
    for (QAction* action : view.addMenu()->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

/// The editor in the window's sheet, opened by the command.
ButtonsEditorView* buttonsEditorTestOpen(MainWindowFixture& fixture, const Uuid& project)
{
    // The command must return while the sheet is still open, because the dialog is then looked up
    // among the window's children. The result is null when nothing opened, and the view goes away
    // with its sheet, so a test must not use the pointer after closing.
    fixture.commands.buttons().showButtonsEditor(project);
    auto* dialog = fixture.window.findChild<QDialog*>();
    return dialog ? dialog->findChild<ButtonsEditorView*>() : nullptr;
}

} // namespace

class ButtonsEditorTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void modelSelection_data();
    void modelSelection();
    void modelSignalsOnlyOnChange();
    void emptyProjectShowsTheHint();
    void addingEditingAndSaving();
    void thirteenButtonsKeepTwelve();
    void cancelKeepsTheButtons_data();
    void cancelKeepsTheButtons();
    void returnInTheNameSaves();
    void openedFromTheSidebar();

private:
    // Replaced in init(), which deletes the previous folder with its files. The tests also use its
    // path as the project's folder.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before each test and each data row. Settings and home folder point into a fresh directory
// before the test builds its window, so one row never starts from what another one saved.
void ButtonsEditorTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    QDir().mkpath(m_folder->filePath(QStringLiteral("home")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

// Qt Test calls this after a failed test as well. The folder itself stays until the next init() or
// the end of the test object.
void ButtonsEditorTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void ButtonsEditorTest::modelSelection_data()
{
    // On a list b0 b1 b2 with b{selectFirst} selected: an operation, then the names and the selected name.
    QTest::addColumn<int>("count");
    // An index into the list, or -1 to leave the selection the model made by itself.
    QTest::addColumn<int>("selectFirst");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("names");
    // An empty name here means that nothing is selected.
    QTest::addColumn<QString>("selected");
    QTest::newRow("start on the first") << 3 << -1 << "" << QStringList{"b0", "b1", "b2"} << "b0";
    QTest::newRow("empty list selects nothing") << 0 << -1 << "" << QStringList{} << "";
    QTest::newRow("add selects the new one") << 3 << 0 << "add" << QStringList{"b0", "b1", "b2", "x"} << "x";
    QTest::newRow("remove the only one") << 1 << 0 << "remove" << QStringList{} << "";
    // Position 2 no longer exists after the removal, so the selection falls back to position 1,
    // which is b1.
    QTest::newRow("remove the last") << 3 << 2 << "remove" << QStringList{"b0", "b1"} << "b1";
    // The selection stays at position 1, which b2 takes over once b1 is gone.
    QTest::newRow("remove the middle") << 3 << 1 << "remove" << QStringList{"b0", "b2"} << "b2";
    QTest::newRow("remove an unknown id") << 3 << 1 << "remove unknown" << QStringList{"b0", "b1", "b2"} << "b1";
    // A move past either end changes nothing; the list does not wrap round.
    QTest::newRow("up on the first") << 3 << 0 << "up" << QStringList{"b0", "b1", "b2"} << "b0";
    QTest::newRow("down on the last") << 3 << 2 << "down" << QStringList{"b0", "b1", "b2"} << "b2";
    // b2 goes from position 2 to 1 and stays selected: the selection follows the button's id, not
    // its position.
    QTest::newRow("up keeps the selection") << 3 << 2 << "up" << QStringList{"b0", "b2", "b1"} << "b2";
    QTest::newRow("down keeps the selection") << 3 << 0 << "down" << QStringList{"b1", "b0", "b2"} << "b0";
    // The test edits position 7 of three, which has to be ignored.
    QTest::newRow("edit of a gone position") << 3 << 0 << "edit gone" << QStringList{"b0", "b1", "b2"} << "b0";
}

void ButtonsEditorTest::modelSelection()
{
    QFETCH(int, count);
    QFETCH(int, selectFirst);
    QFETCH(QString, operation);
    QFETCH(QStringList, names);
    QFETCH(QString, selected);
    const auto list = buttonsEditorTestList(count);
    ButtonsEditorModel model(list);
    if (selectFirst >= 0)
        model.setSelection(list[static_cast<std::size_t>(selectFirst)].id);
    // The operation acts on the selected button. The random id only fills in for an empty list,
    // where there is no selection to read.
    const Uuid id = model.selection().value_or(Uuid::random());
    if (operation == QLatin1String("add"))
        model.add(CommandButton{Uuid::random(), "x", "", CommandButton::Target::Shell});
    else if (operation == QLatin1String("remove"))
        model.remove(id);
    else if (operation == QLatin1String("remove unknown"))
        model.remove(Uuid::random());
    else if (operation == QLatin1String("up"))
        model.move(id, -1);
    else if (operation == QLatin1String("down"))
        model.move(id, 1);
    else if (operation == QLatin1String("edit gone"))
        model.edit(7, CommandButton{Uuid::random(), "zły", "", CommandButton::Target::Claude});
    QCOMPARE(buttonsEditorTestNames(model.buttons()), names);
    // The selection is an id, so it is first turned into a position and then into a name that can
    // be compared with the row.
    const auto position = model.index(model.selection());
    QCOMPARE(position ? QString::fromStdString(model.buttons()[*position].name) : QString(), selected);
    // The name above would also be empty if the selection pointed at a button no longer in the
    // list; this line tells that apart from having no selection at all.
    QCOMPARE(model.selection().has_value(), !selected.isEmpty());
}

void ButtonsEditorTest::modelSignalsOnlyOnChange()
{
    const auto list = buttonsEditorTestList(2);
    ButtonsEditorModel model(list);
    // The spies start after construction, so the model's initial list and first selection are not
    // counted.
    QSignalSpy buttons(&model, &ButtonsEditorModel::buttonsChanged);
    QSignalSpy selection(&model, &ButtonsEditorModel::selectionChanged);
    // Four calls that leave everything as it was: the same list, the button already selected, a
    // move up from the top and an edit with equal content. None of them may emit.
    model.setButtons(list);
    model.setSelection(list[0].id);
    model.move(list[0].id, -1);
    model.edit(0, list[0]);
    QCOMPARE(buttons.count(), 0);
    QCOMPARE(selection.count(), 0);
    // b0 and b1 swap, which is one change of the list. The selected id is still b0, so the
    // selection signal stays silent.
    model.move(list[0].id, 1);
    QCOMPARE(buttons.count(), 1);
    QCOMPARE(selection.count(), 0);
    model.setSelection(std::nullopt);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(model.index(std::nullopt), std::nullopt);
}

void ButtonsEditorTest::emptyProjectShowsTheHint()
{
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("api-serwer")).id;
    ButtonsEditorView* view = buttonsEditorTestOpen(fixture, project);
    QVERIFY(view);
    QCOMPARE(view->titleLabel()->text(), QStringLiteral("Przyciski poleceń — api-serwer"));
    QCOMPARE(view->list()->count(), 0);
    QVERIFY(!view->showsForm());
    QCOMPARE(view->emptyHint()->text(), QStringLiteral("Dodaj przycisk — gotowce: Puść testy, Commit, KROK 6."));
    QVERIFY(!view->removeButton()->isEnabled());
    QVERIFY(!view->upButton()->isEnabled());
    QVERIFY(!view->downButton()->isEnabled());
    QCOMPARE(view->removeButton()->toolTip(), QStringLiteral("Usuń przycisk"));
    QCOMPARE(view->upButton()->toolTip(), QStringLiteral("Wyżej"));
    QCOMPARE(view->downButton()->toolTip(), QStringLiteral("Niżej"));
    // Separators have no title of their own to compare, so a dash marks their place and the order
    // of the whole menu is checked in one go.
    QStringList items;
    for (QAction* action : view->addMenu()->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(items, (QStringList{"Pusty przycisk", "—", "Puść testy — Claude", "Commit — Claude", "KROK 6 — Claude",
                                 "git status — terminal"}));
    // In a QDialog, Return presses the default button, so this is part of how the keyboard saves.
    QVERIFY(view->saveButton()->isDefault());
    // The view's window() is the sheet, since a dialog is a window of its own even with a parent.
    QCOMPARE(view->window()->size(), QSize(620, 480));

    // Without a main window or for an unknown project nothing opens.
    view->cancelButton()->click();
    // findChild() also finds hidden dialogs, so this waits until the sheet is deleted and not just
    // closed. The checks that follow need a window without any old dialog in it.
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());
    fixture.commands.buttons().showButtonsEditor(Uuid::random());
    QVERIFY(!fixture.window.findChild<QDialog*>());
    // The project is a known one this time, so the missing window is the only reason left for
    // nothing to open.
    fixture.commands.targets().setWindow(nullptr);
    fixture.commands.buttons().showButtonsEditor(project);
    QVERIFY(!fixture.window.findChild<QDialog*>());
}

// One long editing session in a single sheet: add, rename, change the target, reorder, remove,
// save. Row numbers in later steps depend on the earlier ones, so a step put in between shifts
// those after it.
void ButtonsEditorTest::addingEditingAndSaving()
{
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P")).id;
    const CommandButton kept{Uuid::random(), "Testy", "make test", CommandButton::Target::Shell};
    fixture.store.setButtons(project, {kept});
    ButtonsEditorView* view = buttonsEditorTestOpen(fixture, project);
    QVERIFY(view);
    // The first button is selected and shown.
    QVERIFY(view->showsForm());
    QCOMPARE(view->nameField()->text(), QStringLiteral("Testy"));
    QCOMPARE(view->targetPicker()->currentText(), QStringLiteral("Polecenie w terminalu"));
    QCOMPARE(view->textCaption()->text(), QStringLiteral("Polecenie powłoki"));
    QCOMPARE(view->textEditor()->toPlainText(), QStringLiteral("make test"));
    QVERIFY(view->removeButton()->isEnabled());

    buttonsEditorTestAddItem(*view, QStringLiteral("Pusty przycisk"))->trigger();
    QCOMPARE(buttonsEditorTestRows(*view), (QStringList{"Testy", "Nowy"}));
    // Adding has to move the selection and not extend it, and the form must switch to the new
    // button.
    QCOMPARE(view->list()->selectedItems().size(), 1);
    QCOMPARE(view->list()->selectedItems().front()->text(), QStringLiteral("Nowy"));
    QCOMPARE(view->nameField()->text(), QStringLiteral("Nowy"));
    QCOMPARE(view->targetPicker()->currentIndex(), 0);
    QCOMPARE(view->textCaption()->text(), QStringLiteral("Tekst wiadomości"));
    QVERIFY(view->textEditor()->toPlainText().isEmpty());

    // A preset added twice gives two buttons of their own.
    QAction* preset = buttonsEditorTestAddItem(*view, QStringLiteral("git status — terminal"));
    // Both copies go to the end, and the second one is left selected at row 3.
    preset->trigger();
    preset->trigger();
    QCOMPARE(buttonsEditorTestRows(*view), (QStringList{"Testy", "Nowy", "git status", "git status"}));

    // Editing the selected (last) one: the row, the caption and the symbol follow.
    view->nameField()->clear();
    // Typing a letter and deleting it reaches the empty name through key presses, as a user would,
    // and not only through the call to clear().
    QTest::keyClicks(view->nameField(), QStringLiteral("x"));
    QTest::keyClick(view->nameField(), Qt::Key_Backspace);
    QCOMPARE(view->list()->item(3)->text(), QStringLiteral("(bez nazwy)"));
    // Only a truly empty name gets the placeholder; two spaces are shown as they are while
    // editing.
    QTest::keyClicks(view->nameField(), QStringLiteral("  "));
    QCOMPARE(view->list()->item(3)->text(), QStringLiteral("  "));
    view->targetPicker()->setCurrentIndex(0);
    QCOMPARE(view->textCaption()->text(), QStringLiteral("Tekst wiadomości"));
    // The symbol's name sits in the role after Qt::UserRole. Row 2, the other copy of the same
    // preset, keeps its terminal symbol, so the edit reached one button only.
    QCOMPARE(view->list()->item(3)->data(Qt::UserRole + 1).toString(), QStringLiteral("sparkles"));
    QCOMPARE(view->list()->item(2)->data(Qt::UserRole + 1).toString(), QStringLiteral("terminal"));

    // Selecting another row shows its fields; edits go to it.
    view->list()->item(1)->setSelected(true);
    QCOMPARE(view->nameField()->text(), QStringLiteral("Nowy"));
    // The spaces in front and the break at the end are there for the check of the stored text
    // after saving.
    view->textEditor()->setPlainText(QStringLiteral("  napisz testy\n"));
    view->nameField()->selectAll();
    QTest::keyClicks(view->nameField(), QStringLiteral("Pisz"));
    // The selected button goes from row 1 to row 0, in front of "Testy", and stays selected under
    // its new name.
    view->upButton()->click();
    QCOMPARE(buttonsEditorTestRows(*view), (QStringList{"Pisz", "Testy", "git status", "  "}));
    QCOMPARE(view->list()->selectedItems().front()->text(), QStringLiteral("Pisz"));
    // Clearing the list's selection clears the model's: the hint, disabled buttons.
    view->list()->clearSelection();
    QVERIFY(!view->showsForm());
    QVERIFY(!view->downButton()->isEnabled());
    // Row 3 is the button named with two spaces. Once it is removed, the selection falls back to
    // the new last row, "git status".
    view->list()->item(3)->setSelected(true);
    view->removeButton()->click();
    QCOMPARE(view->list()->selectedItems().front()->text(), QStringLiteral("git status"));

    view->saveButton()->click();
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());
    // Stored as the store cleans it: trimmed, in the edited order.
    const auto stored = fixture.store.project(project)->buttons.value_or(std::vector<CommandButton>{});
    QCOMPARE(buttonsEditorTestNames(stored), (QStringList{"Pisz", "Testy", "git status"}));
    QCOMPARE(stored[0].text, std::string("napisz testy"));
    QCOMPARE(stored[0].target, CommandButton::Target::Claude);
    // Compares the whole button, so neither the edits to its neighbours nor the reordering may
    // have touched its id, text or target.
    QCOMPARE(stored[1], kept);
    // Preset 3 is the "git status" one. The stored button needs an id of its own, or two copies of
    // a preset could not be told apart.
    QVERIFY(stored[2].id != TalvoCore::Workspace::CommandButtons::presets()[3].id);
}

void ButtonsEditorTest::thirteenButtonsKeepTwelve()
{
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P")).id;
    // b0 to b11, so the project is already at the twelve that a save keeps.
    fixture.store.setButtons(project, buttonsEditorTestList(12));
    ButtonsEditorView* view = buttonsEditorTestOpen(fixture, project);
    QVERIFY(view);
    buttonsEditorTestAddItem(*view, QStringLiteral("Commit — Claude"))->trigger();
    QCOMPARE(view->list()->count(), 13);
    // The letter lands after "Commit", so the added thirteenth button is selected and can be
    // edited like the others.
    QTest::keyClicks(view->nameField(), QStringLiteral("!"));
    QCOMPARE(view->list()->item(12)->text(), QStringLiteral("Commit!"));
    // The editor itself takes more than twelve and does not block saving; the list is cut on the
    // way to the store.
    QVERIFY(view->saveButton()->isEnabled());
    view->saveButton()->click();
    // Read straight after the click without waiting, so saving has to reach the store within the
    // click itself.
    const auto stored = *fixture.store.project(project)->buttons;
    QCOMPARE(stored.size(), std::size_t(12));
    // The cut comes from the end: b11 is the twelfth, and "Commit!" after it is dropped.
    QCOMPARE(stored.back().name, std::string("b11"));
}

void ButtonsEditorTest::cancelKeepsTheButtons_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Anuluj") << "Anuluj";
    QTest::newRow("Escape") << "Escape";
    // "close" has no branch of its own in the test and falls into the last else, so a new way
    // added here needs its own branch there.
    QTest::newRow("close button") << "close";
}

void ButtonsEditorTest::cancelKeepsTheButtons()
{
    QFETCH(QString, how);
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P")).id;
    const auto before = buttonsEditorTestList(2);
    fixture.store.setButtons(project, before);
    ButtonsEditorView* view = buttonsEditorTestOpen(fixture, project);
    QVERIFY(view);
    // A removal and then typing into the name of the button selected next: both must stay in the
    // editor's own copy of the list.
    view->removeButton()->click();
    QTest::keyClicks(view->nameField(), QStringLiteral("zmiana"));
    // The QPointer turns null when the dialog is deleted, so the wait below ends only when the
    // sheet is really gone.
    QPointer<QDialog> sheet = fixture.window.findChild<QDialog*>();
    if (how == QLatin1String("Anuluj"))
        view->cancelButton()->click();
    else if (how == QLatin1String("Escape"))
        QTest::keyClick(view->nameField(), Qt::Key_Escape);
    else
        sheet->close();
    QTRY_VERIFY(!sheet);
    // Buttons are compared whole, ids included, so storing a rebuilt list with the same names
    // would fail.
    QCOMPARE(*fixture.store.project(project)->buttons, before);
}

void ButtonsEditorTest::returnInTheNameSaves()
{
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P")).id;
    ButtonsEditorView* view = buttonsEditorTestOpen(fixture, project);
    QVERIFY(view);
    buttonsEditorTestAddItem(*view, QStringLiteral("Pusty przycisk"))->trigger();
    // Return in the text is a line break; in the name it saves.
    view->textEditor()->setFocus();
    QTest::keyClicks(view->textEditor(), QStringLiteral("a"));
    QTest::keyClick(view->textEditor(), Qt::Key_Return);
    QTest::keyClicks(view->textEditor(), QStringLiteral("b"));
    // The text editor uses Return for itself, so it must not travel on to the sheet's default
    // button and close it.
    QVERIFY(fixture.window.findChild<QDialog*>());
    QCOMPARE(view->textEditor()->toPlainText(), QStringLiteral("a\nb"));
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());
    const auto stored = *fixture.store.project(project)->buttons;
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].name, std::string("Nowy"));
    // The break typed with Return is kept inside the stored text.
    QCOMPARE(stored[0].text, std::string("a\nb"));
}

void ButtonsEditorTest::openedFromTheSidebar()
{
    MainWindowFixture fixture;
    const Uuid project = fixture.store.addProject(m_folder->path().toStdString(), std::string("P")).id;
    auto* list = fixture.window.findChild<SessionList*>();
    QVERIFY(list);
    // Looks the header up afresh on each call and gives null while there is no header or no such
    // entry, which lets the wait below simply repeat it.
    auto findItem = [&]() -> QAction* {
        if (ProjectHeader* header = list->headerOf(project))
            for (QAction* action : header->projectMenu()->actions())
                if (action->text() == QStringLiteral("Przyciski poleceń…"))
                    return action;
        return nullptr;
    };
    // The sidebar may show the project only after events have run, so the entry is waited for
    // before it is used.
    QTRY_VERIFY(findItem());
    QAction* item = findItem();
    item->trigger();
    // The sheet has to be there as soon as the trigger returns; there is no waiting here.
    auto* dialog = fixture.window.findChild<QDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<ButtonsEditorView*>());
    QVERIFY(dialog->isModal());
    dialog->reject();
    QTRY_VERIFY(!fixture.window.findChild<QDialog*>());

    // The header's other items that need the window's commands reach them too.
    ScriptedConversationDialogs conversations;
    // If the entry were missing, the loop would trigger nothing and the count below would stay at
    // 0.
    for (QAction* action : list->headerOf(project)->newSessionMenu()->actions())
        if (action->text() == QStringLiteral("Wznów rozmowę…"))
            action->trigger();
    QCOMPARE(conversations.resumeRequests.size(), 1);
    QCOMPARE(conversations.resumeRequests.first().projectName, QStringLiteral("P"));
}

QTEST_MAIN(ButtonsEditorTest)
#include "ButtonsEditorTest.moc"
