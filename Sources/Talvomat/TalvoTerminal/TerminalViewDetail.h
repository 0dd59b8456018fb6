#pragma once

// What the files of TalvoTerminalView share and nothing else needs.

#include "TalvoTerminal/TalvoTerminalView.h"

#include <QLoggingCategory>
#include <QString>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcTerminal)

namespace TerminalViewDetail {

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}

inline QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace TerminalViewDetail
