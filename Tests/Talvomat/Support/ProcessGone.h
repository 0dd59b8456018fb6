#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

/// True when no process `pid` runs any more. A child re-parented to a PID 1
/// that never reaps stays a zombie: gone all the same.
inline bool processIsGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}
