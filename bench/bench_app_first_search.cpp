// The first search of a run over a large history with no saved index, as the
// application meets it, in the process: the index's preparation starts (as at
// the window's first frame), the search window opens 0.5, 2 and 8 s later
// through the dialogs the menu command uses, the word is typed letter by
// letter (each key queued to the search field KEY_GAP ms after the last, 80
// by default, while the event loop runs), and the time from the last letter
// until the list shows on top the hit the finished search puts first is
// compared with one `rg -F -i -c WORD` pass over the same (warm) files, timed
// just before it. A first hit shown since before the last letter counts from
// the last letter. The window's opening (until its first paint) is timed too.
// The delays take turns, and each run starts from nothing (a fresh support
// folder, a new model). Prints every run, then min/median/max per delay.
//
//   bench_app_first_search ROOT [WORD=parowozownia] [RUNS=10] [DELAYS=0.5,2,8]
//
// ROOT is a Claude projects folder (bench_transcripts --generate --rare=WORD).
// The machine's load is the caller's (bench/busy.sh). The same measured from
// outside, keys through the display server and pixels read back, with the
// whole application: bench/first-search.sh.

#include "TalvoViews/Palette/ConversationSearchModel.h"
#include "TalvoViews/Palette/PaletteConversationDialogs.h"
#include "TalvoViews/Palette/SearchConversationsView.h"
#include "TalvoServices/ThemeManager.h"
#include "TalvoSettings/Preferences.h"
#include "TalvoSettings/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// Notes the time of the first paint of a widget that passes `ready`.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<bool()> ready, const QElapsedTimer& clock)
        : m_ready(std::move(ready))
        , m_clock(clock)
    {
        widget->installEventFilter(this);
    }
    qint64 at() const { return m_at; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_at < 0 && m_ready()) {
            // Once painted: timed after the widget's own paint has run.
            static_cast<QWidget*>(watched)->removeEventFilter(this);
            QApplication::sendEvent(watched, event);
            m_at = m_clock.nsecsElapsed();
            return true;
        }
        return false;
    }

private:
    std::function<bool()> m_ready;
    const QElapsedTimer& m_clock;
    qint64 m_at = -1;
};

/// Notes, for every paint of the hit list or of the message in its place,
/// when it ended and which hit it showed on top ("" for none).
class FirstRowWatch : public QObject {
public:
    FirstRowWatch(SearchConversationsView* view, const QElapsedTimer& clock)
        : m_view(view)
        , m_clock(clock)
    {
        view->list()->viewport()->installEventFilter(this);
        view->messageLabel()->installEventFilter(this);
    }
    /// When the view first showed `id` on top at or after `from`; a hit on
    /// top since before `from` counts from `from`. -1 when never.
    qint64 firstShowing(const std::string& id, qint64 from) const
    {
        for (std::size_t i = 0; i < m_paints.size(); ++i) {
            const qint64 until = i + 1 < m_paints.size() ? m_paints[i + 1].first : INT64_MAX;
            if (m_paints[i].second == id && until > from)
                return std::max(m_paints[i].first, from);
        }
        return -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_painting)
            return false;
        m_painting = true;
        QApplication::sendEvent(watched, event);
        m_painting = false;
        const auto rows = m_view->rowIDs();
        const bool listed = m_view->content() == PickerDialog::Content::List && !rows.empty();
        m_paints.emplace_back(m_clock.nsecsElapsed(), listed ? rows.front() : std::string());
        return true;
    }

private:
    SearchConversationsView* m_view;
    const QElapsedTimer& m_clock;
    std::vector<std::pair<qint64, std::string>> m_paints;
    bool m_painting = false;
};

void runEventsUntil(const std::function<bool()>& done, int limitMs = 120000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

double ripgrepMs(const QString& word, const QString& root)
{
    QElapsedTimer clock;
    QProcess rg;
    rg.setStandardOutputFile(QProcess::nullDevice());
    clock.start();
    rg.start(QStringLiteral("rg"), {QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("-c"), word, root});
    rg.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e6;
}

struct Run {
    double delay = 0;
    double ripgrep = 0;  ///< ms
    double opening = 0;  ///< ms, until the window's first paint
    double firstHit = 0; ///< ms, from the word typed to the first hit painted
};

Run measure(double delay, const QString& word, const std::string& root, int keyGap)
{
    Run run;
    run.delay = delay;
    run.ripgrep = ripgrepMs(word, QString::fromStdString(root));

    QTemporaryDir support;
    Preferences preferences;
    ThemeManager themes(preferences, nullptr);
    auto* model = new ConversationSearchModel(support.filePath(QStringLiteral("rozmowy-indeks.json")).toStdString(), root);
    auto dialogs = std::make_unique<PaletteConversationDialogs>(themes, model);
    QWidget window;
    window.resize(1280, 800);
    window.show();
    QElapsedTimer clock;
    clock.start();
    model->prepare(); // the window's first frame
    runEventsUntil([&] { return clock.nsecsElapsed() >= static_cast<qint64>(delay * 1e9); });

    // As the menu command opens it.
    const qint64 asked = clock.nsecsElapsed();
    dialogs->showSearch(&window, {});
    auto* view = qobject_cast<SearchConversationsView*>(dialogs->openDialog());
    PaintWatch opened(view, [] { return true; }, clock);
    FirstRowWatch rows(view, clock);
    runEventsUntil([&] { return opened.at() >= 0; });
    run.opening = (opened.at() - asked) / 1e6;

    // Letter by letter, each queued to the field while the event loop runs.
    qint64 last = 0;
    for (int i = 0; i < word.size(); ++i) {
        const qint64 due = clock.nsecsElapsed() + static_cast<qint64>(keyGap) * 1000000;
        last = clock.nsecsElapsed();
        const QString letter = word.mid(i, 1);
        const auto key = static_cast<Qt::Key>(letter.toUpper().at(0).unicode());
        QCoreApplication::postEvent(view->searchField(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, letter));
        QCoreApplication::postEvent(view->searchField(), new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, letter));
        if (i + 1 < word.size())
            runEventsUntil([&] { return clock.nsecsElapsed() >= due; });
    }
    runEventsUntil([&] { return !model->indexing() && model->query() == word; });
    // The hit the finished search puts first: until the list shows it on
    // top, what it shows is not yet the answer.
    view->list()->viewport()->repaint();
    const auto final = view->rowIDs();
    const qint64 shown = final.empty() ? -1 : rows.firstShowing(final.front(), last);
    run.firstHit = shown < 0 ? -1 : (shown - last) / 1e6;

    view->close();
    model->waitForBackgroundWork();
    runEventsUntil([&] { return !model->indexing(); });
    dialogs.reset();
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fputs("bench_app_first_search ROOT [WORD=parowozownia] [RUNS=10] [DELAYS=0.5,2,8]\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir preferences;
    SettingsStore::useFile(preferences.filePath(QStringLiteral("prefs.json")));
    const std::string root = argv[1];
    const QString word = QString::fromUtf8(argc > 2 ? argv[2] : "parowozownia");
    const int keyGap = qEnvironmentVariableIsSet("KEY_GAP") ? qEnvironmentVariableIntValue("KEY_GAP") : 80;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    std::vector<double> delays;
    for (const QString& d : QString::fromUtf8(argc > 4 ? argv[4] : "0.5,2,8").split(QLatin1Char(',')))
        delays.push_back(d.toDouble());

    std::printf("first search over %s, word \"%s\" typed %d ms a letter, %d runs, load %s\n", root.c_str(),
                word.toUtf8().constData(), keyGap, runs, loadAverage().c_str());
    measure(delays.front(), word, root, keyGap); // warms the caches and the shared pool; not kept
    std::vector<Run> all;
    for (int r = 0; r < runs; ++r) {
        std::vector<double> order = delays;
        if (r % 2)
            std::reverse(order.begin(), order.end());
        for (double delay : order) {
            const Run run = measure(delay, word, root, keyGap);
            std::printf("run %2d  after %4.1f s  rg %7.1f ms  first hit %7.1f ms  ratio %5.2f  window %6.1f ms\n", r,
                        run.delay, run.ripgrep, run.firstHit, run.firstHit / run.ripgrep, run.opening);
            std::fflush(stdout);
            all.push_back(run);
        }
    }
    std::printf("load at the end %s\n", loadAverage().c_str());
    for (double delay : delays) {
        std::vector<double> ratios, windows, hits, rgs;
        for (const Run& run : all)
            if (run.delay == delay) {
                ratios.push_back(run.firstHit / run.ripgrep);
                windows.push_back(run.opening);
                hits.push_back(run.firstHit);
                rgs.push_back(run.ripgrep);
            }
        std::printf("after %4.1f s: first hit / rg  min %.2f  median %.2f  max %.2f   (first hit median %.1f ms, rg "
                    "median %.1f ms)   window min %.1f  median %.1f  max %.1f ms\n",
                    delay, *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()), median(hits), median(rgs),
                    *std::min_element(windows.begin(), windows.end()), median(windows),
                    *std::max_element(windows.begin(), windows.end()));
    }
    return 0;
}
