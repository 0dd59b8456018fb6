#pragma once

// The application's one look, drawn from the palette of the widget at hand:
// Fusion, with the controls every window shares made flat and themed once
// here instead of per window. Menus and context menus are the theme's card
// with a line-coloured border and the accent under the highlighted item;
// tool tips are cards too. Push buttons are a rounded card-coloured face with
// a line-coloured outline and room at their sides; one-line fields have the
// rounded, padded outline of the multi-line ones. Scroll bars are the slim
// bar, splitter handles and scroll corners are plain, and menu buttons carry
// no arrow.
//
// The colours come from the palette roles ThemePalette::palette() fills:
// AlternateBase is the card, Mid the line, Highlight the accent.

#include <QProxyStyle>

class ThemedStyle : public QProxyStyle {
    Q_OBJECT
public:
    /// Over Fusion; the caller owns it (QApplication::setStyle takes it).
    static ThemedStyle* make();

    /// Corner radius of buttons and fields, in logical pixels.
    static constexpr int kRadius = 6;
    /// Room between a field's outline and its text.
    static constexpr int kFieldPadding = 6;
    /// Room at each side of a push button's text.
    static constexpr int kButtonPadding = 12;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const override;

private:
    using QProxyStyle::QProxyStyle;
};
