/*
 * Starts a child process for each request, feeds it the input and turns its exit into one result.
 * The result is built on a pool thread, returns to the GUI thread and passes deliver(), which
 * compares generation numbers before calling the completion. cancel() and run() raise that number,
 * so a result already on its way is dropped even when its process is gone. A replaced child is
 * handed to the application object and deletes itself after it ends.
 */
#include "TalvoViews/ClaudeWindow/ClaudeRunner.h"

#include "TalvoServices/BackgroundPool.h"
#include "TalvoCore/Claude/BridgePaths.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/SessionLauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

QString fromUtf8Trimmed(const QByteArray& bytes)
{
    using namespace TalvoCore::Text;
    return QString::fromStdString(trimWhitespaceAndNewlines(decodeUtf8Lossy(std::string_view(bytes.constData(), bytes.size()))));
}

} // namespace

QString RunnerError::description() const
{
    switch (kind) {
    case Kind::Empty:
        return QStringLiteral("Claude nie zwrócił żadnego tekstu — spróbuj jeszcze raz.");
    case Kind::StartFailed:
        return message;
    case Kind::Failed:
        break;
    }
    // 127 is what env exits with when it cannot find the program, so it gets advice in place of
    // the raw error text.
    if (status == 127) return QStringLiteral("Nie znaleziono polecenia claude (zainstaluj Claude Code).");
    const std::string head = TalvoCore::Text::prefixCharacters(message.toStdString(), 300);
    return QStringLiteral("Claude zakończył się kodem %1: ").arg(status) + QString::fromStdString(head);
}

ClaudeRunner::ClaudeRunner(QObject* parent)
    : QObject(parent)
{
}

ClaudeRunner::~ClaudeRunner()
{
    if (m_process) abandon(m_process, false);
}

QString ClaudeRunner::chatDirectory()
{
    static const QString folder = QString::fromStdString(TalvoCore::Claude::BridgePaths::supportDirectory()) + QStringLiteral("/czat");
    return folder;
}

QString ClaudeRunner::workDirectory()
{
    static const QString folder = QString::fromStdString(TalvoCore::Claude::BridgePaths::supportDirectory()) + QStringLiteral("/pisarz");
    return folder;
}

void ClaudeRunner::abandon(QProcess* process, bool terminate)
{
    // Cut off first, so the runner's own handlers cannot fire for a child it has given up.
    process->disconnect();
    // Outlives the runner, but not the application: at exit a child still
    // running is ended by ~QProcess.
    process->setParent(QCoreApplication::instance());
    // A process that is not running will send no finished signal to delete it, so it is deleted
    // from here.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // ~QProcess would kill and wait; a superseded child is asked to stop and waited for quietly.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A child that fails to start reports this error and never finished, so it needs its own way
    // to be deleted.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) process->deleteLater();
    });
    if (terminate) process->terminate();
}

void ClaudeRunner::cancel()
{
    // Raised even when no process is left, because its result may still be on the pool thread or
    // in the event queue.
    ++m_generation;
    if (m_process) {
        QProcess* process = m_process;
        m_process = nullptr;
        abandon(process, true);
    }
}

RunnerResult ClaudeRunner::resultOf(bool exitedNormally, int status, const QByteArray& output, const QByteArray& error)
{
    const QString out = fromUtf8Trimmed(output);
    if (exitedNormally && status == 0) {
        if (out.isEmpty()) return RunnerResult::failure({RunnerError::Kind::Empty, 0, {}});
        return RunnerResult::success(out);
    }
    // The error stream is preferred, but a child may explain itself on its output. Exit status 1
    // with a blank error stream and "limit" on the output gives "limit" as the message.
    const QString err = fromUtf8Trimmed(error);
    return RunnerResult::failure({RunnerError::Kind::Failed, status, err.isEmpty() ? out : err});
}

void ClaudeRunner::run(const std::vector<std::string>& arguments, const std::string& input,
                       const Environment& environment, const QString& directory, Completion completion)
{
    cancel();
    const std::int64_t generation = ++m_generation;

    auto* process = new QProcess(this);
    QStringList argv{QStringLiteral("claude")};
    for (const auto& argument : arguments) argv << QString::fromStdString(argument);
    process->setProgram(QStringLiteral("/usr/bin/env"));
    process->setArguments(argv);

    // Starts empty, so the child sees only the variables handed in, less those the launcher
    // filters out, and nothing from the application's own environment.
    QProcessEnvironment env;
    for (const auto& [name, value] : TalvoCore::Workspace::SessionLauncher::withoutClaudeVariables(environment))
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process->setProcessEnvironment(env);

    QDir().mkpath(directory);
    process->setWorkingDirectory(directory);
    m_process = process;

    // Both streams are buffered by QProcess while the child runs, so a child
    // that fills one pipe while we wait on the other cannot stall.
    connect(process, &QProcess::finished, this, [this, process, generation, completion](int code, QProcess::ExitStatus status) {
        // Read here, while the process still exists; the pool task gets copies and does not touch
        // the process.
        const QByteArray output = process->readAllStandardOutput();
        const QByteArray error = process->readAllStandardError();
        if (m_process == process) m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        // Decoding and trimming a reply of a megabyte takes a while: not on the GUI thread.
        QPointer<ClaudeRunner> self(this);
        const bool normal = status == QProcess::NormalExit;
        backgroundPool().start([self, normal, code, output, error, generation, completion] {
            const RunnerResult result = resultOf(normal, code, output, error);
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, result, completion] {
                    if (self) self->deliver(generation, result, completion);
                },
                Qt::QueuedConnection);
        });
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, generation, completion](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return; // a failed write to a child that stopped reading is not an outcome
        const RunnerResult result = RunnerResult::failure({RunnerError::Kind::StartFailed, 0, process->errorString()});
        if (m_process == process) m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        deliver(generation, result, completion);
    });

    process->start(QIODevice::ReadWrite);
    if (process->state() != QProcess::NotRunning || process->error() != QProcess::FailedToStart) {
        process->write(input.data(), qint64(input.size()));
        // Closing the channel gives the child end of input once the text is written; without it a
        // child reading to the end would wait forever.
        process->closeWriteChannel();
    }
}

void ClaudeRunner::deliver(std::int64_t generation, const RunnerResult& result, const Completion& completion)
{
    // Queued even when the child failed to start inside run(): the caller
    // must never see its completion before run() has returned.
    QMetaObject::invokeMethod(
        this,
        [this, generation, result, completion] {
            // Checked when the queued call runs, not when it is posted, so a cancel() in between
            // still silences the completion. The completion comes last, which lets it start the
            // next run.
            if (generation != m_generation) return;
            m_process = nullptr;
            if (completion) completion(result);
        },
        Qt::QueuedConnection);
}
