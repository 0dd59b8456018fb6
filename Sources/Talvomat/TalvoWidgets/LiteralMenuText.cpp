/*
 * Doubles each ampersand, so Qt shows it literally: "R&D" becomes "R&&D".
 */
#include "TalvoWidgets/LiteralMenuText.h"

QString literalMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
