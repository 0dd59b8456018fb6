// The terminal scheduler's decisions, driven by a fake clock and explicit
// frame ticks: which views paint at a frame and in what order, around a
// keystroke and its echo; and its rules of time taken alone.

#include "TalvoTerminal/TerminalScheduler.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct ScheduledView final : TerminalScheduler::Client {
    ScheduledView(TerminalScheduler& scheduler, QStringList& log, const QString& name = QString())
        : name(name)
        , scheduler(&scheduler)
        , registration(scheduler.add(*this))
        , log(&log)
    {
    }
    ~ScheduledView() { scheduler->remove(*registration); }

    QString name;
    TerminalScheduler* scheduler;
    std::shared_ptr<TerminalScheduler::Registration> registration;
    QStringList* log;
    bool focus = false;
    bool shown = true;
    bool busy = false; ///< its core is held: a flush does nothing
    std::chrono::nanoseconds cost = 1ms;

    std::mutex mutex;
    std::condition_variable parsedSome;
    std::string output; ///< what the threads parsed, guarded by mutex
    std::vector<int> policies; ///< each parse's thread's scheduling policy, guarded by mutex
    bool answerWaits = false; ///< guarded by mutex
    int parsedCalls = 0;

    bool parse(std::string_view bytes) override
    {
        std::lock_guard lock(mutex);
        output.append(bytes);
        policies.push_back(::sched_getscheduler(0));
        parsedSome.notify_all();
        // A query ("?" here) leaves an answer waiting until parsed().
        answerWaits = answerWaits || bytes.find('?') != std::string_view::npos;
        return answerWaits;
    }
    void parsed() override
    {
        // As the view does: what was announced is taken.
        scheduler->clearAnnouncement(*registration);
        std::lock_guard lock(mutex);
        answerWaits = false;
        ++parsedCalls;
    }
    // As the view does: a flush takes the damage, and the paint follows
    // (here at once).
    bool flushFrame(bool waitForCore) override
    {
        *log << name + (waitForCore ? QStringLiteral("!") : QString());
        if (busy)
            return false;
        scheduler->flushed(*registration, shown);
        if (shown)
            scheduler->painted(*registration, cost);
        return true;
    }
    bool hasInputFocus() const override { return focus; }
    bool isShown() const override { return shown; }
};

// A pipe whose reading end the scheduler reads for `view`; its writing end
// (none when either failed).
TalvoCore::Support::FileDescriptor pipeReadBy(TerminalScheduler& scheduler, ScheduledView& view)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return TalvoCore::Support::FileDescriptor();
    TalvoCore::Support::FileDescriptor writing(ends[1]);
    if (!scheduler.startReading(*view.registration, TalvoCore::Support::FileDescriptor(ends[0])))
        return TalvoCore::Support::FileDescriptor();
    return writing;
}

} // namespace

class TerminalSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void framesFollowTheKeys_data();
    void framesFollowTheKeys();
    void typingHoldsBackTheFloods();
    void parseThreadsGiveWayUnlessCrowded();
    void parseThreadsTellACrowdedMachine();
    void crowdedByWaitingForProcessors_data();
    void crowdedByWaitingForProcessors();
    void readsUntilTheEnd();
    void floodsWaitForTheEcho_data();
    void floodsWaitForTheEcho();
    void answersDoNotWaitForTheHandOver();
    void floodWaitsAFrame_data();
    void floodWaitsAFrame();
    void rulesOfTime();
};

void TerminalSchedulerTest::framesFollowTheKeys_data()
{
    // Views T (typed in), A, B and C (the others). Steps: "wait N" moves the
    // clock N ms, "tick" is a frame ("|" in the log), "posted" runs calls
    // queued to the GUI thread, "type X" sends a key to X's program,
    // "answer X" an answer to its program's query, "damage X" is parsed
    // output; "focus X", "hide X", "busy X"/"free X" (its core is held) and
    // "cost X N" (its paint takes N ms) set a view's state. The log names
    // each flush, "!" where the view may wait for its core.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("log");
    QTest::newRow("quiet: damaged views paint at the next frame, the longest waiting first")
        << "wait 20; damage A; tick; wait 20; damage A; damage B; tick" << "| A | B A";
    QTest::newRow("nothing damaged, nothing painted") << "tick; wait 16; tick" << "| |";
    QTest::newRow("the view typed in paints at once, not twice in a frame")
        << "wait 16; type T; damage T; wait 5; damage T; tick" << "T! | T!";
    QTest::newRow("a focused view counts as typed in") << "wait 16; focus T; damage T" << "T!";
    QTest::newRow("an answer to the program is not typing") << "wait 16; answer T; damage T; tick" << "| T";
    QTest::newRow("typed in for a second after the key")
        << "wait 16; type T; wait 999; damage T; wait 1001; damage T; tick" << "T! | T";
    QTest::newRow("the others wait for the echo of a key, at most its limit")
        << "wait 16; type T; damage A; tick; wait 19; tick; wait 1; tick" << "| | | A";
    QTest::newRow("the echo painted: the others paint at once")
        << "wait 16; type T; damage A; damage T; posted" << "T! A";
    QTest::newRow("while typing the others paint every 100 ms")
        << "wait 16; type T; damage A; damage T; posted; wait 30; damage A; tick; wait 69; tick; wait 1; tick"
        << "T! A | | | A";
    QTest::newRow("after a second without keys the others paint every frame again")
        << "wait 16; type T; damage A; damage T; posted; wait 1000; damage A; tick" << "T! A | A";
    QTest::newRow("the typed-in view first, waiting for its core")
        << "wait 16; type T; damage T; wait 5; damage A; damage T; tick" << "T! | T! A";
    QTest::newRow("the others within a budget of painting per frame")
        << "cost A 3; cost B 3; cost C 3; damage A; damage B; damage C; tick; tick" << "| A B | C";
    QTest::newRow("one of the others paints whatever its cost")
        << "cost A 9; cost B 1; damage A; damage B; tick; tick" << "| A | B";
    QTest::newRow("a hidden view drops its damage while the others wait")
        << "hide A; wait 16; type T; damage A; damage B; tick" << "| A";
    QTest::newRow("a view whose core is busy tries again at the next frame")
        << "busy A; damage A; tick; free A; tick; tick" << "| A | A |";
    QTest::newRow("the typed-in view with a busy core paints at the next frame")
        << "busy T; wait 16; type T; damage T; free T; tick" << "T! | T!";
}

void TerminalSchedulerTest::framesFollowTheKeys()
{
    QFETCH(QString, steps);
    QFETCH(QString, log);
    auto time = TerminalScheduler::Clock::time_point{} + 1h;
    TerminalScheduler scheduler([&time] { return time; });
    QStringList flushes;
    std::map<QString, std::unique_ptr<ScheduledView>> views;
    for (const QString& name : {QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        views[name] = std::make_unique<ScheduledView>(scheduler, flushes, name);
    for (const QString& step : steps.split(QLatin1Char(';'))) {
        const QStringList words = step.simplified().split(QLatin1Char(' '));
        const QString verb = words.value(0);
        ScheduledView* view = views.count(words.value(1)) ? views[words.value(1)].get() : nullptr;
        if (!view && verb != QLatin1String("wait") && verb != QLatin1String("tick") && verb != QLatin1String("posted"))
            QFAIL(qPrintable(QStringLiteral("no view in: ") + step));
        if (verb == QLatin1String("wait"))
            time += std::chrono::milliseconds(words.value(1).toInt());
        else if (verb == QLatin1String("tick")) {
            flushes << QStringLiteral("|");
            scheduler.tick();
        } else if (verb == QLatin1String("posted"))
            QCoreApplication::sendPostedEvents();
        else if (verb == QLatin1String("type"))
            scheduler.inputSent(*view->registration, true, true);
        else if (verb == QLatin1String("answer"))
            scheduler.inputSent(*view->registration, false, true);
        else if (verb == QLatin1String("damage"))
            scheduler.damaged(*view->registration, false);
        else if (verb == QLatin1String("focus"))
            view->focus = true;
        else if (verb == QLatin1String("hide"))
            view->shown = false;
        else if (verb == QLatin1String("busy"))
            view->busy = true;
        else if (verb == QLatin1String("free"))
            view->busy = false;
        else if (verb == QLatin1String("cost"))
            view->cost = std::chrono::milliseconds(words.value(2).toInt());
        else
            QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
    QCOMPARE(flushes.join(QLatin1Char(' ')), log);
}

void TerminalSchedulerTest::typingHoldsBackTheFloods()
{
    TerminalScheduler scheduler;
    QStringList log;
    ScheduledView view(scheduler, log);
    const int all = TerminalScheduler::parseThreads(QThread::idealThreadCount());
    QCOMPARE(scheduler.parseThreadLimit(), all);
    scheduler.inputSent(*view.registration, false, true);
    QCOMPARE(scheduler.parseThreadLimit(), all);
    QVERIFY(!view.registration->interactive());
    scheduler.inputSent(*view.registration, true, true);
    QCOMPARE(scheduler.parseThreadLimit(), TerminalScheduler::kTypingParseThreads);
    QVERIFY(view.registration->interactive());
}

namespace {

// A pipe the scheduler reads for a view, its writing end kept here.
struct Feed {
    TalvoCore::Support::FileDescriptor writing;

    bool start(TerminalScheduler& scheduler, ScheduledView& view)
    {
        writing = pipeReadBy(scheduler, view);
        return writing.get() >= 0;
    }
    /// Bytes written and not read yet.
    int unread() const
    {
        int count = -1;
        ::ioctl(writing.get(), FIONREAD, &count);
        return count;
    }
    /// Writes what the pipe takes now; returns how much.
    std::size_t offer(std::string_view bytes)
    {
        const ssize_t count = ::write(writing.get(), bytes.data(), bytes.size());
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    /// Writes all of `bytes`, as the threads make room.
    void writeAll(std::string_view bytes)
    {
        for (std::size_t written = 0; written < bytes.size();) {
            written += offer(bytes.substr(written));
            if (written < bytes.size())
                QTest::qWait(1); // the pipe is full until the threads read
        }
    }
};

std::string numberedLines(std::size_t atLeast)
{
    std::string lines;
    for (int i = 0; lines.size() < atLeast; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    return lines;
}

std::string outputOf(ScheduledView& view)
{
    std::lock_guard lock(view.mutex);
    return view.output;
}

} // namespace

namespace {

// Waited for without the event loop, where the end of the typing
// (kInteractive after the key) could come first on a slow machine: the
// scheduling policy of each parse of `text`, written to `feed`.
std::vector<int> policiesOf(Feed& feed, ScheduledView& view, const std::string& text)
{
    std::size_t before = 0;
    {
        std::lock_guard lock(view.mutex);
        before = view.output.size();
        view.policies.clear();
    }
    if (feed.offer(text) != text.size())
        return {};
    std::unique_lock lock(view.mutex);
    view.parsedSome.wait_for(lock, 5min, [&] { return view.output.size() >= before + text.size(); });
    return view.policies;
}

} // namespace

// A flood's parser gives way to the program, the reader and the GUI thread
// (batch) unless it waits for processors, a crowded machine's (then it
// waits for one as they do); while the user types it always gives way.
void TerminalSchedulerTest::parseThreadsGiveWayUnlessCrowded()
{
    // The threads' own processor times are not told: only the judgements
    // below count, and the machine stays crowded once it was.
    TerminalScheduler scheduler(&TerminalScheduler::Clock::now, [] { return std::nullopt; });
    scheduler.setCrowdedHold(24h);
    QStringList log;
    ScheduledView typed(scheduler, log, QStringLiteral("T"));
    ScheduledView quiet(scheduler, log, QStringLiteral("A"));
    ScheduledView crowded(scheduler, log, QStringLiteral("B"));
    ScheduledView typing(scheduler, log, QStringLiteral("C"));
    Feed feeds[3];
    QVERIFY(feeds[0].start(scheduler, quiet));
    QVERIFY(feeds[1].start(scheduler, crowded));
    QVERIFY(feeds[2].start(scheduler, typing));
    const std::vector<int> onQuiet = policiesOf(feeds[0], quiet, "quiet");
    QVERIFY(!onQuiet.empty());
    QCOMPARE(onQuiet, std::vector<int>(onQuiet.size(), SCHED_BATCH));

    scheduler.noteProcessorTime({1ms, 4ms});
    QVERIFY(scheduler.crowded());
    const std::vector<int> onCrowded = policiesOf(feeds[1], crowded, "crowded");
    QVERIFY(!onCrowded.empty());
    QCOMPARE(onCrowded, std::vector<int>(onCrowded.size(), SCHED_OTHER));

    scheduler.inputSent(*typed.registration, true, false);
    const std::vector<int> whileTyping = policiesOf(feeds[2], typing, "typing");
    QVERIFY(!whileTyping.empty());
    QCOMPARE(whileTyping, std::vector<int>(whileTyping.size(), SCHED_BATCH));
}

// The parse threads judge the machine by their own processor times: a
// thread that waits for a processor four times as long as it runs finds it
// crowded, and parses on as a normal thread.
void TerminalSchedulerTest::parseThreadsTellACrowdedMachine()
{
    // Each reading of a thread's times: 5 ms more on a processor, 20 ms
    // more waiting for one.
    std::atomic<int> readings{0};
    TerminalScheduler scheduler(&TerminalScheduler::Clock::now, [&readings] {
        const int reading = ++readings;
        return TerminalScheduler::ProcessorTime{reading * 5ms, reading * 20ms};
    });
    scheduler.setCrowdedHold(24h);
    QStringList log;
    ScheduledView view(scheduler, log, QStringLiteral("A"));
    Feed feed;
    QVERIFY(feed.start(scheduler, view));
    // A thread judges once it has its times twice, kProcessorSample apart:
    // chunks until one did, each parsed before the next.
    for (int i = 0; i < 3000 && !scheduler.crowded(); ++i) {
        QVERIFY(!policiesOf(feed, view, "x").empty());
        std::this_thread::sleep_for(TerminalScheduler::kProcessorSample);
    }
    QVERIFY(scheduler.crowded());
    const std::vector<int> policies = policiesOf(feed, view, "crowded");
    QVERIFY(!policies.empty());
    QCOMPARE(policies, std::vector<int>(policies.size(), SCHED_OTHER));
}

void TerminalSchedulerTest::crowdedByWaitingForProcessors_data()
{
    QTest::addColumn<int>("ran");
    QTest::addColumn<int>("waited");
    QTest::addColumn<bool>("crowdedBefore");
    QTest::addColumn<bool>("crowded");
    QTest::newRow("a quiet machine: a fifth of the time waiting") << 8 << 2 << false << false;
    QTest::newRow("two processors shared with the flood: a third") << 2 << 1 << false << false;
    QTest::newRow("three quarters waiting") << 1 << 3 << false << true;
    QTest::newRow("just under three quarters") << 26 << 74 << false << false;
    QTest::newRow("a busy machine: nine tenths waiting") << 1 << 9 << false << true;
    QTest::newRow("a crowded machine stays so at half") << 1 << 1 << true << true;
    QTest::newRow("and is quiet again at a third") << 2 << 1 << true << false;
    QTest::newRow("nothing wanted, nothing told") << 0 << 0 << true << false;
}

void TerminalSchedulerTest::crowdedByWaitingForProcessors()
{
    QFETCH(int, ran);
    QFETCH(int, waited);
    QFETCH(bool, crowdedBefore);
    QFETCH(bool, crowded);
    const TerminalScheduler::ProcessorTime wanted{ran * 1ms, waited * 1ms};
    QCOMPARE(TerminalScheduler::crowdedBy(wanted, crowdedBefore), crowded);
}

// The threads read a pipe through to its end, in chunks, and the GUI
// thread hears of it; a scheduler with running threads can go.
void TerminalSchedulerTest::readsUntilTheEnd()
{
    TerminalScheduler scheduler;
    QStringList log;
    ScheduledView view(scheduler, log);
    Feed feed;
    QVERIFY(feed.start(scheduler, view));
    QVERIFY(!scheduler.readingDone(*view.registration));
    const std::string sent = numberedLines(3 * TerminalScheduler::kParseChunk);
    feed.writeAll(sent);
    feed.writing.reset();
    QTRY_VERIFY(scheduler.readingDone(*view.registration));
    QTRY_VERIFY(view.parsedCalls > 0);
    QCOMPARE(outputOf(view).size(), sent.size());
    QVERIFY(outputOf(view) == sent);
}

void TerminalSchedulerTest::floodsWaitForTheEcho_data()
{
    QTest::addColumn<bool>("echoPainted");
    QTest::newRow("until the echo is painted") << true;
    QTest::newRow("until the pause's limit when no echo comes") << false;
}

// From a key until its echo is painted a flood is neither read nor parsed;
// then it goes on where it stopped, nothing lost or out of order. A key
// whose echo never comes stops the floods only for the pause's limit.
void TerminalSchedulerTest::floodsWaitForTheEcho()
{
    QFETCH(bool, echoPainted);
    TerminalScheduler scheduler;
    // No limit that a slow machine could reach while the test looks, or
    // one that passes at once.
    scheduler.setEchoWaitLimit(echoPainted ? std::chrono::milliseconds(24h) : 0ms);
    QStringList log;
    ScheduledView typed(scheduler, log, QStringLiteral("T"));
    ScheduledView flood(scheduler, log, QStringLiteral("A"));
    typed.focus = true;
    Feed output;
    QVERIFY(output.start(scheduler, flood));
    auto paintEcho = [&] {
        scheduler.flushed(*typed.registration, true);
        scheduler.painted(*typed.registration, 1ms);
        QCoreApplication::sendPostedEvents();
    };
    // The views go only once nothing waits for an echo any more.
    const auto endEcho = qScopeGuard(paintEcho);

    const std::string sent = numberedLines(8 * TerminalScheduler::kParseChunk);
    scheduler.inputSent(*typed.registration, true, true);
    const std::size_t written = output.offer(std::string_view(sent).substr(0, 2 * TerminalScheduler::kParseChunk));
    QVERIFY(written > 0);
    if (echoPainted) {
        // The flood is readable all along, and nothing of it is read (its
        // program would go on writing) or parsed.
        QTest::qWait(50);
        QVERIFY(scheduler.echoPending());
        QCOMPARE(output.unread(), static_cast<int>(written));
        QCOMPARE(outputOf(flood).size(), std::size_t(0));
        paintEcho();
        QVERIFY(!scheduler.echoPending());
    }
    output.writeAll(std::string_view(sent).substr(written));
    QTRY_COMPARE(outputOf(flood).size(), sent.size());
    QVERIFY(outputOf(flood) == sent);
}

// A view nobody types in hears of its output with the others, at most every
// kHandOverInterval; but when its program waits for an answer, at once.
void TerminalSchedulerTest::answersDoNotWaitForTheHandOver()
{
    auto time = TerminalScheduler::Clock::time_point{} + 2h;
    TerminalScheduler scheduler([&time] { return time; });
    QStringList log;
    ScheduledView view(scheduler, log);
    TalvoCore::Support::FileDescriptor writing = pipeReadBy(scheduler, view);
    QVERIFY(writing.get() >= 0);
    const auto parsedCalls = [&view] {
        std::lock_guard lock(view.mutex);
        return view.parsedCalls;
    };
    QCOMPARE(::write(writing.get(), "text", 4), 4);
    QTRY_VERIFY(parsedCalls() > 0); // the first hand-over comes at once
    // The clock an hour before that hand-over: the next one is an hour away.
    time -= 1h;
    const int before = parsedCalls();
    QCOMPARE(::write(writing.get(), "query?", 6), 6);
    QTRY_VERIFY(parsedCalls() > before);
    std::lock_guard lock(view.mutex);
    QCOMPARE(view.output, std::string("textquery?"));
}

void TerminalSchedulerTest::floodWaitsAFrame_data()
{
    QTest::addColumn<int>("pendingScroll");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("sinceFlush");
    QTest::addColumn<bool>("waits");
    // A 24-row screen.
    QTest::newRow("a whole screen scrolled a frame after the last flush") << 24 << false << 16 << true;
    QTest::newRow("more than a screen") << 100 << false << 31 << true;
    QTest::newRow("two frames since the last flush") << 24 << false << 32 << false;
    QTest::newRow("less than a screen") << 23 << false << 16 << false;
    QTest::newRow("an echo waits") << 24 << true << 16 << false;
}

void TerminalSchedulerTest::floodWaitsAFrame()
{
    QFETCH(int, pendingScroll);
    QFETCH(bool, typed);
    QFETCH(int, sinceFlush);
    QFETCH(bool, waits);
    auto time = TerminalScheduler::Clock::time_point{} + 1h;
    TerminalScheduler scheduler([&time] { return time; });
    QStringList log;
    ScheduledView view(scheduler, log);
    scheduler.flushed(*view.registration, false);
    if (typed)
        scheduler.inputSent(*view.registration, true, false);
    time += std::chrono::milliseconds(sinceFlush);
    QCOMPARE(scheduler.floodWaits(*view.registration, pendingScroll, 24), waits);
}

void TerminalSchedulerTest::rulesOfTime()
{
    // A flood (a screen scrolled, or output read and not yet parsed) is
    // painted every other frame, unless an echo waits.
    QVERIFY(TerminalScheduler::frameWaits(true, false, 16ms));
    QVERIFY(TerminalScheduler::frameWaits(true, false, 31ms));
    QVERIFY(!TerminalScheduler::frameWaits(true, false, 32ms));
    QVERIFY(!TerminalScheduler::frameWaits(true, true, 16ms));
    QVERIFY(!TerminalScheduler::frameWaits(false, false, 16ms));

    // A flood's parser tells the GUI thread every 2 ms; the view typed in
    // and answers waiting for the program at once.
    QVERIFY(!TerminalScheduler::announcesNow(false, false, 1999us));
    QVERIFY(TerminalScheduler::announcesNow(false, false, 2ms));
    QVERIFY(TerminalScheduler::announcesNow(true, false, 0ms));
    QVERIFY(TerminalScheduler::announcesNow(false, true, 0ms));
    // The views nobody types in are handed over 8 ms apart, counted in
    // whole milliseconds; the first at once.
    QCOMPARE(TerminalScheduler::handOverDelay(std::nullopt).count(), 0);
    QCOMPARE(TerminalScheduler::handOverDelay(3900us).count(), 5);
    QCOMPARE(TerminalScheduler::handOverDelay(8ms).count(), 0);
    QCOMPARE(TerminalScheduler::handOverDelay(1s).count(), 0);
    // Half the processors parse, two to four of them.
    QCOMPARE(TerminalScheduler::parseThreads(1), 2);
    QCOMPARE(TerminalScheduler::parseThreads(6), 3);
    QCOMPARE(TerminalScheduler::parseThreads(64), 4);
}

QTEST_MAIN(TerminalSchedulerTest)
#include "TerminalSchedulerTest.moc"
