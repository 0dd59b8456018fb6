// The pane header's items for each kind of session, its line, menu and
// gestures.

#include "TalvoServices/Commands.h"
#include "Support/ScriptedPanes.h"
#include "Support/ScriptedShell.h"
#include "TalvoServices/StoreAdapter.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoServices/ThemePalette.h"
#include "TalvoViews/Panes/PaneHeader.h"
#include "TalvoViews/Panes/TerminalPaneView.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "Support/ShownToolTip.h"
#include "TalvoWidgets/HeaderButton.h"
#include "TalvoWidgets/Kbd.h"
#include "TalvoWidgets/StatusDot.h"
#include "TalvoSettings/Preferences.h"
#include "Support/HookMessages.h"

#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtMath>

#include <algorithm>
#include <map>
#include <memory>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::CommandButton;
using TalvoCore::Workspace::SessionKind;
using TalvoCore::Workspace::SessionState;
using TalvoCore::Workspace::SplitAxis;
using TalvoCore::Workspace::WorkspaceStore;

Q_DECLARE_METATYPE(PaneAction)

namespace {

struct HeaderFixture {
    HeaderFixture()
        : adapter(store)
        , themes(preferences, &appearance)
    {
        project = store.addProject("/tmp").id;
    }

    void buttons(int count)
    {
        std::vector<CommandButton> list;
        // The second, a shell command, holds what looks like markup: its tip must show it as written.
        // The third's name holds an ampersand, which must not make Alt+D a shortcut of the chip.
        for (int i = 0; i < count; ++i)
            list.push_back({Uuid::random(), i == 2 ? std::string("R&D") : "b" + std::to_string(i),
                            i == 1 ? std::string("echo <b>1</b> > x") : "tekst " + std::to_string(i),
                            i % 2 ? CommandButton::Target::Shell : CommandButton::Target::Claude});
        store.setButtons(project, list);
    }

    void namedButtons(const QStringList& names)
    {
        std::vector<CommandButton> list;
        for (const QString& name : names)
            list.push_back({Uuid::random(), name.toStdString(), "make", CommandButton::Target::Shell});
        store.setButtons(project, list);
    }

    /// A 600-wide header in a pane, as the splitter sizes it: a window of its
    /// own would not go below its minimum.
    PaneHeader& shownInPane(QWidget& pane, const Uuid& id)
    {
        pane.resize(600, 100);
        auto& header = *new PaneHeader(id, adapter, themes, &pane);
        header.resize(600, PaneHeader::kHeight);
        pane.show();
        return header;
    }

    Preferences preferences;
    WorkspaceStore store;
    StoreAdapter adapter;
    FixedAppearance appearance{true};
    ThemeManager themes;
    Uuid project;
};

} // namespace

class PaneHeaderTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void items_data();
    void items();
    void missingSessionKeepsItsButtons();
    void fileToggleFlipsItsTooltip();
    void exitLines();
    void tenthPaneHasNoKeyCap();
    void widthDecidesWhatShows_data();
    void widthDecidesWhatShows();
    void keyCapIsInPlaceInItsFirstPaint();
    void tinyPanesGiveUpButtonsWhole_data();
    void tinyPanesGiveUpButtonsWhole();
    void whatShowsFollowsTheWidthAlone();
    void narrowFilePaneKeepsItsTitle();
    void narrowPaneMovesChipsIntoTheOverflow();
    void exitLineFollowsTheTitle();
    void firstShowingCutsTheTitleAndShowsTheRestartLink();
    void onlyTheFocusedPaneHasTheThickLine();
    void zoomedMenuAndSymbol();
    void doubleClickFocusesAndRenames();
    void hookMessageUpdatesInPlace();
    void stateChangeInANarrowPaneRepaintsTheDotAlone();
    void chipsRunTheirButtons();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

void PaneHeaderTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    TalvoCore::Support::setHomeFolder(m_folder->filePath(QStringLiteral("home")).toStdString());
}

void PaneHeaderTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void PaneHeaderTest::items_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<int>("chips");
    QTest::addColumn<int>("overflow"); // items in the menu, -1 without one
    QTest::addColumn<bool>("diff");
    QTest::newRow("claude, 3 buttons") << int(SessionKind::Claude) << 3 << "claude" << 3 << -1 << false;
    QTest::newRow("claude, 4 buttons") << int(SessionKind::Claude) << 4 << "claude" << 3 << 1 << false;
    QTest::newRow("claude, none") << int(SessionKind::Claude) << 0 << "claude" << 0 << -1 << false;
    QTest::newRow("shell like claude") << int(SessionKind::Shell) << 5 << PaneHeader::shellBadge() << 3 << 2 << false;
    QTest::newRow("file never shows chips") << int(SessionKind::File) << 4 << "plik" << 0 << -1 << true;
}

void PaneHeaderTest::items()
{
    QFETCH(int, kind);
    QFETCH(int, buttons);
    QFETCH(QString, badge);
    QFETCH(int, chips);
    QFETCH(int, overflow);
    QFETCH(bool, diff);
    HeaderFixture f;
    f.buttons(buttons);
    const Uuid id = SessionKind(kind) == SessionKind::File ? f.store.openFile(f.project, "/tmp/x.txt", false).id
                                                           : f.store.addSession(f.project, SessionKind(kind)).id;
    PaneHeader header(id, f.adapter, f.themes);
    QCOMPARE(header.badgeText(), badge);
    const auto shown = header.chips();
    QCOMPARE(shown.size(), chips);
    if (chips > 0) {
        QCOMPARE(shown[0]->text(), QStringLiteral("b0"));
        QCOMPARE(shownToolTip(shown[0]->toolTip()), QStringLiteral("Do sesji Claude: tekst 0"));
        QCOMPARE(shownToolTip(shown[1]->toolTip()), QStringLiteral("W terminalu: echo <b>1</b> > x"));
        QCOMPARE(shown[2]->text(), QStringLiteral("R&D"));
        QVERIFY(shown[2]->shortcut().isEmpty()); // Alt+letter belongs to the terminal
        QSignalSpy actions(&header, &PaneHeader::actionRequested);
        shown[2]->click();
        QCOMPARE(actions.count(), 1);
        QCOMPARE(actions.at(0).at(0).value<PaneAction>(),
                 PaneAction::runButton(f.store.project(f.project)->buttons->at(2).id));
    }
    if (overflow < 0) {
        QVERIFY(!header.overflowButton());
    } else {
        QVERIFY(header.overflowButton());
        QCOMPARE(header.overflowButton()->toolTip(), QStringLiteral("Pozostałe przyciski poleceń"));
        QCOMPARE(header.overflowButton()->menu()->actions().size(), overflow);
        QCOMPARE(header.overflowButton()->menu()->actions().at(0)->text(), QStringLiteral("b3"));
    }
    QCOMPARE(header.diffToggle() != nullptr, diff);
    QCOMPARE(header.numberText(), QKeySequence(Qt::ALT | Qt::Key_1).toString(QKeySequence::NativeText));
}

void PaneHeaderTest::missingSessionKeepsItsButtons()
{
    HeaderFixture f;
    f.buttons(2);
    PaneHeader header(Uuid::random(), f.adapter, f.themes);
    QCOMPARE(header.badgeText(), PaneHeader::shellBadge());
    QCOMPARE(header.titleText(), QString());
    QCOMPARE(header.exitText(), QString());
    QCOMPARE(header.dot()->state(), SessionState::idle());
    QVERIFY(header.chips().isEmpty());
    QVERIFY(!header.diffToggle());
    QSignalSpy actions(&header, &PaneHeader::actionRequested);
    header.splitColumnsButton()->click();
    header.splitRowsButton()->click();
    header.zoomButton()->click();
    header.closeButton()->click();
    QCOMPARE(actions.count(), 4);
    QCOMPARE(actions.at(0).at(0).value<PaneAction>(), PaneAction::split(SplitAxis::Columns));
    QCOMPARE(actions.at(1).at(0).value<PaneAction>(), PaneAction::split(SplitAxis::Rows));
    QCOMPARE(actions.at(2).at(0).value<PaneAction>(), PaneAction::of(PaneAction::Kind::ToggleZoom));
    QCOMPARE(actions.at(3).at(0).value<PaneAction>(), PaneAction::of(PaneAction::Kind::Close));
}

void PaneHeaderTest::fileToggleFlipsItsTooltip()
{
    HeaderFixture f;
    const Uuid id = f.store.openFile(f.project, "/tmp/x.txt", false).id;
    PaneHeader header(id, f.adapter, f.themes);
    QCOMPARE(header.diffToggle()->toolTip(), QStringLiteral("Pokaż zmiany względem ostatniego commita"));
    header.diffToggle()->click();
    f.adapter.flush();
    QCOMPARE(header.badgeText(), QStringLiteral("zmiany"));
    QCOMPARE(header.diffToggle()->toolTip(), QStringLiteral("Pokaż cały plik"));
}

void PaneHeaderTest::exitLines()
{
    HeaderFixture f;
    const Uuid a = f.store.addSession(f.project, SessionKind::Shell).id;
    const Uuid b = f.store.addSession(f.project, SessionKind::Shell).id;
    PaneHeader first(a, f.adapter, f.themes);
    PaneHeader second(b, f.adapter, f.themes);
    QCOMPARE(first.exitText(), QString());
    QVERIFY(first.restartButton()->isHidden());
    f.store.processExited(a, 127);
    f.store.processExited(b, 1);
    f.adapter.flush();
    QCOMPARE(first.exitText(), QStringLiteral("Nie znaleziono polecenia (kod 127)"));
    QCOMPARE(second.exitText(), QStringLiteral("Zakończono (kod 1)"));
    QVERIFY(!first.restartButton()->isHidden());
    QSignalSpy actions(&first, &PaneHeader::actionRequested);
    first.restartButton()->click();
    QCOMPARE(actions.at(0).at(0).value<PaneAction>(), PaneAction::of(PaneAction::Kind::Restart));
}

void PaneHeaderTest::tenthPaneHasNoKeyCap()
{
    HeaderFixture f;
    std::vector<Uuid> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(f.store.addSession(f.project, SessionKind::Shell).id);
    PaneHeader ninth(ids[8], f.adapter, f.themes);
    PaneHeader tenth(ids[9], f.adapter, f.themes);
    QCOMPARE(ninth.numberText(), QKeySequence(Qt::ALT | Qt::Key_9).toString(QKeySequence::NativeText));
    QCOMPARE(tenth.numberText(), QString());
}

namespace {

// The header's visible items, in its own coordinates.
QList<QPair<QWidget*, QRect>> shownItems(PaneHeader& header)
{
    QList<QPair<QWidget*, QRect>> items;
    auto isLeaf = [](QWidget* widget) {
        for (QWidget* inner : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!qobject_cast<QMenu*>(inner))
                return false;
        return true;
    };
    for (QWidget* child : header.findChildren<QWidget*>())
        if (child->isVisibleTo(&header) && isLeaf(child) && !qobject_cast<QMenu*>(child))
            items.append({child, QRect(child->mapTo(&header, QPoint(0, 0)), child->size())});
    return items;
}

bool hasColor(const QImage& image, const QRect& area, const QColor& color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() == color.rgb())
                return true;
    return false;
}

} // namespace

void PaneHeaderTest::widthDecidesWhatShows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("keyCap");
    QTest::addColumn<int>("leastChips");
    const QStringList five{"Testy", "Przegląd zmian w module", "Build", "Lint", "Wdróż"};
    const QStringList longFirst{"Przegląd zmian w module!", "Testy"};
    // Two side by side panes of a 1280 px window.
    QTest::newRow("half of 1280, five buttons") << 516 << five << true << 2;
    QTest::newRow("wide, five buttons") << 1100 << five << true << 3;
    QTest::newRow("narrow, five buttons") << 360 << five << true << 0;
    QTest::newRow("a quarter, five buttons") << 300 << five << false << 0;
    QTest::newRow("long name first") << 420 << longFirst << true << 0;
    QTest::newRow("long name first, room for it") << 560 << longFirst << true << 2;
    QTest::newRow("no buttons, narrow") << 350 << QStringList() << true << 0;
    QTest::newRow("no buttons, too narrow for the cap") << 250 << QStringList() << false << 0;
}

void PaneHeaderTest::tinyPanesGiveUpButtonsWhole_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("exited");
    QTest::addColumn<int>("width");
    // About 100 px: a pane of four at the window's smallest size; 150–220 px:
    // three panes side by side at scale 1.5, one of them ended.
    QTest::newRow("claude, 100 px") << int(SessionKind::Claude) << false << 100;
    QTest::newRow("claude, 60 px") << int(SessionKind::Claude) << false << 60;
    QTest::newRow("file, 100 px") << int(SessionKind::File) << false << 100;
    QTest::newRow("ended, 220 px") << int(SessionKind::Shell) << true << 220;
    QTest::newRow("ended, 150 px") << int(SessionKind::Shell) << true << 150;
    QTest::newRow("ended, 100 px") << int(SessionKind::Shell) << true << 100;
}

// At the smallest widths nothing overlaps and nothing is cut: the buttons go
// whole, those the context menu also offers first (split, split, zoom), then
// the diff toggle, then the restart link; close stays whole inside the bar.
// Wider again, everything is back.
void PaneHeaderTest::tinyPanesGiveUpButtonsWhole()
{
    QFETCH(int, kind);
    QFETCH(bool, exited);
    QFETCH(int, width);
    HeaderFixture f;
    Uuid id;
    if (SessionKind(kind) == SessionKind::File)
        id = f.store.openFile(f.project, "/tmp/README.md", false).id;
    else
        id = f.store.addSession(f.project, SessionKind(kind), std::string("Refaktoryzacja modułu płatności")).id;
    if (exited)
        f.store.processExited(id, 1);
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const QList<QWidget*> order{header.splitRowsButton(), header.splitColumnsButton(), header.zoomButton(),
                                SessionKind(kind) == SessionKind::File ? header.diffToggle() : nullptr,
                                exited ? header.restartButton() : nullptr};
    for (int round = 0; round < 2; ++round) {
        pane.resize(width, 100);
        header.resize(width, PaneHeader::kHeight);
        QTRY_VERIFY(header.layout()->geometry().width() == width);
        QCoreApplication::processEvents();
        const auto items = shownItems(header);
        QString text;
        for (const auto& [widget, rect] : items)
            text += QStringLiteral("%1@%2+%3 ").arg(QString::fromLatin1(widget->metaObject()->className()))
                        .arg(rect.left()).arg(rect.width());
        // Close: shown, whole, inside the bar, and its symbol drawn.
        HeaderButton* close = header.closeButton();
        QVERIFY2(close->isVisible(), qPrintable(text));
        const QRect closeRect(close->mapTo(&header, QPoint(0, 0)), close->size());
        QVERIFY2(header.rect().contains(closeRect), qPrintable(text));
        QCOMPARE(close->size(), QSize(22, 22));
        const QImage image = header.grab().toImage();
        const QColor back = image.pixelColor(closeRect.left() + 1, closeRect.top() + 1);
        int marked = 0;
        for (int y = closeRect.top(); y <= closeRect.bottom(); ++y)
            for (int x = closeRect.left(); x <= closeRect.right(); ++x)
                marked += image.pixelColor(x, y) != back;
        QVERIFY2(marked > 10, qPrintable(text));
        // Nothing overlaps, nothing leaves the bar.
        for (const auto& [widget, rect] : items) {
            QVERIFY2(rect.isEmpty() || header.rect().contains(rect), qPrintable(text));
            for (const auto& [other, otherRect] : items)
                QVERIFY2(widget == other || !rect.intersects(otherRect), qPrintable(text));
        }
        // The restart link, when it shows, is whole.
        if (header.restartButton()->isVisible())
            QVERIFY2(header.restartButton()->width() >= header.restartButton()->sizeHint().width(), qPrintable(text));
        // What went, went in order: after the first button that shows, all show.
        bool showing = false;
        for (QWidget* button : order) {
            if (!button)
                continue;
            if (showing)
                QVERIFY2(button->isVisible(), qPrintable(text));
            showing = showing || button->isVisible();
        }
        // Wide again: everything back.
        pane.resize(900, 100);
        header.resize(900, PaneHeader::kHeight);
        QTRY_VERIFY(header.layout()->geometry().width() == 900);
        for (QWidget* button : order)
            if (button)
                QVERIFY(button->isVisible());
    }
}

// Five panes side by side show the same header at the same width, whatever
// widths each went through before: a pane that came from a narrower one
// must not keep its badge where one that came from a wider one gave it up
// (and so lose a button instead).
void PaneHeaderTest::whatShowsFollowsTheWidthAlone()
{
    HeaderFixture f;
    const Uuid id = f.store.addSession(f.project, SessionKind::Claude, std::string("Refaktoryzacja modułu płatności")).id;
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    auto shownAt = [&](int width) {
        pane.resize(width, 100);
        header.resize(width, PaneHeader::kHeight);
        QCoreApplication::processEvents();
        QStringList shown;
        for (const auto& [widget, rect] : shownItems(header)) {
            const auto* label = qobject_cast<QLabel*>(widget);
            shown << QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                  label ? label->text() : widget->toolTip());
        }
        shown.sort();
        return shown;
    };
    for (int width = 100; width <= 340; width += 8) {
        shownAt(900);
        const QStringList fromWide = shownAt(width);
        shownAt(60);
        const QStringList fromNarrow = shownAt(width);
        shownAt(width - 4);
        const QStringList fromJustBelow = shownAt(width);
        QVERIFY2(fromWide == fromNarrow && fromWide == fromJustBelow,
                 qPrintable(QStringLiteral("%1 px: %2 | %3 | %4").arg(width).arg(fromWide.join(u','), fromNarrow.join(u','),
                                                                               fromJustBelow.join(u','))));
    }
}

// A file pane 213–250 px wide: the title ("notes.txt", under the 80 px start
// it keeps) shows whole, drawn, while split and zoom went into the context
// menu; the diff toggle and close stay. Wider, split and zoom come back.
void PaneHeaderTest::narrowFilePaneKeepsItsTitle()
{
    HeaderFixture f;
    const Uuid id = f.store.openFile(f.project, "/tmp/notes.txt", false).id;
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QLabel* title = header.titleLabel();
    QCOMPARE(header.titleText(), QStringLiteral("notes.txt"));
    const int wanted = title->sizeHint().width();
    QVERIFY(wanted < 80);
    const QColor ground = ThemePalette::color(f.themes.current().ui.background);
    for (int width = 213; width <= 250; width += 6) {
        pane.resize(width, 100);
        header.resize(width, PaneHeader::kHeight);
        QTRY_VERIFY(header.layout()->geometry().width() == width);
        QCoreApplication::processEvents();
        QString text;
        for (const auto& [widget, rect] : shownItems(header))
            text += QStringLiteral("%1@%2+%3 ").arg(QString::fromLatin1(widget->metaObject()->className()))
                        .arg(rect.left()).arg(rect.width());
        const QString where = QStringLiteral("%1 px: %2").arg(width).arg(text);
        QVERIFY2(title->width() >= wanted, qPrintable(where));
        QVERIFY2(header.diffToggle() && header.closeButton()->isVisible(), qPrintable(where));
        QVERIFY2(!header.splitRowsButton()->isVisible(), qPrintable(where)); // the first to give way
        // Drawn: the title's ink spans about its whole width, not one letter and "…".
        const QImage image = header.grab().toImage();
        const QRect area(title->mapTo(&header, QPoint(0, 0)), title->size());
        int first = -1;
        int last = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (image.pixelColor(x, y).rgb() != ground.rgb()) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        QVERIFY2(first >= 0 && last - first >= wanted * 8 / 10, qPrintable(where + QStringLiteral(" ink %1–%2").arg(first).arg(last)));
        // Nothing overlaps, nothing leaves the bar.
        const auto items = shownItems(header);
        for (const auto& [widget, rect] : items) {
            QVERIFY2(rect.isEmpty() || header.rect().contains(rect), qPrintable(where));
            for (const auto& [other, otherRect] : items)
                QVERIFY2(widget == other || !rect.intersects(otherRect), qPrintable(where));
        }
    }
    // What left the bar is still in its context menu.
    std::unique_ptr<QMenu> menu(header.contextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    for (const QString& item : {QStringLiteral("Podziel w pionie"), QStringLiteral("Podziel w poziomie"),
                                QStringLiteral("Powiększ panel")})
        QVERIFY(items.contains(item));
    pane.resize(420, 100);
    header.resize(420, PaneHeader::kHeight);
    QTRY_VERIFY(header.layout()->geometry().width() == 420);
    for (HeaderButton* button : {header.splitColumnsButton(), header.splitRowsButton(), header.zoomButton()})
        QVERIFY(button->isVisible());
}

// A bar measures its key cap only once it has a width, and shows it then:
// the cap's first paint is already at its place in the laid-out bar, not
// where a widget shown before its layout would be drawn.
void PaneHeaderTest::keyCapIsInPlaceInItsFirstPaint()
{
    HeaderFixture f;
    const Uuid id = f.store.addSession(f.project, SessionKind::Claude).id;
    f.store.addSession(f.project, SessionKind::Claude);
    QWidget pane;
    pane.resize(600, 100);
    auto* header = new PaneHeader(id, f.adapter, f.themes, &pane);
    header->resize(600, PaneHeader::kHeight);
    auto* cap = header->findChild<Kbd*>();
    QVERIFY(cap);
    struct FirstPaint : QObject {
        std::optional<QRect> at;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !at)
                at = static_cast<QWidget*>(watched)->geometry();
            return false;
        }
    } firstPaint;
    cap->installEventFilter(&firstPaint);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QTRY_VERIFY(firstPaint.at.has_value());
    QCOMPARE(header->numberText(), QKeySequence(Qt::ALT | Qt::Key_1).toString(QKeySequence::NativeText));
    QVERIFY(cap->isVisible());
    QCOMPARE(*firstPaint.at, cap->geometry());
    QCOMPARE(cap->size(), cap->sizeHint());
    // Right of the title, inside the bar.
    QVERIFY(cap->geometry().left() > header->titleLabel()->geometry().left());
    QVERIFY(header->rect().contains(cap->geometry()));
}

// Split, zoom and close always show; then the key cap; then the first chips
// that fit, the rest in the overflow. Whatever is hidden would not fit, and
// everything shown is drawn inside the bar without overlapping; after a
// narrow width everything comes back.
void PaneHeaderTest::widthDecidesWhatShows()
{
    QFETCH(int, width);
    QFETCH(QStringList, names);
    QFETCH(bool, keyCap);
    QFETCH(int, leastChips);
    HeaderFixture f;
    f.namedButtons(names);
    const Uuid id = f.store.addSession(f.project, SessionKind::Claude).id;
    f.store.renameSession(id, "Refaktoryzacja modułu płatności");
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const auto ui = f.themes.current().ui;
    auto* cap = header.findChild<Kbd*>();
    const auto chips = header.chips();

    for (int round = 0; round < 2; ++round) {
        pane.resize(width, 100);
        header.resize(width, PaneHeader::kHeight);
        QTRY_VERIFY(header.layout()->geometry().width() == width && !header.layout()->isEmpty());
        QCoreApplication::processEvents();
        // Close always shows; split and zoom as long as the title keeps its start beside them.
        QVERIFY(header.closeButton()->isVisible());
        const bool titleWhole = header.titleLabel()->width() >= std::min(header.titleLabel()->sizeHint().width(), 80);
        for (HeaderButton* splitOrZoom : {header.splitColumnsButton(), header.splitRowsButton(), header.zoomButton()})
            QVERIFY(splitOrZoom->isVisible() || titleWhole);
        auto layoutText = [&header] {
            QString text;
            for (const auto& [widget, rect] : shownItems(header))
                text += QStringLiteral("%1@%2+%3 ").arg(QString::fromLatin1(widget->metaObject()->className()))
                            .arg(rect.left()).arg(rect.width());
            return text;
        };
        QVERIFY2(cap->isVisible() == keyCap, qPrintable(layoutText()));

        // The chips that show keep their order; the overflow holds the
        // others, then the buttons past the third.
        int shown = 0;
        QStringList inMenu;
        for (int i = 0; i < names.size(); ++i) {
            if (i < chips.size() && chips[i]->isVisible())
                ++shown;
            else
                inMenu << names[i];
        }
        QVERIFY2(shown >= leastChips, qPrintable(QString::number(shown)));
        QToolButton* overflow = header.overflowButton();
        if (inMenu.isEmpty())
            QVERIFY(!overflow);
        if (overflow) {
            QStringList items;
            for (QAction* action : overflow->menu()->actions())
                items << action->text();
            QCOMPARE(items, inMenu);
        } else if (!inMenu.isEmpty()) {
            QCOMPARE(shown, 0); // not even the overflow had room
        }

        // Drawn inside the bar, apart from each other.
        const QImage image = header.grab().toImage();
        const auto items = shownItems(header);
        for (const auto& [widget, rect] : items) {
            QVERIFY2(QRect(0, 0, width, PaneHeader::kHeight).contains(rect), widget->metaObject()->className());
            for (const auto& [other, otherRect] : items)
                QVERIFY(widget == other || !rect.intersects(otherRect));
        }
        for (QPushButton* chip : chips) // each chip's fill is painted
            if (chip->isVisible())
                QVERIFY(hasColor(image, QRect(chip->mapTo(&header, QPoint(1, chip->height() / 2)), QSize(4, 1)),
                                 ThemePalette::color(ui.highlight)));
        if (keyCap)
            QVERIFY(hasColor(image, QRect(cap->mapTo(&header, QPoint(0, 0)), cap->size()), ThemePalette::color(ui.line)));

        // What is hidden would not have fitted: the spare room (beyond the
        // title's readable start) is narrower than the next item.
        QLabel* title = header.titleLabel();
        const int leftEnd = title->geometry().right();
        int rightStart = width;
        for (const auto& [widget, rect] : items)
            if (rect.left() > leftEnd)
                rightStart = std::min(rightStart, rect.left());
        const int spare = rightStart - leftEnd - 1 - 8 + title->width() - std::min(title->sizeHint().width(), 80);
        if (spare < 0) // not even the title's start has room
            QVERIFY(!cap->isVisible() && shown == 0);
        if (!cap->isVisible())
            QVERIFY(spare < cap->sizeHint().width() + 8);
        for (QPushButton* chip : chips)
            if (!chip->isVisible())
                QVERIFY2(spare < chip->sizeHint().width() + 8,
                         qPrintable(QStringLiteral("%1 %2 %3").arg(spare).arg(chip->sizeHint().width()).arg(layoutText())));

        // Grown: everything is back; then the same width again.
        header.resize(1400, PaneHeader::kHeight);
        pane.resize(1400, 100);
        QTRY_VERIFY(cap->isVisible());
        for (QPushButton* chip : chips)
            QVERIFY(chip->isVisible());
    }
}

// Narrower still: the chips go into the overflow menu, the last first,
// rather than squeezing the title to nothing; they come back with the room.
void PaneHeaderTest::narrowPaneMovesChipsIntoTheOverflow()
{
    HeaderFixture f;
    f.buttons(3);
    const Uuid id = f.store.addSession(f.project, SessionKind::Claude).id;
    f.store.renameSession(id, "Przegląd zmian w module płatności");
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    const auto chips = header.chips();
    QCOMPARE(chips.size(), 3);
    QTRY_VERIFY(chips[2]->isVisible());
    QVERIFY(!header.overflowButton());

    header.resize(400, PaneHeader::kHeight);
    QTRY_VERIFY(!chips[2]->isVisible());
    QVERIFY(header.overflowButton());
    QMenu* menu = header.overflowButton()->menu();
    int hidden = 0;
    for (QPushButton* chip : chips)
        hidden += chip->isHidden() ? 1 : 0;
    QCOMPARE(menu->actions().size(), hidden);
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("R&&D")); // shown as "R&D"
    // The title keeps a readable start left of whatever stays.
    QLabel* badge = nullptr;
    for (QLabel* label : header.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("claude"))
            badge = label;
    QVERIFY(badge);
    QTRY_VERIFY(header.overflowButton()->mapTo(&header, QPoint(0, 0)).x() >= badge->geometry().right() + 80);
    QSignalSpy actions(&header, &PaneHeader::actionRequested);
    menu->actions().last()->trigger();
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).value<PaneAction>(), PaneAction::runButton(f.store.project(f.project)->buttons->at(2).id));

    header.resize(600, PaneHeader::kHeight);
    QTRY_VERIFY(chips[2]->isVisible());
    QVERIFY(chips[0]->isVisible() && chips[1]->isVisible());
    QVERIFY(!header.overflowButton());
}

// The exit line and its restart link follow the title at once, at their
// full width, not at the far end beside the buttons.
void PaneHeaderTest::exitLineFollowsTheTitle()
{
    HeaderFixture f;
    f.namedButtons({"Testy", "Build"});
    const Uuid id = f.store.addSession(f.project, SessionKind::Shell).id;
    f.store.renameSession(id, "serwer");
    QWidget pane;
    PaneHeader& header = f.shownInPane(pane, id);
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The process ends while the bar is shown.
    f.store.processExited(id, 3);
    f.adapter.flush();
    QLabel* exit = header.exitLabel();
    QLabel* title = header.titleLabel();
    QCOMPARE(header.exitText(), QStringLiteral("Zakończono (kod 3)"));
    const QColor error = ThemePalette::color(f.themes.current().ui.error);
    for (int width : {900, 516, 490}) {
        pane.resize(width, 100);
        header.resize(width, PaneHeader::kHeight);
        QTRY_COMPARE(header.layout()->geometry().width(), width);
        QCoreApplication::processEvents();
        // The title is no wider than its text, so the exit line follows the text.
        QVERIFY(title->width() <= title->sizeHint().width());
        QCOMPARE(exit->geometry().left(), title->geometry().right() + 1 + 8);
        QCOMPARE(header.restartButton()->geometry().left(), exit->geometry().right() + 1 + 8);
        // Drawn whole: not elided, so no tooltip either.
        QCOMPARE(exit->fontMetrics().elidedText(header.exitText(), Qt::ElideRight, exit->width()), header.exitText());
        QVERIFY(header.restartButton()->geometry().right() < header.splitColumnsButton()->mapTo(&header, QPoint()).x());
        // Drawn there: the error colour ends within the exit line.
        const QImage image = header.grab().toImage();
        int errorRight = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == error.rgb())
                    errorRight = std::max(errorRight, x);
        QVERIFY(errorRight > exit->geometry().left());
        QVERIFY(errorRight <= exit->geometry().right());
        QVERIFY(exit->toolTip().isEmpty());
    }
    // Too narrow even without the title: the exit line is cut, never the
    // buttons, and its tooltip holds the whole text.
    pane.resize(340, 100);
    header.resize(340, PaneHeader::kHeight);
    QTRY_VERIFY(exit->width() < exit->sizeHint().width());
    QVERIFY(exit->fontMetrics().elidedText(header.exitText(), Qt::ElideRight, exit->width()) != header.exitText());
    QCOMPARE(exit->toolTip(), QStringLiteral("Zakończono (kod 3)"));
    QCOMPARE(title->width(), 0); // the title gave up its room first
    QVERIFY(header.closeButton()->geometry().right() < 340);
    QVERIFY(header.restartButton()->geometry().right() < header.splitColumnsButton()->geometry().left());
}

// A header shows its session as it was saved from its first showing on: a
// title too long for the bar is cut and its tooltip holds it (a short one
// has none), and a session that had already ended has its restart link, a
// link without a button's padding.
void PaneHeaderTest::firstShowingCutsTheTitleAndShowsTheRestartLink()
{
    HeaderFixture f;
    const QString longTitle =
        QStringLiteral("bardzo długi tytuł sesji, który nie zmieści się w wąskim panelu obok przycisków i numeru");
    const Uuid ended = f.store.addSession(f.project, SessionKind::Shell).id;
    f.store.renameSession(ended, longTitle.toStdString());
    f.store.processExited(ended, 3);
    const Uuid running = f.store.addSession(f.project, SessionKind::Shell).id;
    f.store.renameSession(running, "krótki");

    QWidget endedPane;
    PaneHeader& cut = f.shownInPane(endedPane, ended);
    QWidget runningPane;
    PaneHeader& whole = f.shownInPane(runningPane, running);
    QVERIFY(QTest::qWaitForWindowExposed(&endedPane));
    QVERIFY(QTest::qWaitForWindowExposed(&runningPane));

    QLabel* title = cut.titleLabel();
    QVERIFY(title->width() < title->sizeHint().width());
    QCOMPARE(title->toolTip(), longTitle);
    QCOMPARE(whole.titleLabel()->toolTip(), QString());
    QCOMPARE(whole.titleText(), QStringLiteral("krótki"));
    // Its measure follows a new name and a new font.
    const auto measured = [](QLabel* label, const QString& text) {
        return qCeil(QFontMetricsF(label->font()).horizontalAdvance(text));
    };
    QCOMPARE(whole.titleLabel()->sizeHint().width(), measured(whole.titleLabel(), QStringLiteral("krótki")));
    f.store.renameSession(running, "krótki, a teraz dłuższy");
    f.adapter.flush();
    QCOMPARE(whole.titleLabel()->sizeHint().width(), measured(whole.titleLabel(), QStringLiteral("krótki, a teraz dłuższy")));
    QFont larger = whole.titleLabel()->font();
    larger.setPixelSize(larger.pixelSize() + 6);
    whole.titleLabel()->setFont(larger);
    QCOMPARE(whole.titleLabel()->sizeHint().width(), measured(whole.titleLabel(), QStringLiteral("krótki, a teraz dłuższy")));

    QPushButton* restart = cut.restartButton();
    QVERIFY(restart->isVisible());
    const int text = restart->fontMetrics().horizontalAdvance(restart->text());
    QVERIFY2(restart->width() <= text + 4, qPrintable(QStringLiteral("%1 for %2").arg(restart->width()).arg(text)));
    QVERIFY(whole.restartButton()->isHidden());
}

void PaneHeaderTest::onlyTheFocusedPaneHasTheThickLine()
{
    HeaderFixture f;
    const Uuid a = f.store.addSession(f.project, SessionKind::Shell).id;
    const Uuid b = f.store.addSession(f.project, SessionKind::Shell).id;
    PaneHeader first(a, f.adapter, f.themes);
    PaneHeader second(b, f.adapter, f.themes);
    QCOMPARE(first.lineWidth(), 1);
    QCOMPARE(second.lineWidth(), 2);
    f.store.focus(a);
    f.adapter.flush();
    QCOMPARE(first.lineWidth(), 2);
    QCOMPARE(second.lineWidth(), 1);
}

void PaneHeaderTest::zoomedMenuAndSymbol()
{
    HeaderFixture f;
    const Uuid a = f.store.addSession(f.project, SessionKind::Shell).id;
    f.store.addSession(f.project, SessionKind::Shell);
    PaneHeader header(a, f.adapter, f.themes);
    std::unique_ptr<QMenu> menu(header.contextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"Zmień nazwę…", "", "Podziel w pionie", "Podziel w poziomie", "Powiększ panel", "",
                                 "Zamknij panel"}));
    f.store.focus(a);
    f.store.toggleZoom();
    f.adapter.flush();
    menu.reset(header.contextMenu());
    QCOMPARE(menu->actions().at(4)->text(), QStringLiteral("Pomniejsz panel"));
    QCOMPARE(header.zoomButton()->symbol(), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    QVERIFY(header.zoomButton()->toolTip().startsWith(QStringLiteral("Powiększ panel (")));
}

void PaneHeaderTest::doubleClickFocusesAndRenames()
{
    HeaderFixture f;
    const Uuid a = f.store.addSession(f.project, SessionKind::Shell).id;
    f.store.addSession(f.project, SessionKind::Shell);
    PaneHeader header(a, f.adapter, f.themes);
    header.resize(600, PaneHeader::kHeight);
    QSignalSpy actions(&header, &PaneHeader::actionRequested);
    QTest::mouseDClick(&header, Qt::LeftButton, {}, QPoint(200, 16));
    QCOMPARE(f.store.focusedSessionID(), a);
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).value<PaneAction>(), PaneAction::of(PaneAction::Kind::Rename));
}

void PaneHeaderTest::hookMessageUpdatesInPlace()
{
    HeaderFixture f;
    f.buttons(2);
    const Uuid a = f.store.addSession(f.project, SessionKind::Claude).id;
    PaneHeader header(a, f.adapter, f.themes);
    const QList<QPushButton*> chips = header.chips();
    f.store.processExited(a, 1);
    f.adapter.flush();
    QCOMPARE(header.dot()->state().kind(), SessionState::Kind::Exited);
    // The chips were not rebuilt.
    QCOMPARE(header.chips(), chips);
}

namespace {

// Counts what a widget went through: paints, showings and hidings, layout requests.
class HeaderEvents : public QObject {
public:
    std::map<QObject*, int> paints;
    int shownOrHidden = 0;
    int layouts = 0;

    void watch(QWidget& widget)
    {
        widget.installEventFilter(this);
        for (QWidget* part : widget.findChildren<QWidget*>())
            part->installEventFilter(this);
    }
    void clear()
    {
        paints.clear();
        shownOrHidden = 0;
        layouts = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Paint: ++paints[watched]; break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent: ++shownOrHidden; break;
        case QEvent::LayoutRequest: ++layouts; break;
        default: break;
        }
        return false;
    }
};

} // namespace

// A pane too narrow for all its items (chips in the overflow): a hook message that moves the session's state repaints the dot and
// nothing else. No item is shown or hidden again, the bar is not laid out,
// the title is not drawn again (each showing or hiding of an item under the
// pointer is a round trip to the display server, each drawing of the title
// shapes it again).
void PaneHeaderTest::stateChangeInANarrowPaneRepaintsTheDotAlone()
{
    HeaderFixture f;
    f.buttons(4);
    const Uuid id = f.store.addSession(f.project, SessionKind::Claude, std::string("Poprawki rabatów w sumie zamówienia")).id;
    f.store.addSession(f.project, SessionKind::Claude);
    QWidget pane;
    pane.resize(440, 100);
    auto& header = *new PaneHeader(id, f.adapter, f.themes, &pane);
    header.resize(440, PaneHeader::kHeight);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCoreApplication::processEvents();
    // What the width gave up, so that a fit from scratch would show and hide it again.
    const auto chipsHidden = [&header] {
        const QList<QPushButton*> chips = header.chips();
        return std::count_if(chips.begin(), chips.end(), [](const QPushButton* chip) { return chip->isHidden(); });
    };
    QVERIFY(chipsHidden() > 0);
    QVERIFY(header.overflowButton());
    QVERIFY(header.titleLabel()->toolTip() == header.titleText()); // the title is cut

    HeaderEvents events;
    events.watch(header);
    // What the showing left for the next turns (its layout) is done first.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (const char* event : {"UserPromptSubmit", "Notification", "UserPromptSubmit", "Stop"}) {
        events.clear();
        const SessionState before = header.dot()->state();
        f.store.handle(hookMessage(id, event));
        f.adapter.flush();
        QVERIFY(header.dot()->state() != before);
        QTRY_VERIFY2(events.paints[header.dot()] > 0, event);
        QCoreApplication::processEvents();
        QVERIFY2(events.shownOrHidden == 0, event);
        QVERIFY2(events.layouts == 0, event);
        QVERIFY2(events.paints[header.titleLabel()] == 0, event);
        for (QPushButton* chip : header.chips())
            QVERIFY2(events.paints[chip] == 0, event);
    }
    QVERIFY(chipsHidden() > 0);
    QVERIFY(header.overflowButton());

    // A new title is worked into the width: it shows whole once it fits.
    f.store.renameSession(id, "Rabat");
    f.adapter.flush();
    QCoreApplication::processEvents();
    QCOMPARE(header.titleText(), QStringLiteral("Rabat"));
    QVERIFY(header.titleLabel()->toolTip().isEmpty());
}

void PaneHeaderTest::chipsRunTheirButtons()
{
    HeaderFixture f;
    Commands commands(f.store, f.preferences, "/tmp/s.json", "/tmp/b.sock");
    ScriptedShell root(commands.targets());
    ScriptedPanes scripted(commands.targets());
    const CommandButton shell{Uuid::random(), "test", "  make test \n", CommandButton::Target::Shell};
    const CommandButton claude{Uuid::random(), "review", "przejrzyj zmiany", CommandButton::Target::Claude};
    f.store.setButtons(f.project, {shell, claude});
    const Uuid shellSession = f.store.addSession(f.project, SessionKind::Shell).id;
    f.adapter.flush();
    std::map<Uuid, std::unique_ptr<TerminalPaneView>> panes;
    scripted.pane = [&](const Uuid& id) -> CommandPane* {
        auto& pane = panes[id];
        if (!pane)
            pane = std::make_unique<TerminalPaneView>(id, nullptr, f.adapter, f.themes, f.preferences);
        return pane.get();
    };
    QList<QByteArray> typed;
    QObject receiver;
    auto record = [&](const Uuid& id) {
        scripted.pane(id);
        connect(panes[id]->terminal(), &TalvoTerminalView::inputSent, &receiver,
                [&typed](QByteArrayView bytes) { typed << bytes.toByteArray(); });
    };
    record(shellSession);

    commands.buttons().handlePaneAction(shellSession, PaneAction::runButton(shell.id));
    QTRY_COMPARE(typed, QList<QByteArray>{QByteArray("make test\r")});
    QCOMPARE(panes[shellSession]->notice()->text().trimmed(), QStringLiteral("▶ test"));

    // No Claude session in the project: a notice and a beep, nothing created.
    const std::size_t sessions = f.store.sessions().size();
    commands.buttons().handlePaneAction(shellSession, PaneAction::runButton(claude.id));
    QCOMPARE(root.beeps, 1);
    QCOMPARE(f.store.sessions().size(), sessions);

    // A Claude session: the text pasted, then Enter.
    const Uuid claudeSession = f.store.addSession(f.project, SessionKind::Claude).id;
    typed.clear();
    record(claudeSession);
    commands.buttons().handlePaneAction(shellSession, PaneAction::runButton(claude.id));
    QTRY_COMPARE(typed, (QList<QByteArray>{QByteArray("przejrzyj zmiany"), QByteArray("\r")}));
    QCOMPARE(f.store.focusedSessionID(), claudeSession);
}

QTEST_MAIN(PaneHeaderTest)
#include "PaneHeaderTest.moc"
