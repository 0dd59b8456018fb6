#pragma once

// Runs `claude` once per request in print mode for the chat and the writer.
// One child counts at a time: a new run or cancel() makes every earlier
// result stale, and a stale result is dropped without a word. Results always
// arrive later, on the GUI thread, never from inside run().
//
// The program is /usr/bin/env with "claude" first, so `claude` is looked up
// along the PATH of the environment handed in, not the application's own.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include "TalvoCore/Support/Environment.h"
#include <string>
#include <vector>

class QProcess;

/// How a run ended badly, with its Polish sentence.
struct RunnerError {
    enum class Kind { Failed, Empty, StartFailed };
    Kind kind = Kind::Failed;
    int status = 0;      ///< termination status (a signal's number for a child ended by one)
    QString message;     ///< failed: the trimmed error text, else the output; startFailed: the system's text

    QString description() const;
};

struct RunnerResult {
    bool ok = false;
    QString text;      ///< the trimmed reply when ok
    RunnerError error; ///< when not ok

    static RunnerResult success(QString text) { return {true, std::move(text), {}}; }
    static RunnerResult failure(RunnerError error) { return {false, {}, std::move(error)}; }
};

class ClaudeRunner : public QObject {
    Q_OBJECT
public:
    using Environment = TalvoCore::Support::Environment;
    using Completion = std::function<void(const RunnerResult&)>;

    explicit ClaudeRunner(QObject* parent = nullptr);
    /// A running child is left to finish on its own; its result goes nowhere.
    ~ClaudeRunner() override;

    /// The working folders of chat and writer runs (created before each run).
    static QString chatDirectory();
    static QString workDirectory();

    void run(const std::vector<std::string>& arguments, const std::string& input, const Environment& environment,
             const QString& directory, Completion completion);
    /// Stops the current run; its completion is never called.
    void cancel();

    bool isRunning() const { return m_process != nullptr; }

    /// Builds the result of a finished child from its raw streams.
    static RunnerResult resultOf(bool exitedNormally, int status, const QByteArray& output, const QByteArray& error);

private:
    void deliver(std::int64_t generation, const RunnerResult& result, const Completion& completion);
    /// Lets a child run on without us: it is deleted once it has exited.
    static void abandon(QProcess* process, bool terminate);

    QProcess* m_process = nullptr;
    std::int64_t m_generation = 0;
};
