/*
 * Turns counts into short Polish texts and words a plugin's token cost according to its size.
 */
#include "TalvoViews/Extensions/Format.h"

#include "TalvoCore/Text/NumberText.h"

namespace Format {

namespace {

QString oneDecimal(double value)
{
    return QString::fromStdString(TalvoCore::Text::fixed(value, 1)).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QString count(std::int64_t n)
{
    if (n < 1000)
        return QString::fromStdString(TalvoCore::Text::integerText(n));
    if (n < 1'000'000)
        return oneDecimal(double(n) / 1000.0) + QStringLiteral(" tys.");
    return oneDecimal(double(n) / 1e6) + QStringLiteral(" mln");
}

QString tokenLine(std::int64_t tokens)
{
    QString text = QStringLiteral("W każdej sesji zajmuje ok. ");
    // 999 is printed in full and called negligible, while 1000 becomes "1,0 tys.". Advice to
    // switch the plugin off starts above 10 000: exactly 10 000 ends in a full stop, 10 001 shows
    // the same "10,0 tys." with the advice.
    if (tokens > 999) {
        text += count(tokens) + QStringLiteral(" tokenów z ~200 tys. pamięci Claude");
        text += tokens > 10'000 ? QStringLiteral(" — sporo, wyłącz, gdy nie używasz.") : QStringLiteral(".");
    } else {
        text += QString::fromStdString(TalvoCore::Text::integerText(tokens))
                + QStringLiteral(" tokenów — znikomo (pamięć Claude to ~200 tys.).");
    }
    return text;
}

} // namespace Format
