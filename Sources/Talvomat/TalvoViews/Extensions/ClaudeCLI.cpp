/*
 * Starts one child process per run() and turns its ending into a single CLIResult. There are two
 * endings, a finished child and a failed start; each disconnects the process, schedules its
 * deletion and passes the result to complete(). That function queues the caller's completion on
 * the application's thread and counts the run down.
 */
#include "TalvoViews/Extensions/ClaudeCLI.h"

#include "TalvoCore/Claude/BridgePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace ClaudeCLI {

namespace {

QString& programOverride()
{
    static QString program;
    return program;
}

// A plain counter without a lock: run() belongs on the GUI thread, where the queued call in
// complete() lowers it too.
int g_active = 0;

void complete(const Completion& completion, CLIResult result)
{
    // Queued on every path, a failed start included: the caller never sees
    // its completion before run() has returned.
    QMetaObject::invokeMethod(
        qApp,
        [completion, result = std::move(result)] {
            // Lowered before the completion is called, so a completion that asks activeRuns() does
            // not count its own run.
            --g_active;
            if (completion)
                completion(result);
        },
        Qt::QueuedConnection);
}

} // namespace

QString workDirectory()
{
    return QString::fromStdString(TalvoCore::Claude::BridgePaths::supportDirectory()) + QStringLiteral("/rozszerzenia");
}

void setProgramForTests(const QString& program) { programOverride() = program; }

int activeRuns() { return g_active; }

void run(const std::vector<std::string>& arguments, const TalvoCore::Support::Environment& environment,
         const std::optional<std::string>& input, Completion completion)
{
    ++g_active;
    auto* process = new QProcess(qApp);
    // The name goes first because env takes the program to look for as its first argument:
    // {"plugin", "list"} becomes "env claude plugin list". An overriding program receives "claude"
    // as its first argument as well.
    QStringList argv{QStringLiteral("claude")};
    for (const auto& argument : arguments)
        argv << QString::fromStdString(argument);
    process->setProgram(programOverride().isEmpty() ? QStringLiteral("/usr/bin/env") : programOverride());
    process->setArguments(argv);

    QProcessEnvironment env;
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process->setProcessEnvironment(env);

    const QString folder = workDirectory();
    QDir().mkpath(folder);
    process->setWorkingDirectory(folder);
    // Runs in the child between fork and exec, where only async-signal-safe calls such as setsid()
    // are allowed.
    process->setChildProcessModifier([] { ::setsid(); });
    if (!input)
        process->setStandardInputFile(QProcess::nullDevice());

    // QProcess buffers both streams while the child runs, so a child that
    // fills one pipe while nothing reads the other cannot stall.
    QObject::connect(process, &QProcess::finished, process,
                     [process, completion](int code, QProcess::ExitStatus exitStatus) {
                         CLIResult result;
                         result.crashed = exitStatus == QProcess::CrashExit;
                         result.status = code;
                         result.ok = !result.crashed && code == 0;
                         result.out = QString::fromUtf8(process->readAllStandardOutput());
                         result.err = QString::fromUtf8(process->readAllStandardError());
                         // Cut off before the deferred deletion, so no later signal of this
                         // process can complete the run a second time.
                         process->disconnect();
                         process->deleteLater();
                         complete(completion, std::move(result));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, completion](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a failed write to a child that stopped reading is not an outcome
        CLIResult result;
        result.status = -1;
        result.err = QStringLiteral("Nie udało się uruchomić claude: ") + process->errorString();
        process->disconnect();
        process->deleteLater();
        complete(completion, std::move(result));
    });

    process->start(input ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    // A start can fail at once, and then there is nothing to write to. Closing the channel gives
    // the child its end of input, also when the input is empty; a child that reads to the end
    // would otherwise wait forever.
    if (input && process->state() != QProcess::NotRunning) {
        process->write(input->data(), qint64(input->size()));
        process->closeWriteChannel();
    }
}

} // namespace ClaudeCLI
