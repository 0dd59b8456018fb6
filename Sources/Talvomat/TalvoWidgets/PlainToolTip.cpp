/*
 * Wraps the escaped text in a preformatted paragraph; empty text stays empty.
 */
#include "TalvoWidgets/PlainToolTip.h"

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
