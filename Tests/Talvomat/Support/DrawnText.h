#pragma once

// Checks of text as it is drawn, for whole windows: every visible label,
// button, field, tab and list row is cut out of one grab of its window (so
// the background is whatever its parents really painted behind it), and its
// text colour is compared with that background. A palette that looks right
// but never reaches a widget, or a style sheet that paints over it, shows
// here and not in the widget's palette.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <functional>

class QWidget;

namespace DrawnText {

/// The WCAG relative luminance of a colour, 0 (black) to 1 (white).
double luminance(const QColor& colour);

/// The WCAG contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

/// The colour most of `area`'s pixels have (the background), and the most
/// frequent colour among the pixels that stand out from it (the text). No
/// text colour (invalid) when nothing stands out: the text cannot be seen.
struct Colours {
    QColor background;
    QColor text;
};
Colours coloursIn(const QImage& image, const QRect& area);

/// The minimum that means "as WCAG 2.1 asks of text in this font": 4.5:1,
/// or 3:1 for large text (18 pt, or 14 pt bold: 24 and 18.7 pixels).
inline constexpr double kByFont = -1;

/// WCAG 2.1's minimum contrast for text in `font` (see kByFont).
double wcagMinimum(const QFont& font);

/// One line per text in `window` that is drawn with a contrast ratio under
/// `minimum` (kByFont: by each text's font) against what is behind it, or not
/// at all; `where` starts each line.
QStringList unreadableTexts(QWidget* window, const QString& where, double minimum = kByFont);

/// One line per text in `window` that a widget paints by hand (custom rows,
/// badges, notes, menu items, delegates), with the colour it was painted in
/// compared to what the window really shows behind it. Texts the widget
/// checks above read are left to them. `minimumFor`, when given, sets each
/// text's minimum instead of `minimum` (by widget and text; 0 lets it be,
/// kByFont takes it from the text's font).
QStringList unreadablePaintedTexts(QWidget* window, const QString& where, double minimum = kByFont,
                                   const std::function<double(const QWidget*, const QString&)>& minimumFor = {});

/// One line per text in `window` that a widget paints by hand, that `which`
/// picks, and whose colour's hue lies more than `degrees` from `hueOf`'s (a
/// grey has no hue and is always off): a colour that means something (the
/// warning of a waiting session) must still be that colour, not only readable.
QStringList offHueTexts(QWidget* window, const QString& where, const QColor& hueOf, double degrees,
                        const std::function<bool(const QWidget*, const QString&)>& which);

/// One line per text in `window` that does not show whole: a word-wrapped
/// label lower than its height for its width, a one-line label or list row
/// wider than its place without its full text as tooltip.
QStringList cutTexts(QWidget* window, const QString& where);

} // namespace DrawnText
