#pragma once

// The shared fake `claude` (FakeClaude/main.cpp) for one test: a temporary
// folder whose bin/ holds `claude` and whose state/ the fake records into.

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include "TalvoCore/Support/Environment.h"
#include <string>

class FakeClaude {
public:
    FakeClaude();

    /// PATH with the fake first, the state folder named, nothing else.
    TalvoCore::Support::Environment environment() const;
    /// A source of environment() for a model's setEnvironment.
    std::function<TalvoCore::Support::Environment()> environmentSource() const;
    /// Environment without the fake on PATH: `claude` is not installed.
    TalvoCore::Support::Environment environmentWithoutClaude() const;

    /// The script for every call without its own (see FakeClaude/main.cpp).
    void setScript(const QString& script);
    /// The script of call `call` (1-based).
    void setScript(int call, const QString& script);

    int callCount() const;
    /// Call `call` has recorded its arguments, folder and environment.
    bool started(int call) const;
    /// What call `call` received: its arguments, environment entries "NAME=value".
    QStringList arguments(int call) const;
    QStringList environmentEntries(int call) const;
    QByteArray input(int call) const;
    QString workingDirectory(int call) const;
    bool receivedTerm(int call) const;
    /// "pipe", "null", "tty", "file" or "other": what call `call` had as standard input.
    QString stdinKind(int call) const;
    /// A file of the state folder (the plugin state "plugins.json", "batches", "max-live", …).
    void writeState(const QString& name, const QByteArray& data) const;
    QByteArray readState(const QString& name) const;
    /// Calls whose arguments begin with `prefix`, in call order.
    QList<int> callsStartingWith(const QStringList& prefix) const;
    /// The most calls of `calls` that ran at once, from the start and end log.
    int mostAtOnce(const QList<int>& calls) const;
    /// "start N" / "end N" lines in order.
    QStringList log() const;

    QString binDirectory() const;
    QString stateDirectory() const;

private:
    QByteArray read(int call, const QString& name) const;
    QTemporaryDir m_root;
};
