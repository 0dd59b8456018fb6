#include "TalvoSettings/TerminalPrefs.h"

#include "TalvoSettings/AppPrefs.h"
#include "TalvoSettings/SettingsStore.h"

#include <QCollator>
#include <QFontDatabase>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

TerminalFontNotifier* TerminalFontNotifier::instance()
{
    static TerminalFontNotifier notifier;
    return &notifier;
}

namespace TerminalPrefs {

bool copyOnSelect()
{
    return AppPrefs::readFlag(kCopyOnSelect, true);
}

void setFontSize(double size)
{
    if (!std::isfinite(size))
        size = kDefaultFontSize;
    SettingsStore::setDouble(kFontSize, std::clamp(size, kMinimumFontSize, kMaximumFontSize));
    emit TerminalFontNotifier::instance()->fontChanged();
}

void setFontFamily(const std::optional<QString>& family)
{
    if (family)
        SettingsStore::setString(kFontFamily, *family);
    else
        SettingsStore::remove(kFontFamily);
    emit TerminalFontNotifier::instance()->fontChanged();
}

double fontSize()
{
    // Fonts take their size in whole pixels, as an int: a stored number that
    // rounds past it (1e308, infinity) is no size at all, where a cast would
    // wrap it to a 1-pixel font.
    constexpr double kLargestSize = static_cast<double>(std::numeric_limits<int>::max()) + 0.5;
    const double size = SettingsStore::doubleValue(kFontSize);
    return size > 0 && size < kLargestSize ? size : kDefaultFontSize;
}

std::optional<QString> fontFamily()
{
    return SettingsStore::stringValue(kFontFamily);
}

QFont font()
{
    // Sizes are logical pixels: a 13-point font is 13 px tall here, as the
    // cell metrics and every size derived from them expect.
    const int pixels = std::max(1, static_cast<int>(std::lround(fontSize())));
    const auto family = fontFamily();
    // QFont substitutes silently; only the font database knows whether the
    // family really exists.
    if (family && !family->isEmpty() && QFontDatabase::families().contains(*family)) {
        QFont font(*family);
        font.setPixelSize(pixels);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
        font.setFixedPitch(true);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    return font;
}

QStringList monospacedFamilies()
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& family : QFontDatabase::families()) {
        if (family.isEmpty() || family.startsWith(QLatin1Char('.')) || !QFontDatabase::isFixedPitch(family))
            continue;
        if (seen.contains(family))
            continue;
        seen.insert(family);
        result.append(family);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(result.begin(), result.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return result;
}

} // namespace TerminalPrefs
