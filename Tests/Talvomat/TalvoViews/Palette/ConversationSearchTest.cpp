// Conversation search against a temporary Claude folder and support folder:
// the first opening without an index (indexing, then the count and the typed
// query's hits), one refresh at a time, the selection rules, one-letter words,
// picks; the header and folder texts as tables; and both pickers opened
// through the commands' dialog service.

#include "TalvoServices/ThemeManager.h"
#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoViews/Palette/ResumeDialog.h"
#include "TalvoViews/Palette/SearchConversationsView.h"
#include "TalvoSettings/SettingsStore.h"
#include "Support/ClaudeTranscripts.h"
#include "Support/FixedAppearance.h"
#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoSettings/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#ifdef __linux__
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#endif

using TalvoCore::Transcripts::ConversationHit;

namespace {

using SearchChoices = std::vector<std::optional<ConversationHit>>;

std::vector<std::string> searchHitIDs(const ConversationSearchModel& model)
{
    std::vector<std::string> ids;
    for (const auto& hit : model.hits())
        ids.push_back(hit.id());
    return ids;
}

} // namespace

class ConversationSearchTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstOpeningIndexesThenSearches();
    void oneRefreshAtATime();
    void preparationBuildsTheIndexAhead();
    void preparationRunsAtALowPriorityThatStillProgresses();
    void openingSavesOnlyAnIndexTheFileDoesNotHold_data();
    void openingSavesOnlyAnIndexTheFileDoesNotHold();
    void anEmptyIndexIsWrittenThoughUnchanged();
    void heldRefreshStartsWhenAskedFor();
    void preparationEndingWhileTheRefreshIsHeldIsKept();
    void searchWindowPaintsBeforeTheRefreshStarts();
    void searchWindowBuiltAheadIsTheOneOpened();
    void hitsReferToTheSharedIndex();
    void openingTakesOverFromThePreparation();
    void openingContinuesThePreparationWhereItStands();
    void openingAfterThePreparationReadEverythingTakesItsIndex();
    void savedIndexShowsBeforeTheRefreshEnds();
    void hitsArrivingAboveKeepTheListAtItsTop_data();
    void hitsArrivingAboveKeepTheListAtItsTop();
    void selectionRules();
    void oneLetterWordsFindNothing();
    void viewPicks();
    void statusText_data();
    void statusText();
    void folderText_data();
    void folderText();
    void pickersBehindTheCommands();

private:
    void writeFixtures();
    std::unique_ptr<ConversationSearchModel> makeModel(ConversationSearchModel::Hooks hooks = {});
    /// A model whose first opening's refresh has ended (the caller checks `indexing`).
    std::unique_ptr<ConversationSearchModel> makeIndexedModel();
    /// A model whose preparation, before its look at transcript `at` (at the
    /// count of them: once its index is made), releases `reached` and waits
    /// for `gate`.
    std::unique_ptr<ConversationSearchModel> makeModelHeldInPreparation(std::size_t at, QSemaphore& reached,
                                                                        QSemaphore& gate,
                                                                        ConversationSearchModel::Hooks hooks = {});
    /// A model whose every refresh waits for `gate` once the index it starts from is shown.
    std::unique_ptr<ConversationSearchModel> makeModelHeldBeforeRefresh(QSemaphore& gate);
    /// A first run's index of the fixtures, saved for the next run.
    void saveIndexOfTheFixtures();
    QString indexFile() const { return m_folder->filePath(QStringLiteral("support/rozmowy-indeks.json")); }

    Preferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_root;
    QString m_home;
};

void ConversationSearchTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    SettingsStore::useFile(m_folder->filePath(QStringLiteral("Talvomat.json")));
    m_home = m_folder->filePath(QStringLiteral("home"));
    QDir().mkpath(m_home);
    TalvoCore::Support::setHomeFolder(m_home.toStdString());
    m_root = m_home + QStringLiteral("/.claude/projects");
    writeFixtures();
}

void ConversationSearchTest::cleanup()
{
    TalvoCore::Support::setHomeFolder(std::nullopt);
    SettingsStore::useFile(QString());
}

void ConversationSearchTest::writeFixtures()
{
    using namespace ClaudeTranscripts;
    // Project folders outside temporary folders: the index skips those.
    const QString shop = QStringLiteral("/home/u/mój sklep");
    write(m_root, shop, QStringLiteral("s1"),
          {prompt("Zrób cennik dywanów dla salonu", shop), assistantReply("Gotowe.", shop), aiTitle("Cennik dywanów")},
          1000);
    write(m_root, shop, QStringLiteral("s2"),
          {prompt("popraw cennik wykładzin", shop), customTitle("Wykładziny")}, 2000);
    write(m_root, shop, QStringLiteral("p1"),
          {printModePrompt("cennik dywanów z CLI", shop), assistantReply("12", shop)}, 3000);
    write(m_root, QStringLiteral("/home/u/blog"), QStringLiteral("b1"),
          {prompt("napisz wpis o dywanach", QStringLiteral("/home/u/blog")), aiTitle("Wpis na bloga")}, 4000);
}

std::unique_ptr<ConversationSearchModel> ConversationSearchTest::makeModel(ConversationSearchModel::Hooks hooks)
{
    return std::make_unique<ConversationSearchModel>(
        m_folder->filePath(QStringLiteral("support/rozmowy-indeks.json")).toStdString(), m_root.toStdString(),
        std::move(hooks));
}

std::unique_ptr<ConversationSearchModel> ConversationSearchTest::makeIndexedModel()
{
    auto model = makeModel();
    model->open();
    model->waitForBackgroundWork();
    (void)QTest::qWaitFor([&model] { return !model->indexing(); }, 30000);
    return model;
}

std::unique_ptr<ConversationSearchModel>
ConversationSearchTest::makeModelHeldInPreparation(std::size_t at, QSemaphore& reached, QSemaphore& gate,
                                                   ConversationSearchModel::Hooks hooks)
{
    hooks.beforePreparedRead = [at, &reached, &gate](std::size_t examined) {
        if (examined == at) {
            reached.release();
            gate.acquire();
        }
    };
    return makeModel(std::move(hooks));
}

std::unique_ptr<ConversationSearchModel> ConversationSearchTest::makeModelHeldBeforeRefresh(QSemaphore& gate)
{
    ConversationSearchModel::Hooks hooks;
    hooks.beforeRefresh = [&gate] { gate.acquire(); };
    return makeModel(std::move(hooks));
}

void ConversationSearchTest::saveIndexOfTheFixtures()
{
    auto first = makeModel();
    first->open();
    first->waitForBackgroundWork();
    QTRY_VERIFY(!first->indexing());
}

void ConversationSearchTest::firstOpeningIndexesThenSearches()
{
    auto model = makeModel();
    model->open();
    QVERIFY(model->indexing());
    QCOMPARE(model->count(), std::size_t(0));
    // Typed while the first indexing runs: the hits come without retyping.
    model->setQuery(QStringLiteral("cennik dywanow"));
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->count(), std::size_t(3)); // the `claude -p` run is not indexed
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    QCOMPARE(model->selection(), std::optional<std::string>("s1"));
    QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("support/rozmowy-indeks.json"))));

    // A later run starts from the saved index and refreshes again at every opening.
    auto next = makeModel();
    next->open();
    QVERIFY(next->indexing());
    next->waitForBackgroundWork();
    QTRY_VERIFY(!next->indexing());
    QCOMPARE(next->count(), std::size_t(3));
    next->open();
    QCOMPARE(next->refreshesStarted(), 2);
    next->waitForBackgroundWork();
    QTRY_VERIFY(!next->indexing());
}

void ConversationSearchTest::oneRefreshAtATime()
{
    auto model = makeModel();
    model->open();
    model->open();
    QCOMPARE(model->refreshesStarted(), 1);
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
}

void ConversationSearchTest::preparationBuildsTheIndexAhead()
{
    auto model = makeModel();
    model->prepare();
    QVERIFY(model->preparing());
    QVERIFY(!model->indexing()); // nobody is shown a spinner for it
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->preparing());
    QCOMPARE(model->count(), std::size_t(3));
    QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("support/rozmowy-indeks.json"))));
    // The first search needs no reading: the hits are there as the query is typed.
    model->setQuery(QStringLiteral("cennik dywanow"));
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    // The opening still refreshes, from the prepared index; a second preparation does nothing.
    model->open();
    QCOMPARE(model->refreshesStarted(), 1);
    model->prepare();
    QVERIFY(!model->preparing());
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
}

// Not the idle class, where a busy machine gives the preparation no
// processor for seconds: the batch class, ten nice steps below the
// application (the GUI thread keeps its own).
void ConversationSearchTest::preparationRunsAtALowPriorityThatStillProgresses()
{
#ifdef __linux__
    errno = 0;
    const int applicationNice = ::getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    std::atomic<int> policy{-1};
    std::atomic<int> nice{-100};
    ConversationSearchModel::Hooks hooks;
    hooks.beforePreparedRead = [&](std::size_t examined) {
        if (examined == 0) {
            policy = ::sched_getscheduler(0);
            nice = ::getpriority(PRIO_PROCESS, 0);
        }
    };
    auto model = makeModel(std::move(hooks));
    model->prepare();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->preparing());
    QCOMPARE(policy.load(), SCHED_BATCH);
    QCOMPARE(nice.load(), std::min(applicationNice + 10, 19));
    QCOMPARE(::getpriority(PRIO_PROCESS, 0), applicationNice);
    QCOMPARE(::sched_getscheduler(0), SCHED_OTHER);
#else
    QSKIP("thread priorities are Linux's here");
#endif
}

void ConversationSearchTest::openingSavesOnlyAnIndexTheFileDoesNotHold_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("savesAfterOpening");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("count");
    // The preparation wrote the index; the opening finds nothing changed.
    QTest::newRow("unchanged: taken as it is, not written again") << "nothing" << 1 << 0 << 3;
    QTest::newRow("a new transcript: read and written") << "new transcript" << 2 << 1 << 4;
    // The preparation could not write it (a folder stood in the way).
    QTest::newRow("unchanged but never written: written now") << "unwritten" << 1 << 0 << 3;
}

void ConversationSearchTest::openingSavesOnlyAnIndexTheFileDoesNotHold()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, savesAfterOpening);
    QFETCH(int, reads);
    QFETCH(int, count);
    if (meanwhile == QStringLiteral("unwritten"))
        QVERIFY(QDir().mkpath(indexFile()));
    auto model = makeModel();
    model->prepare();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->preparing());
    QCOMPARE(model->count(), std::size_t(3));
    QCOMPARE(model->saves(), meanwhile == QStringLiteral("unwritten") ? 0 : 1);
    if (meanwhile == QStringLiteral("unwritten"))
        QVERIFY(QDir(indexFile()).removeRecursively());
    if (meanwhile == QStringLiteral("new transcript")) {
        const QString shop = QStringLiteral("/home/u/mój sklep");
        ClaudeTranscripts::write(m_root, shop, QStringLiteral("s3"),
                                 {ClaudeTranscripts::prompt(QStringLiteral("nowy cennik"), shop),
                                  ClaudeTranscripts::aiTitle(QStringLiteral("Nowy"))},
                                 5000);
    }
    model->setQuery(QStringLiteral("cennik"));
    model->open();
    QVERIFY(model->indexing());
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->saves(), savesAfterOpening);
    QCOMPARE(model->lastRefreshReads(), std::size_t(reads));
    QCOMPARE(model->count(), std::size_t(count));
    QCOMPARE(searchHitIDs(*model).size(), std::size_t(count - 1)); // the blog's conversation has no "cennik"
    // What the file holds is the index in memory: the next run reads only
    // the `claude -p` run again (turned-down transcripts are remembered in
    // memory only) and writes nothing.
    auto next = makeModel();
    next->open();
    next->waitForBackgroundWork();
    QTRY_VERIFY(!next->indexing());
    QCOMPARE(next->lastRefreshReads(), std::size_t(1));
    QCOMPARE(next->saves(), 0);
    QCOMPARE(next->count(), std::size_t(count));
}

// No transcripts and no file: nothing changed, but the file is written (an
// empty list read is also what a missing or damaged file gives); once
// written, it is not written again.
void ConversationSearchTest::anEmptyIndexIsWrittenThoughUnchanged()
{
    QVERIFY(QDir(m_root).removeRecursively());
    auto model = makeModel();
    model->prepare();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->preparing());
    QCOMPARE(model->saves(), 1);
    QVERIFY(QFileInfo::exists(indexFile()));
    model->open();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->saves(), 1);
    QCOMPARE(model->count(), std::size_t(0));
    // A new run reads the empty file and writes it again.
    auto next = makeModel();
    next->open();
    next->waitForBackgroundWork();
    QTRY_VERIFY(!next->indexing());
    QCOMPARE(next->saves(), 1);
}

void ConversationSearchTest::heldRefreshStartsWhenAskedFor()
{
    std::atomic<int> started{0};
    ConversationSearchModel::Hooks hooks;
    hooks.beforeRefresh = [&started] { ++started; };
    auto model = makeModel(std::move(hooks));
    model->open(ConversationSearchModel::RefreshStart::Held);
    QVERIFY(model->indexing()); // the spinner shows from the opening on
    model->waitForBackgroundWork();
    QCOMPARE(started.load(), 0);
    QCOMPARE(model->refreshesStarted(), 1);
    model->open(); // still one refresh at a time
    model->waitForBackgroundWork();
    QCOMPARE(started.load(), 0);
    model->startHeldRefresh();
    model->startHeldRefresh(); // once
    model->waitForBackgroundWork();
    QCOMPARE(started.load(), 1);
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->count(), std::size_t(3));
    QCOMPARE(model->refreshesStarted(), 1);
}

// The preparation ends while the opening's refresh waits for the window, and
// the file is not written (a folder stands in the way): the refresh starts
// from what the preparation read, not from the missing file, so the count
// never drops back to nothing and no transcript is read twice.
void ConversationSearchTest::preparationEndingWhileTheRefreshIsHeldIsKept()
{
    QVERIFY(QDir().mkpath(indexFile()));
    QSemaphore reached;
    QSemaphore gate;
    auto model = makeModelHeldInPreparation(0, reached, gate);
    auto release = qScopeGuard([&gate] { gate.release(); });
    model->prepare();
    QVERIFY(reached.tryAcquire(1, 30000));
    model->open(ConversationSearchModel::RefreshStart::Held);
    gate.release();
    model->waitForBackgroundWork();
    QTRY_COMPARE(model->count(), std::size_t(3));
    std::vector<std::size_t> counts;
    connect(model.get(), &ConversationSearchModel::statusChanged, this,
            [&] { counts.push_back(model->count()); });
    model->startHeldRefresh();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QVERIFY(!counts.empty());
    QVERIFY(std::all_of(counts.begin(), counts.end(), [](std::size_t n) { return n == 3; }));
    QCOMPARE(model->lastRefreshReads(), std::size_t(0));
}

// The refresh reads on every core and hands hits to the GUI thread: it starts
// only once the search window has painted its first frame.
void ConversationSearchTest::searchWindowPaintsBeforeTheRefreshStarts()
{
    FixedAppearance appearance{false};
    ThemeManager themes(m_preferences, &appearance);
    std::atomic<bool> painted{false};
    std::atomic<int> started{0};
    std::atomic<bool> paintedFirst{false};
    ConversationSearchModel::Hooks hooks;
    hooks.beforeRefresh = [&] {
        paintedFirst = painted.load();
        ++started;
    };
    PaletteConversationDialogs dialogs(themes, makeModel(std::move(hooks)).release());
    QWidget window;
    dialogs.showSearch(&window, [](std::optional<ConversationHit>) {});
    auto* search = qobject_cast<SearchConversationsView*>(dialogs.openDialog());
    QVERIFY(search);
    struct PaintSeen : QObject {
        std::atomic<bool>& painted;
        explicit PaintSeen(std::atomic<bool>& flag) : painted(flag) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted = true;
            return false;
        }
    } seen(painted);
    search->installEventFilter(&seen);
    QVERIFY(dialogs.search()->indexing());
    QVERIFY(search->isSpinning());
    // Nothing runs in the background before the window has been drawn.
    dialogs.search()->waitForBackgroundWork();
    QCOMPARE(started.load(), 0);
    QTRY_VERIFY(!dialogs.search()->indexing());
    QCOMPARE(started.load(), 1);
    QVERIFY(paintedFirst.load());
    QCOMPARE(dialogs.search()->count(), std::size_t(3));
    search->removeEventFilter(&seen);
    QTest::keyClick(search->searchField(), Qt::Key_Escape);
}

void ConversationSearchTest::searchWindowBuiltAheadIsTheOneOpened()
{
    FixedAppearance appearance{false};
    ThemeManager themes(m_preferences, &appearance);
    themes.choose(TalvoCore::Themes::BuiltinThemes::talvoNoc().id);
    PaletteConversationDialogs dialogs(themes, makeModel().release());
    QWidget window;
    QWidget other;

    // Built ahead: hidden, not yet one of the application's windows (no
    // native window), the index not touched.
    dialogs.prepareSearch(&window);
    QPointer<SearchConversationsView> ahead = dialogs.preparedSearch();
    QVERIFY(ahead);
    QVERIFY(!ahead->isVisible());
    QVERIFY(!ahead->windowHandle());
    QVERIFY(!dialogs.search()->indexing());
    // The idle time between the start and the key.
    QCoreApplication::processEvents();

    // Opened: the same window, which still reports its first real frame
    // (the refresh waits for it) and searches as typed.
    QSignalSpy painted(ahead.data(), &SearchConversationsView::firstPainted);
    dialogs.showSearch(&window, [](std::optional<ConversationHit>) {});
    QCOMPARE(dialogs.openDialog(), ahead.data());
    QVERIFY(!dialogs.preparedSearch());
    QVERIFY(ahead->isSpinning());
    QTRY_COMPARE(painted.count(), 1);
    QTRY_VERIFY(!dialogs.search()->indexing());
    QCOMPARE(ahead->statusLabel()->text(), QStringLiteral("3 rozmów"));
    QTest::keyClicks(ahead->searchField(), QStringLiteral("dywan"));
    QVERIFY(!dialogs.search()->hits().empty());
    QTest::keyClick(ahead->searchField(), Qt::Key_Escape);
    QTRY_VERIFY(!ahead);

    // One built before a query typed since opens with that query.
    dialogs.prepareSearch(&window);
    QCOMPARE(dialogs.preparedSearch()->searchField()->text(), QStringLiteral("dywan"));
    dialogs.search()->setQuery(QStringLiteral("cennik"));
    dialogs.showSearch(&window, [](std::optional<ConversationHit>) {});
    auto* reopened = qobject_cast<SearchConversationsView*>(dialogs.openDialog());
    QVERIFY(reopened);
    QCOMPARE(reopened->searchField()->text(), QStringLiteral("cennik"));
    QTest::keyClick(reopened->searchField(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogs.openDialog());
    dialogs.search()->waitForBackgroundWork();
    QTRY_VERIFY(!dialogs.search()->indexing());

    // Over another window, or after a change of theme, it is dropped and a
    // new one is made.
    dialogs.prepareSearch(&window);
    ahead = dialogs.preparedSearch();
    dialogs.showSearch(&other, [](std::optional<ConversationHit>) {});
    QVERIFY(!ahead);
    QVERIFY(dialogs.openDialog());
    QCOMPARE(dialogs.openDialog()->parentWidget(), &other);
    QTest::keyClick(qobject_cast<SearchConversationsView*>(dialogs.openDialog())->searchField(), Qt::Key_Escape);
    QTRY_VERIFY(!dialogs.openDialog());
    dialogs.search()->waitForBackgroundWork();
    QTRY_VERIFY(!dialogs.search()->indexing());
    dialogs.prepareSearch(&window);
    ahead = dialogs.preparedSearch();
    themes.choose(TalvoCore::Themes::BuiltinThemes::talvoDzien().id);
    QVERIFY(!ahead);
    QVERIFY(!dialogs.preparedSearch());
}

void ConversationSearchTest::hitsReferToTheSharedIndex()
{
    auto model = makeIndexedModel();
    QVERIFY(!model->indexing());
    model->setQuery(QStringLiteral("cennik"));
    QCOMPARE(searchHitIDs(*model), (std::vector<std::string>{"s2", "s1"}));
    const auto first = model->hits()[1].conversation;
    model->setQuery(QStringLiteral("cennik dywan"));
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    // The same entry of the index, not a copy made for each search.
    QCOMPARE(model->hits()[0].conversation.get(), first.get());
    QCOMPARE(model->hit(std::string("s1"))->conversation.get(), first.get());
    QCOMPARE(first->title, std::string("Cennik dywanów"));
}

void ConversationSearchTest::openingTakesOverFromThePreparation()
{
    auto model = makeModel();
    model->prepare();
    // Whether the preparation had read everything or nothing yet, the opening
    // stops it, refreshes on its own and ends with the whole index.
    model->open();
    QVERIFY(!model->preparing());
    QVERIFY(model->indexing());
    model->setQuery(QStringLiteral("cennik dywanow"));
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->count(), std::size_t(3));
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    QCOMPARE(model->refreshesStarted(), 1);
}

// The preparation has read two of the four transcripts when the search is
// opened: those two answer at once, the other two are read by the opening,
// and none is read twice.
void ConversationSearchTest::openingContinuesThePreparationWhereItStands()
{
    QSemaphore reached;
    QSemaphore preparationGate;
    QSemaphore refreshGate;
    ConversationSearchModel::Hooks hooks;
    hooks.beforeRefresh = [&refreshGate] { refreshGate.acquire(); };
    auto model = makeModelHeldInPreparation(2, reached, preparationGate, std::move(hooks));
    auto release = qScopeGuard([&] {
        preparationGate.release();
        refreshGate.release();
    });
    model->prepare();
    QVERIFY(reached.tryAcquire(1, 30000));
    model->open();
    QVERIFY(!model->preparing());
    QVERIFY(model->indexing());
    // What the preparation read (one of its two may be the `claude -p` run).
    QTRY_VERIFY(model->count() >= 1);
    QVERIFY(model->count() <= 2);
    QVERIFY(model->indexing());
    refreshGate.release();
    preparationGate.release();
    model->setQuery(QStringLiteral("cennik dywanow"));
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->count(), std::size_t(3));
    QCOMPARE(model->lastRefreshReads(), std::size_t(4));
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    QCOMPARE(model->refreshesStarted(), 1);
    QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("support/rozmowy-indeks.json"))));
}

// The preparation has read every transcript and made its index, but not
// handed it over, when the search opens: the opening takes that index as it
// is (nothing read again), writes it once, and the preparation, stopped,
// writes nothing.
void ConversationSearchTest::openingAfterThePreparationReadEverythingTakesItsIndex()
{
    QSemaphore reached;
    QSemaphore gate;
    auto model = makeModelHeldInPreparation(4, reached, gate); // all four read, the index made
    auto release = qScopeGuard([&gate] { gate.release(); });
    model->prepare();
    QVERIFY(reached.tryAcquire(1, 30000));
    model->setQuery(QStringLiteral("cennik dywanow"));
    model->open();
    QVERIFY(!model->preparing());
    gate.release();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(model->count(), std::size_t(3));
    QCOMPARE(searchHitIDs(*model), std::vector<std::string>{"s1"});
    QCOMPARE(model->lastRefreshReads(), std::size_t(4));
    QCOMPARE(model->saves(), 1);
    QVERIFY(QFileInfo::exists(indexFile()));
}

void ConversationSearchTest::savedIndexShowsBeforeTheRefreshEnds()
{
    saveIndexOfTheFixtures();
    const QString shop = QStringLiteral("/home/u/mój sklep");
    ClaudeTranscripts::write(
        m_root, shop, QStringLiteral("s3"),
        {ClaudeTranscripts::prompt("nowy cennik dywanów", shop), ClaudeTranscripts::aiTitle("Nowy cennik")}, 5000);

    // The next run's refresh is held open: the saved index must already answer.
    QSemaphore gate;
    auto model = makeModelHeldBeforeRefresh(gate);
    auto releaseGate = qScopeGuard([&gate] { gate.release(); });
    model->setQuery(QStringLiteral("cennik"));
    SearchConversationsView view(model.get(), TalvoCore::Themes::BuiltinThemes::all().front());
    view.show();
    model->open();
    QTRY_COMPARE(view.rowIDs(), (std::vector<std::string>{"s2", "s1"}));
    QVERIFY(model->indexing());
    QVERIFY(view.isSpinning());
    QCOMPARE(view.statusLabel()->text(), QStringLiteral("Odświeżam…"));
    QCOMPARE(model->selection(), std::optional<std::string>("s2"));

    gate.release();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    QCOMPARE(view.rowIDs(), (std::vector<std::string>{"s3", "s2", "s1"}));
    QCOMPARE(view.statusLabel()->text(), QStringLiteral("4 rozmów"));
    // Nobody moved the selection: it is the first hit, the newer one above.
    QCOMPARE(model->selection(), std::optional<std::string>("s3"));
}

void ConversationSearchTest::hitsArrivingAboveKeepTheListAtItsTop_data()
{
    QTest::addColumn<bool>("userMoved");
    QTest::newRow("the first hit follows the top") << false;
    QTest::newRow("the user's choice stays chosen") << true;
}

// The saved index answers first; the refresh then brings a dozen newer hits
// above those shown. Unless the user moved the selection, the list stays at
// its top and Return resumes the first hit, not the one the newer hits
// pushed down out of view.
void ConversationSearchTest::hitsArrivingAboveKeepTheListAtItsTop()
{
    QFETCH(bool, userMoved);
    saveIndexOfTheFixtures();
    const QString shop = QStringLiteral("/home/u/mój sklep");
    std::vector<std::string> newer;
    for (int i = 11; i >= 0; --i) {
        const QString id = QStringLiteral("n%1").arg(i);
        ClaudeTranscripts::write(m_root, shop, id,
                                 {ClaudeTranscripts::prompt(QStringLiteral("cennik numer %1").arg(i), shop),
                                  ClaudeTranscripts::aiTitle(QStringLiteral("Cennik %1").arg(i))},
                                 5000 + i);
        newer.push_back(id.toStdString());
    }

    QSemaphore gate;
    auto model = makeModelHeldBeforeRefresh(gate);
    auto releaseGate = qScopeGuard([&gate] { gate.release(); });
    model->setQuery(QStringLiteral("cennik"));
    SearchConversationsView view(model.get(), TalvoCore::Themes::BuiltinThemes::all().front());
    SearchChoices choices;
    QObject::connect(&view, &SearchConversationsView::chosen,
                     [&](const std::optional<ConversationHit>& hit) { choices.push_back(hit); });
    view.show();
    model->open();
    QTRY_COMPARE(view.rowIDs(), (std::vector<std::string>{"s2", "s1"}));
    QCOMPARE(model->selection(), std::optional<std::string>("s2"));
    if (userMoved)
        QTest::keyClick(view.searchField(), Qt::Key_Down);

    gate.release();
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
    std::vector<std::string> all = newer;
    all.insert(all.end(), {"s2", "s1"});
    QCOMPARE(view.rowIDs(), all);
    const std::string expected = userMoved ? "s1" : "n11";
    QCOMPARE(model->selection(), std::optional<std::string>(expected));
    QListView* list = view.list();
    QVERIFY(list->verticalScrollBar()->maximum() > 0); // more hits than the list shows
    const QModelIndex current = list->currentIndex();
    QCOMPARE(current.row(), userMoved ? 13 : 0);
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(current)));
    if (!userMoved)
        QCOMPARE(list->verticalScrollBar()->value(), 0);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
    QCOMPARE(choices.size(), std::size_t(1));
    QCOMPARE(choices[0]->id(), expected);
}

void ConversationSearchTest::selectionRules()
{
    auto model = makeIndexedModel();
    QVERIFY(!model->indexing());
    model->setQuery(QStringLiteral("cennik"));
    QCOMPARE(searchHitIDs(*model), (std::vector<std::string>{"s2", "s1"}));
    QCOMPARE(model->selection(), std::optional<std::string>("s2"));
    model->move(1);
    model->move(1);
    QCOMPARE(model->selection(), std::optional<std::string>("s1"));
    model->move(-1);
    model->move(-1);
    QCOMPARE(model->selection(), std::optional<std::string>("s2"));
    model->move(1);
    // Still among the hits: kept. Dropped: the first hit.
    model->setQuery(QStringLiteral("cennik dyw"));
    QCOMPARE(model->selection(), std::optional<std::string>("s1"));
    model->setQuery(QStringLiteral("dywan"));
    QCOMPARE(searchHitIDs(*model), (std::vector<std::string>{"b1", "s1"}));
    QCOMPARE(model->selection(), std::optional<std::string>("s1"));
    model->setQuery(QStringLiteral("wpis"));
    QCOMPARE(model->selection(), std::optional<std::string>("b1"));
    model->setQuery(QStringLiteral("wykladzin"));
    QCOMPARE(model->selection(), std::optional<std::string>("s2"));
    model->setQuery(QStringLiteral("zzzz"));
    QVERIFY(!model->selection());
}

void ConversationSearchTest::oneLetterWordsFindNothing()
{
    auto model = makeIndexedModel();
    QVERIFY(!model->indexing());
    SearchConversationsView view(model.get(), TalvoCore::Themes::BuiltinThemes::all().front());
    QTest::keyClicks(view.searchField(), QStringLiteral("c d"));
    QVERIFY(model->hits().empty());
    QCOMPARE(view.messageLabel()->text(), QStringLiteral("Nic nie pasuje."));
    view.searchField()->clear();
    QTest::keyClicks(view.searchField(), QStringLiteral(" c "));
    QVERIFY(view.messageLabel()->text().startsWith(QStringLiteral("Wpisz co najmniej dwie litery.")));
    QVERIFY(!view.resumeButton()->isEnabled());
}

void ConversationSearchTest::viewPicks()
{
    auto model = makeIndexedModel();
    QVERIFY(!model->indexing());
    SearchChoices choices;
    {
        SearchConversationsView view(model.get(), TalvoCore::Themes::BuiltinThemes::all().front());
        QObject::connect(&view, &SearchConversationsView::chosen,
                         [&](const std::optional<ConversationHit>& hit) { choices.push_back(hit); });
        view.show();
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("3 rozmów"));
        QTest::keyClicks(view.searchField(), QStringLiteral("cennik"));
        QCOMPARE(view.content(), PickerDialog::Content::List);
        QCOMPARE(view.rowIDs(), (std::vector<std::string>{"s2", "s1"}));
        QTest::keyClick(view.searchField(), Qt::Key_Down);
        QTest::keyClick(view.searchField(), Qt::Key_Return);
        QTest::keyClick(view.searchField(), Qt::Key_Return);
    }
    QCOMPARE(choices.size(), std::size_t(1));
    QCOMPARE(choices[0]->id(), std::string("s1"));
    QVERIFY(!choices[0]->snippet.empty());

    // Reopened: the query, hits and selection are there; nothing selected picks nothing.
    choices.clear();
    model->open();
    SearchConversationsView again(model.get(), TalvoCore::Themes::BuiltinThemes::all().front());
    QObject::connect(&again, &SearchConversationsView::chosen,
                     [&](const std::optional<ConversationHit>& hit) { choices.push_back(hit); });
    QCOMPARE(again.searchField()->text(), QStringLiteral("cennik"));
    QCOMPARE(again.statusLabel()->text(), QStringLiteral("Odświeżam…"));
    QCOMPARE(model->selection(), std::optional<std::string>("s1"));
    again.searchField()->clear();
    QTest::keyClicks(again.searchField(), QStringLiteral("x"));
    QTest::keyClick(again.searchField(), Qt::Key_Return);
    QCOMPARE(choices.size(), std::size_t(1));
    QVERIFY(!choices[0]);
    model->waitForBackgroundWork();
    QTRY_VERIFY(!model->indexing());
}

void ConversationSearchTest::statusText_data()
{
    QTest::addColumn<bool>("indexing");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("idle") << false << 5000 << "5000 rozmów";
    QTest::newRow("idle, empty") << false << 0 << "0 rozmów";
    QTest::newRow("refreshing") << true << 12 << "Odświeżam…";
    QTest::newRow("first indexing") << true << 0 << "Pierwsze indeksowanie — chwilę potrwa";
}

void ConversationSearchTest::statusText()
{
    QFETCH(bool, indexing);
    QFETCH(int, count);
    QFETCH(QString, expected);
    QCOMPARE(SearchConversationsView::statusText(indexing, static_cast<std::size_t>(count)), expected);
}

void ConversationSearchTest::folderText_data()
{
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no folder recorded") << "" << false << "folder nieznany";
    QTest::newRow("the home folder") << "/home/ala" << true << "~ (Sesje)";
    QTest::newRow("below the home folder") << "/home/ala/mój sklep" << true << "~/mój sklep";
    QTest::newRow("elsewhere") << "/srv/app" << true << "/srv/app";
}

void ConversationSearchTest::folderText()
{
    QFETCH(QString, cwd);
    QFETCH(bool, known);
    QFETCH(QString, expected);
    const std::optional<std::string> folder = known ? std::optional<std::string>(cwd.toStdString()) : std::nullopt;
    QCOMPARE(SearchConversationsView::folderText(folder, "/home/ala"), expected);
}

void ConversationSearchTest::pickersBehindTheCommands()
{
    using namespace ClaudeTranscripts;
    FixedAppearance appearance{false};
    ThemeManager themes(m_preferences, &appearance);
    PaletteConversationDialogs dialogs(themes, makeModel().release());
    dialogs.transcriptRoot = m_root.toStdString();
    QWidget window;

    // The resume list of a folder: Return picks the preselected conversation; the dialog closes.
    std::vector<std::optional<TalvoCore::Transcripts::ClaudeConversation>> resumed;
    dialogs.showResume(&window, ResumeRequest{QStringLiteral("mój sklep"), QStringLiteral("/home/u/mój sklep"), {"s2"}},
                       [&](std::optional<TalvoCore::Transcripts::ClaudeConversation> chosen) { resumed.push_back(chosen); });
    QVERIFY(resumed.empty()); // only after the call has returned
    auto* resume = qobject_cast<ResumeDialog*>(dialogs.openDialog());
    QVERIFY(resume);
    QTRY_VERIFY(!resume->model()->loading());
    QCOMPARE(resume->rowIDs(), (std::vector<std::string>{"s2", "s1"}));
    QTest::keyClick(resume->searchField(), Qt::Key_Return);
    QCOMPARE(resumed.size(), std::size_t(1));
    QCOMPARE(resumed[0]->id, std::string("s1"));
    QTRY_VERIFY(!dialogs.openDialog());

    // The search: opening refreshes the index; Esc reports nothing.
    std::vector<std::optional<ConversationHit>> found;
    dialogs.showSearch(&window, [&](std::optional<ConversationHit> hit) { found.push_back(hit); });
    QVERIFY(dialogs.search()->indexing());
    auto* search = qobject_cast<SearchConversationsView*>(dialogs.openDialog());
    QVERIFY(search);
    QTest::keyClick(search->searchField(), Qt::Key_Escape);
    QCOMPARE(found.size(), std::size_t(1));
    QVERIFY(!found[0]);
    dialogs.search()->waitForBackgroundWork();
    QTRY_VERIFY(!dialogs.search()->indexing());
}

QTEST_MAIN(ConversationSearchTest)
#include "ConversationSearchTest.moc"
