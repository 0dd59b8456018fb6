#include "TalvoViews/Palette/RelativeDate.h"

#include <QLocale>

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <string>

namespace RelativeDate {

QString text(double date, double now, const QString& locale)
{
    const double seconds = date - now; // negative in the past
    const double magnitude = std::fabs(seconds);
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step kSteps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : kSteps)
        if (magnitude >= step.size) {
            amount = std::trunc(seconds / step.size);
            unit = step.unit;
            break;
        }
    QString chosen = locale.isEmpty() ? QLocale::system().name() : locale;
    // A C or POSIX locale names no language, and ICU would answer in English
    // ("1 minutes ago"); the interface is Polish, so its dates are too.
    if (QLocale(chosen).language() == QLocale::C)
        chosen = QStringLiteral("pl_PL");
    const std::string name = chosen.toStdString();
    // Making a formatter loads locale data: one per thread, kept while the locale stays.
    thread_local std::string cachedName;
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    UErrorCode status = U_ZERO_ERROR;
    if (!formatter || cachedName != name) {
        formatter = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(name.c_str()), nullptr, UDAT_STYLE_LONG,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        cachedName = name;
        if (U_FAILURE(status)) {
            formatter.reset();
            return {};
        }
    }
    icu::UnicodeString out;
    formatter->format(amount, unit, out, status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace RelativeDate
