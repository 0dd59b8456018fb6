/*
 * Hands each line to the installed sink, or to syslog at error priority when none is set.
 */
#include "TalvoServices/AppLog.h"

#include <syslog.h>

namespace AppLog {

namespace {

Sink& currentSink()
{
    static Sink sink;
    return sink;
}

} // namespace

void write(const QString& line)
{
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    openlog("Talvomat", LOG_PID, LOG_USER);
    // The fixed format keeps percent signs in the line literal.
    syslog(LOG_USER | LOG_ERR, "%s", bytes.constData());
}

void setSink(Sink sink)
{
    currentSink() = std::move(sink);
}

} // namespace AppLog
