#pragma once

// The user's own menu shortcuts: "shortcutOverrides", a dictionary from a
// command's path ("Plik/Nowy terminal") to its key text ("ctrl+shift+t", or
// the empty text for "no shortcut"). Paths hold a "/", so in the JSON file the
// dictionary is nested by menu: {"Plik": {"Nowy terminal": "ctrl+shift+t"}}.

#include <QMap>
#include <QString>

namespace ShortcutPrefs {

inline const QString kOverrides = QStringLiteral("shortcutOverrides");

/// The stored overrides. A missing key, a value that is not a dictionary, or
/// a dictionary with any value that is not a text, reads as no overrides.
QMap<QString, QString> overrides();

/// Replaces the whole stored dictionary (an empty one removes the key).
void setOverrides(const QMap<QString, QString>& overrides);

} // namespace ShortcutPrefs
