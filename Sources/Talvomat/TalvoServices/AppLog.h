#pragma once

// The application's few lines for the system log ("Talvomat: …"): the
// background failures nobody is waiting for (the Claude settings file, the
// bridge, saving the workspace, a phone push). syslog(3) by default, which
// journald collects; tests put a sink of their own in place.

#include <QString>

#include <functional>

namespace AppLog {

using Sink = std::function<void(const QString& line)>;

/// Writes one line, as given (the caller starts it with "Talvomat: ").
void write(const QString& line);

/// Replaces where lines go; an empty sink goes back to syslog.
void setSink(Sink sink);

} // namespace AppLog
