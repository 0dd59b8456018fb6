// Memory over a working day, compressed: the application (as main() builds
// it, window shown) with 20 Claude sessions in four projects, each pane's
// `claude` writing Claude-like output without pause (colours, Polish and
// wide text, long lines that wrap, links, titles, a spinner and status line
// redrawn in place, turns in the alternate screen as Claude Code 2 draws),
// hook messages for every session several times a second with the status
// line's usage messages among them, a 21st session opened for an errand and
// closed ten seconds later, over and over, the shown project switched, and
// the conversation search
// opened and a word searched now and then.
//
// The process's resident memory (VmRSS) and the heap in use (mallinfo2) are
// sampled every second; printed: both at a tenth of the run (the
// scroll-backs about full), at three quarters and at the end, and the growth
// over the last quarter by a line fitted through its samples (goal: under
// 1 %), with what that growth is made of (the heap in use, what malloc holds
// beyond it, pages mapped from files) and the scroll-backs' line count over
// the same quarter, which moves the heap in use. Several runs, each a fresh process;
// min / median / max at the end.
//
//   dbus-run-session -- bench_app_workday [minutes = 10] [runs = 3] [KB/s per pane = 100]
//   BENCH_SERIES=1: every sample printed (seconds, RSS, heap in use, heap held
//   and the scroll-backs' own count, all in MiB; the scroll-backs' lines; the
//   resident MiB mapped from files)
//   (QT_QPA_PLATFORM=offscreen or under X; a private bus keeps notifications
//   off the desktop)
//
// At 100 KB/s a pane writes in four minutes what Claude Code writes in a
// working day of streaming (about 1 KB/s while it answers, 23 KB per 25 s
// measured): about 24 MB a pane.

#include "TalvomatApp/AppDelegate.h"
#include "TalvomatApp/ApplicationSetup.h"
#include "TalvomatApp/MainWindow.h"
#include "TalvoBridge/BridgeClient.h"
#include "TalvoCore/Claude/BridgeMessage.h"
#include "TalvoServices/Commands.h"
#include "TalvoTerminal/TalvoTerminalView.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Workspace/WorkspaceStateFile.h"
#include "TalvoCore/Workspace/WorkspaceStore.h"
#include "TalvoSettings/Preferences.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionKind;

namespace {

constexpr int kProjects = 4;
constexpr int kSessionsPerProject = 5;

// ---------------------------------------------------------------- the stream

const char* const kWords[] = {"Sprawdzę", "najpierw", "plik", "konfiguracji", "żeby", "zobaczyć", "gdzie", "ścieżka",
                              "jest", "ustawiana", "Funkcja", "zwraca", "błąd", "gdy", "wejście", "puste", "poprawię",
                              "test", "który", "łapie", "ten", "przypadek", "読み込み", "完了", "テスト", "通過",
                              "refactor", "the", "parser", "so", "that", "it", "keeps", "state", "between", "chunks"};

std::string word(std::mt19937& random)
{
    return kWords[random() % std::size(kWords)];
}

// One line of an answer: words, some coloured (24-bit and 256), some bold;
// now and then a line far wider than the pane, which wraps.
std::string answerLine(std::mt19937& random, int turn)
{
    std::string line = "  ";
    const int words = random() % 9 == 0 ? 80 : 6 + static_cast<int>(random() % 12);
    for (int w = 0; w < words; ++w) {
        const unsigned pick = random() % 13;
        if (pick == 0)
            line += "\x1b[38;2;" + std::to_string(100 + random() % 150) + ";185;249m" + word(random) + "\x1b[39m";
        else if (pick == 1)
            line += "\x1b[1m" + word(random) + "\x1b[22m";
        else if (pick == 2)
            line += "\x1b[38;5;" + std::to_string(random() % 256) + "m`" + word(random) + "`\x1b[39m";
        else if (pick == 3)
            // A link to a file of this turn: a new target every turn, as the
            // paths Claude Code names are.
            line += "\x1b]8;;file:///home/dev/projekt/src/modul" + std::to_string(turn) + "_" + std::to_string(w)
                    + ".cpp\x1b\\src/modul" + std::to_string(turn) + ".cpp\x1b]8;;\x1b\\";
        else
            line += word(random);
        line += ' ';
    }
    return line + "\r\n";
}

// The spinner and the status line, rewritten in place below the text, and
// the title with its turning glyph.
std::string spinnerUpdate(int tick, int turn, int rows)
{
    static const char* const glyphs[] = {"·", "✢", "✳", "✶", "✻", "✽"};
    std::string out = "\x1b" "7\x1b[" + std::to_string(rows - 1) + ";1H\x1b[38;2;215;119;87m"
                      + glyphs[tick % 6] + " \x1b[38;2;235;159;127mHonking…\x1b[38;2;153;153;153m ("
                      + std::to_string(tick / 10) + "s · ↓ " + std::to_string(tick * 7) + " tokens)\x1b[39m\x1b[K\x1b["
                      + std::to_string(rows) + ";1H\x1b[2m~/projekt · opus · " + std::to_string(tick % 100)
                      + "% kontekstu\x1b[22m\x1b[K\x1b" "8";
    if (tick % 4 == 0)
        out += std::string("\x1b]0;") + (tick / 4 % 2 ? "◑" : "◐") + " Zadanie " + std::to_string(turn) + "\x07";
    return out;
}

// A turn drawn as Claude Code 2 draws: the alternate screen, the rows that
// changed reached by cursor moves, each update rewriting the conversation.
std::string alternateTurn(std::mt19937& random, int rows)
{
    std::string out = "\x1b[?1049h\x1b[?1000h\x1b[H\x1b[2J";
    for (int update = 0; update < 40; ++update) {
        out += "\x1b[H";
        for (int row = 0; row < rows - 4; ++row) {
            out += "\r\x1b[" + std::to_string(row + 1) + ";1H";
            int column = 1;
            for (int w = 0; w < 8; ++w) {
                const std::string text = word(random);
                out += w % 6 == 5 ? "\x1b[38;2;177;185;249m" + text + "\x1b[39m" : text;
                column += 12;
                out += "\x1b[" + std::to_string(column) + "G";
            }
            out += "\x1b[K";
        }
        out += spinnerUpdate(update, 0, rows);
    }
    return out + "\x1b[?1000l\x1b[?1049l";
}

// Writes Claude-like output to standard output at `kilobytes` a second until
// the terminal goes away.
int streamClaude(int kilobytes)
{
    std::signal(SIGPIPE, SIG_IGN);
    const char* id = std::getenv("TALVOMAT_SESSION");
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(id ? id : "")));
    const int rows = 24;
    const auto start = std::chrono::steady_clock::now();
    double written = 0;
    for (int turn = 0;; ++turn) {
        std::string out = "\r\n\x1b[38;2;153;153;153m> \x1b[39m" + word(random) + " " + word(random) + "\r\n\r\n⏺ ";
        const int lines = 20 + static_cast<int>(random() % 60);
        for (int line = 0; line < lines; ++line) {
            out += answerLine(random, turn);
            if (line % 3 == 0)
                out += spinnerUpdate(line, turn, rows);
        }
        if (turn % 5 == 4)
            out += alternateTurn(random, rows);
        for (std::size_t at = 0; at < out.size(); at += 4096) {
            const std::size_t size = std::min<std::size_t>(4096, out.size() - at);
            if (::write(STDOUT_FILENO, out.data() + at, size) < 0)
                return 0;
            written += static_cast<double>(size);
            const auto due = start + std::chrono::duration<double>(written / (kilobytes * 1024.0));
            std::this_thread::sleep_until(due);
        }
    }
}

// ---------------------------------------------------------------- the day

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The process's resident memory, all of it and the part mapped from files
// (libraries, fonts, caches on disk), in MiB.
struct Resident {
    double all = 0;
    double file = 0;
};

Resident residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    Resident resident;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            resident.all = std::atof(line.c_str() + 6) / 1024.0;
        else if (line.rfind("RssFile:", 0) == 0)
            resident.file = std::atof(line.c_str() + 8) / 1024.0;
    return resident;
}

// In use and held, over all of malloc's arenas.
std::pair<double, double> heapMiB()
{
    const struct mallinfo2 info = ::mallinfo2();
    return {static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0),
            static_cast<double>(info.arena + info.hblkhd) / (1024.0 * 1024.0)};
}

// The growth over the last quarter of `samples`, by a line fitted through
// them (least squares), as a share of the line's value at the quarter's
// start: one sample taken while a pane was closed or a search window open
// does not decide it.
struct Fit {
    double change = 0; ///< over the last quarter, in the samples' unit
    double share = 0;  ///< the same as a share of the line's value at the quarter's start, in %
};

// The mean over the last quarter against the mean over the quarter before
// it: the same growth a quarter apart, from half the run. A line fitted
// through one quarter turns with where the quarter starts and ends on the
// teeth malloc's arenas make (growing, then given back), and with the
// scroll-backs' line count; the means of two quarters each take in several
// teeth, and growth that goes on shows in them as it does in the line.
Fit stepLastQuarter(const std::vector<std::pair<double, double>>& samples)
{
    if (samples.size() < 8)
        return {};
    const double end = samples.back().first;
    double before = 0, last = 0;
    int inBefore = 0, inLast = 0;
    for (const auto& [x, y] : samples)
        if (x >= end * 3 / 4) {
            last += y;
            ++inLast;
        } else if (x >= end / 2) {
            before += y;
            ++inBefore;
        }
    if (inBefore == 0 || inLast == 0)
        return {};
    before /= inBefore;
    const double change = last / inLast - before;
    return {change, before > 0 ? change / before * 100.0 : 0};
}

Fit fitLastQuarter(const std::vector<std::pair<double, double>>& samples)
{
    if (samples.size() < 2)
        return {};
    const double end = samples.back().first;
    const double from = end * 3 / 4;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : samples)
        if (x >= from) {
            n += 1;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
    if (n < 2 || n * sxx - sx * sx == 0)
        return {};
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double atFrom = (sy - slope * sx) / n + slope * from;
    const double change = slope * (end - from);
    return {change, atFrom > 0 ? change / atFrom * 100.0 : 0};
}

struct Sample {
    double seconds;
    double rss;
    double heap;       ///< MiB malloc has handed out and not got back
    double held;       ///< MiB malloc holds from the system (arenas and mapped blocks)
    double scrollback; ///< MiB the open panes' scroll-backs hold, by their own count
    std::size_t lines;  ///< lines in them
    double file;       ///< MiB of the resident memory mapped from files
};

// A transcript of a few turns for each conversation, so that the search has
// something to find and the transcript reads after a turn's end something to
// read; appended to at each turn's end, as Claude Code does.
std::string transcriptLine(const std::string& conversation, const std::string& cwd, int turn)
{
    return R"({"type":"user","sessionId":")" + conversation + R"(","cwd":")" + cwd
           + R"(","timestamp":"2026-12-16T08:00:00.000Z","message":{"role":"user","content":"refaktoryzacja parsera, krok )"
           + std::to_string(turn) + R"("}})" + "\n" + R"({"type":"assistant","sessionId":")" + conversation
           + R"(","cwd":")" + cwd
           + R"(","timestamp":"2026-12-16T08:00:01.000Z","message":{"id":"msg_)" + std::to_string(turn)
           + R"(","role":"assistant","model":"claude-opus-4","content":[{"type":"text","text":"Zrobione."}],)"
             R"("usage":{"input_tokens":10,"output_tokens":20,"cache_read_input_tokens":300}}})"
           + "\n";
}

class Day {
public:
    Day(const QString& home, int minutes) : m_home(home), m_minutes(minutes) {}

    int run(int argc, char** argv)
    {
        ApplicationSetup::identify();
        QApplication app(argc, argv);
        ApplicationSetup::configure();
        AppDelegate::Options options{false, true, nullptr};
        options.exitEventLoop = [] {};
        Preferences preferences;
        AppDelegate delegate(preferences, options);
        if (!delegate.launch()) {
            std::fprintf(stderr, "the application did not start\n");
            return 1;
        }
        m_delegate = &delegate;
        runFor(3000);
        publishSessions();
        m_socket = delegate.supportFolder() + "/bridge.sock";
        std::thread sender([this] { sendHooks(); });

        const qint64 total = static_cast<qint64>(m_minutes) * 60 * 1000;
        QElapsedTimer clock;
        clock.start();
        qint64 nextReplace = 3000;
        qint64 nextSwitch = 10000;
        qint64 nextSearch = 30000;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            std::size_t bytes = 0;
            std::size_t lines = 0;
            for (TalvoTerminalView* view : delegate.window()->findChildren<TalvoTerminalView*>()) {
                const auto core = view->lockCore();
                bytes += core->scrollback().heapBytes();
                lines += core->scrollback().size();
            }
            const auto [heap, held] = heapMiB();
            const Resident resident = residentMiB();
            m_samples.push_back({static_cast<double>(clock.elapsed()) / 1000.0, resident.all, heap, held,
                                 static_cast<double>(bytes) / (1024.0 * 1024.0), lines, resident.file});
            // Each errand when its time has come, also when a busy loop let
            // a few samples pass.
            const qint64 now = clock.elapsed();
            if (now >= nextReplace) {
                replaceSession();
                nextReplace += 10000;
            }
            if (now >= nextSwitch) {
                switchProject();
                nextSwitch += 15000;
            }
            if (now >= nextSearch) {
                search();
                nextSearch += 45000;
            }
        });
        sampler.start(1000);
        runFor(static_cast<int>(total));
        sampler.stop();
        m_stop = true;
        sender.join();
        report();
        // BENCH_LIVE_AT_END: the process ends here, everything still held,
        // so that a heap profiler lists what was live at the end by where it
        // was allocated (runs of two lengths compared show what grows).
        if (qEnvironmentVariableIsSet("BENCH_LIVE_AT_END"))
            std::exit(0);
        delegate.shutdown();
        return 0;
    }

private:
    void publishSessions()
    {
        std::lock_guard lock(m_mutex);
        m_sessions.clear();
        for (const auto& session : m_delegate->store().sessions())
            if (session.kind == SessionKind::Claude)
                m_sessions.push_back(session.id);
    }

    // The session opened for an errand closes and another opens in the
    // next project, as a day's work goes; the twenty panes streaming all day
    // stay, so that the day's memory is theirs at the same level of filling
    // whenever it is read.
    void replaceSession()
    {
        auto& store = m_delegate->store();
        if (m_errand) {
            store.closeSession(*m_errand);
            m_errand.reset();
        }
        const auto& projects = store.projects();
        if (projects.empty())
            return;
        m_errand = store.addSession(projects[m_replaced % projects.size()].id, SessionKind::Claude).id;
        publishSessions();
        ++m_replaced;
    }

    void switchProject()
    {
        auto& store = m_delegate->store();
        const auto& projects = store.projects();
        if (projects.empty())
            return;
        std::size_t next = 0;
        for (std::size_t i = 0; i < projects.size(); ++i)
            if (store.activeProjectID() && projects[i].id == *store.activeProjectID())
                next = (i + 1) % projects.size();
        store.activateProject(projects[next].id);
        ++m_switched;
    }

    // "Szukaj w rozmowach…": opened, a word typed, closed a few seconds later.
    void search()
    {
        m_delegate->commands()->conversations().showConversationSearch();
        QTimer::singleShot(500, m_delegate, [this] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != m_delegate->window())
                    for (QLineEdit* field : top->findChildren<QLineEdit*>())
                        field->setText(m_searches % 2 ? QStringLiteral("refaktoryzacja") : QStringLiteral("parsera krok"));
        });
        QTimer::singleShot(3000, m_delegate, [this] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != m_delegate->window()) {
                    if (auto* dialog = qobject_cast<QDialog*>(top))
                        dialog->reject();
                    else
                        top->close();
                }
        });
        ++m_searches;
    }

    // Hook messages for every session at `kPerSession` a second each, going
    // through a turn's events; every fifth a status line's usage message. At
    // each turn's end the session's transcript grows by a turn.
    void sendHooks()
    {
        static const char* const events[] = {"UserPromptSubmit", "PreToolUse", "PostToolUse", "PreToolUse",
                                             "PostToolUse",      "Notification", "Stop"};
        static const char* const tools[] = {"Bash", "Read", "Edit", "Grep"};
        constexpr int kPerSession = 2;
        const std::string root = TalvoCore::Transcripts::ClaudeHistory::defaultRoot(m_home.toStdString());
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; !m_stop; ++i) {
            std::vector<Uuid> sessions;
            {
                std::lock_guard lock(m_mutex);
                sessions = m_sessions;
            }
            if (sessions.empty())
                break;
            const Uuid& session = sessions[static_cast<std::size_t>(i) % sessions.size()];
            const long round = i / static_cast<long>(sessions.size());
            const std::string cwd = (m_home + QStringLiteral("/projekt-0")).toStdString();
            const std::string conversation = session.text().substr(0, 24) + "000000000000";
            const std::string transcript = root + "/" + TalvoCore::Transcripts::ClaudeHistory::encode(cwd) + "/"
                                           + conversation + ".jsonl";
            TalvoCore::Claude::BridgeMessage message;
            message.session = session.text();
            message.ts = static_cast<double>(i);
            if (round % 5 == 4) {
                message.type = TalvoCore::Claude::BridgeMessage::Kind::Usage;
                message.fiveHour = TalvoCore::Claude::UsageWindow{static_cast<double>(round % 100), 1.8e9};
                message.sevenDay = TalvoCore::Claude::UsageWindow{static_cast<double>(round % 50), 1.9e9};
            } else {
                const char* event = events[round % static_cast<long>(std::size(events))];
                message.event = event;
                message.claudeSession = conversation;
                message.transcriptPath = transcript;
                message.tool = tools[round % 4];
                message.detail = "npm test -- --filter modul" + std::to_string(round);
                if (std::strcmp(event, "Notification") == 0) {
                    message.message = "Claude needs your permission to use Bash";
                    message.notificationType = "permission_prompt";
                }
                if (std::strcmp(event, "Stop") == 0 || round == 0) {
                    QDir().mkpath(QString::fromStdString(transcript.substr(0, transcript.rfind('/'))));
                    std::ofstream(transcript, std::ios::app) << transcriptLine(conversation, cwd, static_cast<int>(round));
                }
            }
            TalvoBridge::BridgeClient::send(message, m_socket, 1000);
            const auto due = start + std::chrono::microseconds(i * 1000000 / (kPerSession * static_cast<long>(sessions.size())));
            std::this_thread::sleep_until(due);
        }
    }

    void report()
    {
        if (qEnvironmentVariableIsSet("BENCH_SERIES"))
            for (const Sample& sample : m_samples)
                std::printf("sample %.0f %.2f %.2f %.2f %.2f %zu %.2f\n", sample.seconds, sample.rss, sample.heap,
                            sample.held, sample.scrollback, sample.lines, sample.file);
        if (m_samples.size() < 8) {
            std::printf("too short\n");
            return;
        }
        std::vector<std::pair<double, double>> rss;
        std::vector<std::pair<double, double>> heap;
        std::vector<std::pair<double, double>> held;
        std::vector<std::pair<double, double>> beyond;
        std::vector<std::pair<double, double>> file;
        std::vector<std::pair<double, double>> lines;
        for (const Sample& sample : m_samples) {
            rss.emplace_back(sample.seconds, sample.rss);
            heap.emplace_back(sample.seconds, sample.heap);
            held.emplace_back(sample.seconds, sample.held);
            beyond.emplace_back(sample.seconds, sample.rss - sample.heap);
            file.emplace_back(sample.seconds, sample.file);
            lines.emplace_back(sample.seconds, static_cast<double>(sample.lines));
        }
        // The first tenth is the panes filling their scroll-backs.
        const Sample& begin = m_samples[m_samples.size() / 10];
        const Sample& quarter = m_samples[m_samples.size() * 3 / 4];
        const Sample& end = m_samples.back();
        std::printf("workday: %zu sessions opened and closed, %d project switches, %d searches\n"
                    "  at a tenth, ¾ and the end: RSS %.1f, %.1f, %.1f MiB; heap in use %.1f, %.1f, %.1f MiB, held "
                    "%.1f, %.1f, %.1f MiB; scroll-backs %.1f, %.1f, %.1f MiB in %zu, %zu, %zu lines\n",
                    m_replaced, m_switched, m_searches, begin.rss, quarter.rss, end.rss, begin.heap, quarter.heap,
                    end.heap, begin.held, quarter.held, end.held, begin.scrollback, quarter.scrollback, end.scrollback,
                    begin.lines, quarter.lines, end.lines);
        // What the resident memory's growth is made of: the heap in use
        // (the scroll-backs' line count moves it), what malloc holds beyond
        // it, and pages mapped from files; "beyond the heap in use" is the
        // growth no live block explains (malloc's free space, stacks, files).
        struct Growth {
            Fit rss, heap, held, beyond, file, lines;
        };
        auto growth = [&](Fit (*measure)(const std::vector<std::pair<double, double>>&)) {
            return Growth{measure(rss), measure(heap), measure(held), measure(beyond), measure(file), measure(lines)};
        };
        const Growth fitted = growth(fitLastQuarter);
        const Growth step = growth(stepLastQuarter);
        for (const auto& [name, g] : {std::pair{"over the last quarter (fitted)", fitted},
                                      std::pair{"the last quarter's mean against the quarter before", step}})
            std::printf("  %s: RSS %+.2f MiB (%+.2f %%), heap in use %+.2f MiB, held %+.2f MiB, RSS beyond the heap in "
                        "use %+.2f MiB, from files %+.2f MiB; scroll-back lines %+.2f %%\n",
                        name, g.rss.change, g.rss.share, g.heap.change, g.held.change, g.beyond.change, g.file.change,
                        g.lines.share);
        // What the process paid for the day: processor time and the page
        // faults (a block malloc maps on its own is faulted in page by page
        // each time).
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        std::printf("  processor time %.1f s (%.2f of a core), %ld page faults\n", cpu, cpu / end.seconds,
                    usage.ru_minflt + usage.ru_majflt);
        std::printf("result %.3f %.3f %.1f %.1f %.3f %.3f %.3f %.3f\n", fitted.rss.share, fitted.heap.share, quarter.rss,
                    end.rss, fitted.beyond.change, fitted.lines.share, step.rss.share, step.beyond.change);
        std::fflush(stdout);
    }

    QString m_home;
    int m_minutes;
    AppDelegate* m_delegate = nullptr;
    std::string m_socket;
    std::mutex m_mutex;
    std::vector<Uuid> m_sessions;
    std::atomic<bool> m_stop{false};
    std::vector<Sample> m_samples;
    std::size_t m_replaced = 0;
    std::optional<Uuid> m_errand;
    int m_switched = 0;
    int m_searches = 0;
};

// A home of its own: four projects of five Claude sessions, whose `claude`
// is this program streaming.
void prepareHome(const QString& home, const QString& self, int kilobytes)
{
    QDir(home).mkpath(QStringLiteral("data/Talvomat"));
    QDir(home).mkpath(QStringLiteral("config"));
    QDir(home).mkpath(QStringLiteral("bin"));
    QFile claude(home + QStringLiteral("/bin/claude"));
    claude.open(QIODevice::WriteOnly);
    claude.write(QStringLiteral("#!/bin/sh\nexec '%1' --claude %2\n").arg(self).arg(kilobytes).toUtf8());
    claude.close();
    claude.setPermissions(claude.permissions() | QFileDevice::ExeOwner);
    // The panes' login shell takes its PATH from the profile (Debian's
    // /etc/profile replaces the one inherited), as Claude Code's installer
    // arranges it.
    QFile profile(home + QStringLiteral("/.profile"));
    profile.open(QIODevice::WriteOnly);
    profile.write("PATH=\"$HOME/bin:$PATH\"\n");
    profile.close();
    TalvoCore::Workspace::WorkspaceStore store;
    for (int p = 0; p < kProjects; ++p) {
        const auto project = store.addProject((home + QStringLiteral("/projekt-%1").arg(p)).toStdString());
        QDir(home).mkpath(QStringLiteral("projekt-%1").arg(p));
        for (int s = 0; s < kSessionsPerProject; ++s)
            store.addSession(project.id, SessionKind::Claude);
    }
    TalvoCore::Workspace::WorkspaceStateFile::save(store.snapshot(),
                                                   (home + QStringLiteral("/data/Talvomat/state.json")).toStdString());
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    qputenv("PATH", (home + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
    qunsetenv("TALVOMAT_SOCKET");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::string(argv[1]) == "--claude")
        return streamClaude(std::max(1, std::atoi(argv[2])));
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int kilobytes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    if (qEnvironmentVariableIsSet("BENCH_WORKDAY_CHILD")) {
        QTemporaryDir home;
        char self[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        prepareHome(home.path(), QString::fromLocal8Bit(self, static_cast<int>(std::max<ssize_t>(0, length))), kilobytes);
        return Day(home.path(), minutes).run(argc, argv);
    }
    // Each run a fresh process, so that one run's heap does not carry into the next.
    std::vector<double> rssGrowth;
    std::vector<double> heapGrowth;
    std::vector<double> beyondGrowth;
    std::vector<double> linesGrowth;
    std::vector<double> rssStep;
    std::vector<double> beyondStep;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QString::number(minutes), QStringLiteral("1"), QString::number(kilobytes)};
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BENCH_WORKDAY_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QString::fromLocal8Bit(argv[0]), arguments);
        child.waitForFinished(-1);
        const QByteArray said = child.readAllStandardOutput();
        std::fwrite(said.data(), 1, static_cast<std::size_t>(said.size()), stdout);
        const qsizetype at = said.indexOf("result ");
        if (at < 0)
            continue;
        const QList<QByteArray> fields = said.mid(at).split('\n').front().split(' ');
        if (fields.size() >= 9) {
            rssStep.push_back(fields[7].toDouble());
            beyondStep.push_back(fields[8].toDouble());
            rssGrowth.push_back(fields[1].toDouble());
            heapGrowth.push_back(fields[2].toDouble());
            beyondGrowth.push_back(fields[5].toDouble());
            linesGrowth.push_back(fields[6].toDouble());
        }
    }
    if (rssGrowth.empty())
        return 1;
    for (auto* values : {&rssGrowth, &heapGrowth, &beyondGrowth, &linesGrowth, &rssStep, &beyondStep})
        std::sort(values->begin(), values->end());
    std::printf("growth over the last quarter, %zu runs of %d minutes: RSS min %.2f / median %.2f / max %.2f %% "
                "(goal < 1 %%), heap in use min %.2f / median %.2f / max %.2f %%, RSS beyond the heap in use min "
                "%+.2f / median %+.2f / max %+.2f MiB, scroll-back lines min %+.2f / median %+.2f / max %+.2f %%\n",
                rssGrowth.size(), minutes, rssGrowth.front(), median(rssGrowth), rssGrowth.back(), heapGrowth.front(),
                median(heapGrowth), heapGrowth.back(), beyondGrowth.front(), median(beyondGrowth), beyondGrowth.back(),
                linesGrowth.front(), median(linesGrowth), linesGrowth.back());
    std::printf("the last quarter's mean against the quarter before: RSS min %+.2f / median %+.2f / max %+.2f %%, RSS "
                "beyond the heap in use min %+.2f / median %+.2f / max %+.2f MiB\n",
                rssStep.front(), median(rssStep), rssStep.back(), beyondStep.front(), median(beyondStep), beyondStep.back());
    return 0;
}
