#pragma once

// The small look of the extensions window: the secondary text colour, the
// system colours of badges and warnings, and a plain-text label (everything
// these panes show may come from a marketplace or a skill's author).

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QPalette;
class QWidget;

namespace ExtensionsStyle {

/// Text of lesser weight: the text colour two thirds of the way to the background.
QColor secondary(const QPalette& palette);
/// Links: the theme's accent (its selection colour), readable on dark and light alike.
QColor link(const QPalette& palette);
QColor green();
QColor gray();
QColor orange();
QColor red();

/// A label that shows `text` as plain text, at `pixelSize`, wrapping when asked.
QLabel* label(const QString& text, qreal pixelSize, QWidget* parent, bool secondaryColour = false,
              QFont::Weight weight = QFont::Normal, bool wrap = false);

/// Empties a layout of rows; the widgets go later, since the button whose
/// click led here may be among them.
void clearLater(QLayout* layout);

/// A horizontal line between parts.
QWidget* divider(QWidget* parent);

} // namespace ExtensionsStyle
