#pragma once

// Terminal preferences: copy on select and the terminal font. Every change of
// the font made through the setters is announced by fontChanged() of the
// notifier, which every terminal view and the settings window listen to.

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class TerminalFontNotifier : public QObject {
    Q_OBJECT
public:
    static TerminalFontNotifier* instance();

signals:
    void fontChanged();
};

namespace TerminalPrefs {

inline const QString kCopyOnSelect = QStringLiteral("copyOnSelect");
inline const QString kFontFamily = QStringLiteral("terminalFontFamily");
inline const QString kFontSize = QStringLiteral("terminalFontSize");

inline constexpr double kDefaultFontSize = 13;
inline constexpr double kMinimumFontSize = 9;
inline constexpr double kMaximumFontSize = 28;

bool copyOnSelect();

/// Clamps to 9…28, stores the number and announces the change.
void setFontSize(double size);
/// Stores the family, or removes the key for nullopt, and announces the change.
void setFontFamily(const std::optional<QString>& family);

/// The stored size, not limited; a missing size, one of 0 or less, or one
/// beyond what a font can take (not finite, past the int range) reads as 13.
/// Every reader of the size goes through here.
double fontSize();
/// The stored family; missing means the system's monospaced font.
std::optional<QString> fontFamily();

/// The terminal font: the stored family at the stored size (in pixels, one
/// pixel per point), else the system's fixed-pitch font at that size.
QFont font();

/// Installed fixed-pitch families, without names starting with ".", without
/// repeats, sorted by a case-insensitive comparison in the user's locale.
QStringList monospacedFamilies();

} // namespace TerminalPrefs
