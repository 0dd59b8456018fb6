// How long adding a huge reply to the chat holds the GUI thread, and whether
// scrolling a long chat costs more with more messages.
//
//   HugeReply/ours      a 1 MiB reply (prose with inline Markdown and code
//                       blocks) arrives through the real runner and a `claude`
//                       stand-in; "maxGapMs" is the largest gap between ticks
//                       of a 5 ms heartbeat timer from the run's start until
//                       the bubble is fully built and laid out
//   HugeReply/baseline  the same text rendered as one rich-text document in
//                       one text view at the same width (what a naive bubble
//                       does); "ratio" is ours / baseline
//   Scroll/N            one step of the scroll bar over a chat of N messages
//                       already shown, averaged over a sweep; compare N = 5
//                       with N = 500: rendering is cached per message
//
// Run with QT_QPA_PLATFORM=offscreen. The machine is shared: read the ratios.

#include "TalvoViews/ClaudeWindow/ChatMarkup.h"
#include "TalvoViews/ClaudeWindow/ChatBubble.h"
#include "TalvoViews/ClaudeWindow/ChatModel.h"
#include "TalvoViews/ClaudeWindow/ChatView.h"
#include "TalvoSettings/SettingsStore.h"
#include "TalvoWidgets/AutoHeightTextView.h"

#include "TalvoCore/Themes/BuiltinThemes.h"
#include "TalvoSettings/Preferences.h"
#include "HeartbeatGap.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <map>

namespace {

QTemporaryDir* g_dir = nullptr;
double g_oursGap = 0;

QString hugeReply()
{
    QString text;
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += QStringLiteral("Akapit %1: to jest **ważne** zdanie z `kodem` i [linkiem](https://example.com/%1), "
                               "a potem *kursywa* i zwykły tekst, który ciągnie się dalej, żeby zawinąć się w wierszu.\n")
                    .arg(i);
        if (i % 25 == 24) text += QStringLiteral("\n```cpp\nint main() {\n    return %1;\n}\n```\n").arg(i);
    }
    return text;
}

void hugeReplyOurs(benchmark::State& state)
{
    const QString reply = hugeReply();
    QFile file(g_dir->filePath(QStringLiteral("reply.txt")));
    file.open(QIODevice::WriteOnly);
    file.write(reply.toUtf8());
    file.close();
    QFile script(g_dir->filePath(QStringLiteral("bin/claude")));
    script.open(QIODevice::WriteOnly);
    script.write(("#!/bin/sh\ncat >/dev/null\ncat '" + file.fileName() + "'\n").toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TalvoCore::Support::Environment env{{"PATH", g_dir->filePath(QStringLiteral("bin")).toStdString() + ":/usr/bin:/bin"}};

    Preferences preferences;
    double gap = 0;
    for (auto _ : state) {
        ChatModel model(preferences);
        model.setEnvironment([env] { return env; });
        ChatView view(&model);
        view.setColors(TalvoCore::Themes::BuiltinThemes::talvoNoc().ui);
        view.resize(820, 600);
        view.show();
        QCoreApplication::processEvents();
        gap = std::max(gap, heartbeatGap(
                                [&] {
                                    model.setInput(QStringLiteral("daj dużo tekstu"));
                                    model.send();
                                },
                                [&] { return model.messages().size() == 2 && view.bubbles().back()->isBuilt(); }));
    }
    g_oursGap = gap;
    state.counters["maxGapMs"] = gap;
}

void hugeReplyBaseline(benchmark::State& state)
{
    const QString html = ChatMarkup::inlineHtml(hugeReply());
    double gap = 0;
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* text = new AutoHeightTextView;
        area.setWidget(text);
        area.resize(820, 600);
        area.show();
        QCoreApplication::processEvents();
        bool set = false;
        gap = std::max(gap, heartbeatGap([&] { QTimer::singleShot(0, [&] { text->setContent(html, true); set = true; }); },
                                         [&] { return set; }));
    }
    state.counters["maxGapMs"] = gap;
    state.counters["ratio"] = g_oursGap / gap;
}

void scroll(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Messages are appended the way the view gets them, through the model.
    QFile script(g_dir->filePath(QStringLiteral("bin/claude")));
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\ncat >/dev/null\nprintf 'Odpowiedź z **pogrubieniem** i `kodem`, dość długa, żeby zawinąć się w dwóch wierszach bąbelka na ekranie.\\n\\n```sh\\nls -la\\n```\\n'\n");
    script.close();
    TalvoCore::Support::Environment env{{"PATH", g_dir->filePath(QStringLiteral("bin")).toStdString() + ":/usr/bin:/bin"}};
    Preferences preferences;
    ChatModel model(preferences);
    model.setEnvironment([env] { return env; });
    ChatView view(&model);
    view.setColors(TalvoCore::Themes::BuiltinThemes::talvoNoc().ui);
    view.resize(820, 600);
    view.show();
    while (int(model.messages().size()) < count) {
        model.setInput(QStringLiteral("pytanie"));
        model.send();
        while (model.busy()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += bar->maximum() / 50 + 1) {
            bar->setValue(v);
            view.repaint();
        }
    }
    state.counters["steps"] = 51;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    SettingsStore::useFile(dir.filePath(QStringLiteral("prefs.json")));

    benchmark::RegisterBenchmark("HugeReply/ours", hugeReplyOurs)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HugeReply/baseline", hugeReplyBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Scroll", scroll)->Arg(5)->Arg(500)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
