/*
 * Sets up a temporary folder for the fake program and exchanges everything with it through files.
 * A test writes scripts and state before a run; the fake's records are then read from
 * calls/<number>/ and from a shared log. Nothing is cached: each query reads the disk again, so a
 * test can poll while a call is still running. A file that is missing or cannot be opened reads as
 * empty, just like one with no content.
 */
#include "Support/FakeClaude.h"

#include <QDir>
#include <QFile>

#ifndef TALVO_FAKE_CLAUDE
#error "TALVO_FAKE_CLAUDE must name the fake claude program"
#endif

FakeClaude::FakeClaude()
{
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("bin"));
    root.mkpath(QStringLiteral("state"));
    // The link has to be called `claude`, because the program is looked up by that name through
    // PATH.
    QFile::link(QStringLiteral(TALVO_FAKE_CLAUDE), binDirectory() + QStringLiteral("/claude"));
}

QString FakeClaude::binDirectory() const { return m_root.filePath(QStringLiteral("bin")); }
QString FakeClaude::stateDirectory() const { return m_root.filePath(QStringLiteral("state")); }

TalvoCore::Support::Environment FakeClaude::environment() const
{
    auto env = environmentWithoutClaude();
    env["PATH"] = binDirectory().toStdString() + ":/usr/bin:/bin";
    return env;
}

std::function<TalvoCore::Support::Environment()> FakeClaude::environmentSource() const
{
    // The environment is built once, here, and the lambda keeps its own copy. The paths in it
    // still stop working when this object goes, since m_root removes the folder.
    return [env = environment()] { return env; };
}

TalvoCore::Support::Environment FakeClaude::environmentWithoutClaude() const
{
    return {{"PATH", "/usr/bin:/bin"},
            {"TALVO_FAKE_CLAUDE_DIR", stateDirectory().toStdString()},
            {"LC_ALL", "C.UTF-8"}};
}

static void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
}

void FakeClaude::setScript(const QString& script) { writeText(stateDirectory() + QStringLiteral("/script"), script); }

void FakeClaude::setScript(int call, const QString& script)
{
    writeText(stateDirectory() + QStringLiteral("/script.%1").arg(call), script);
}

int FakeClaude::callCount() const
{
    return int(QDir(stateDirectory() + QStringLiteral("/calls")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The list is searched for a whole line, so call 1 is not mistaken for "start 12".
bool FakeClaude::started(int call) const { return log().contains(QStringLiteral("start %1").arg(call)); }

QByteArray FakeClaude::read(int call, const QString& name) const
{
    QFile file(stateDirectory() + QStringLiteral("/calls/%1/").arg(call) + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

static QStringList splitNul(const QByteArray& data)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Each entry ends with a NUL, so empty arguments survive: "-p\0\0" gives "-p" and an empty
        // string. Bytes after the last NUL are dropped.
        if (data[i] == '\0') {
            out << QString::fromUtf8(data.mid(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

QStringList FakeClaude::arguments(int call) const { return splitNul(read(call, QStringLiteral("argv"))); }
QStringList FakeClaude::environmentEntries(int call) const { return splitNul(read(call, QStringLiteral("env"))); }
QByteArray FakeClaude::input(int call) const { return read(call, QStringLiteral("stdin")); }
QString FakeClaude::workingDirectory(int call) const { return QString::fromUtf8(read(call, QStringLiteral("cwd"))); }

bool FakeClaude::receivedTerm(int call) const
{
    return QFile::exists(stateDirectory() + QStringLiteral("/calls/%1/term").arg(call));
}

QStringList FakeClaude::log() const
{
    QFile file(stateDirectory() + QStringLiteral("/log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString FakeClaude::stdinKind(int call) const { return QString::fromUtf8(read(call, QStringLiteral("stdin-kind"))); }

void FakeClaude::writeState(const QString& name, const QByteArray& data) const
{
    QFile file(stateDirectory() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
}

QByteArray FakeClaude::readState(const QString& name) const
{
    QFile file(stateDirectory() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<int> FakeClaude::callsStartingWith(const QStringList& prefix) const
{
    QList<int> calls;
    // Relies on the call folders being numbered from 1 without gaps. A call with fewer arguments
    // than the prefix cannot match, while an empty prefix matches every call.
    for (int call = 1; call <= callCount(); ++call)
        if (arguments(call).mid(0, prefix.size()) == prefix) calls << call;
    return calls;
}

int FakeClaude::mostAtOnce(const QList<int>& calls) const
{
    int now = 0, most = 0;
    for (const QString& line : log()) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 2 || !calls.contains(parts[1].toInt())) continue;
        // Counts by the order of log lines, not by time: start 1, start 2, end 1, start 3 takes
        // `now` through 1, 2, 1, 2, so the result is 2.
        now += parts[0] == QLatin1String("start") ? 1 : -1;
        most = std::max(most, now);
    }
    return most;
}
