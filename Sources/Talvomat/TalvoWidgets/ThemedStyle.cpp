#include "TalvoWidgets/ThemedStyle.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/FocusRing.h"
#include "TalvoWidgets/MenuButtonHover.h"
#include "TalvoWidgets/SlimScrollBar.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

// The "more" chevron of a menu bar or tool bar too narrow for its items,
// drawn in the palette's button text colour. Fusion's own is a set of PNG
// files whose first read loads every image format plugin, 10–40 ms before
// the main window's first paint on a loaded machine.
class MenuBarExtensionIcon : public QIconEngine {
public:
    explicit MenuBarExtensionIcon(bool vertical) : m_vertical(vertical) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height()) * 0.6;
        const QPointF centre = QRectF(rect).center();
        // Two chevrons side by side, pointing right (or down).
        QPainterPath chevrons;
        for (qreal offset : {-side / 4, side / 4}) {
            auto at = [&](qreal along, qreal across) {
                return m_vertical ? centre + QPointF(across, offset + along) : centre + QPointF(offset + along, across);
            };
            chevrons.moveTo(at(-side / 4, -side / 2));
            chevrons.lineTo(at(side / 4, 0));
            chevrons.lineTo(at(-side / 4, side / 2));
        }
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QApplication::palette().color(group, QPalette::ButtonText), std::max<qreal>(1, side / 6)));
        painter->drawPath(chevrons);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return result;
    }
    QIconEngine* clone() const override { return new MenuBarExtensionIcon(m_vertical); }

private:
    bool m_vertical;
};

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const auto mix = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

/// A rounded face with a one-pixel outline, crisp at any scale.
void paintRounded(QPainter* painter, const QRect& rect, const QColor& fill, const QColor& outline)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(outline.isValid() ? QPen(outline, 1) : QPen(Qt::NoPen));
    painter->setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), ThemedStyle::kRadius, ThemedStyle::kRadius);
    painter->restore();
}

/// A field's outline: the line colour, made to stand out from the field's face.
QColor fieldOutline(const QPalette& palette)
{
    return ThemePalette::fieldOutline(palette.color(QPalette::Mid), palette.color(QPalette::Base),
                                      palette.color(QPalette::Text));
}

/// A popup's face: the card, outlined in the line colour.
void paintPopup(QPainter* painter, const QRect& rect, const QPalette& palette, QPalette::ColorRole face)
{
    painter->save();
    painter->fillRect(rect, palette.color(face));
    painter->setPen(palette.color(QPalette::Mid));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace

ThemedStyle* ThemedStyle::make()
{
    return new ThemedStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

int ThemedStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    // The buttons of Qt's own dialogs carry no stock pictures: the alerts'
    // buttons are words only, and a prompt's "Zapisz" must not wear a banknote.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

namespace {

void paintFieldFocus(QPainter* painter, const QStyleOption* option)
{
    if ((option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_Enabled))
        paintFocusRing(*painter, QRectF(option->rect), 3, option->palette.color(QPalette::Highlight));
}

/// The ring after a keyboard move, for controls Fusion gives none of its
/// own (push buttons such as the shortcut key caps, combo boxes); also on a
/// button drawn as disabled that keeps the focus (ReachableButton).
void paintKeyboardFocus(QPainter* painter, const QStyleOption* option)
{
    const QStyle::State wanted = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    if ((option->state & wanted) == wanted)
        paintFocusRing(*painter, QRectF(option->rect), 3, option->palette.color(QPalette::Highlight));
}

} // namespace

void ThemedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    const QPalette& palette = option->palette;
    switch (element) {
    case PE_PanelMenu:
    case PE_FrameMenu:
        paintPopup(painter, option->rect, palette, QPalette::AlternateBase);
        return;
    case PE_PanelTipLabel:
        paintPopup(painter, option->rect, palette, QPalette::ToolTipBase);
        return;
    case PE_PanelButtonCommand: {
        // One flat face for every push button: the card, a shade toward the
        // text under the pointer, a little more while pressed.
        const bool enabled = option->state & State_Enabled;
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool hovered = enabled && (option->state & State_MouseOver);
        const QColor face = palette.color(QPalette::Button);
        const QColor text = palette.color(QPalette::ButtonText);
        const QColor fill = pressed ? mixed(face, text, 0.16) : hovered ? mixed(face, text, 0.08) : face;
        paintRounded(painter, option->rect, fill, palette.color(QPalette::Mid));
        return;
    }
    // Fusion's focus ring is a faint outline at a fifth of its opacity,
    // hardly there on a dark theme, and a focused field only changes its
    // outline's shade: after a keyboard move, both wear the two-pixel
    // highlight ring of the application's own painted widgets.
    case PE_FrameFocusRect:
        if (option->state & State_KeyboardFocusChange)
            paintFocusRing(*painter, QRectF(option->rect), 3, palette.color(QPalette::Highlight));
        return;
    case PE_FrameLineEdit:
        paintRounded(painter, option->rect, QColor(), fieldOutline(palette));
        paintFieldFocus(painter, option);
        return;
    case PE_PanelLineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0) {
            paintRounded(painter, option->rect, palette.color(QPalette::Base), fieldOutline(palette));
            paintFieldFocus(painter, option);
            return;
        }
        break;
    case PE_PanelScrollAreaCorner:
        // Fusion marks the corner between two scroll bars; here it is plain.
        painter->fillRect(option->rect, palette.color(QPalette::Base));
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Fusion outlines a check box in a darker shade of the window colour:
    // on a dark theme an unchecked box all but vanishes. The theme's dim
    // text colour outlines it there instead (its line colour is too faint).
    if (element != PE_IndicatorCheckBox || palette.color(QPalette::Window).lightness() >= 128)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void ThemedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case CE_MenuEmptyArea:
        painter->fillRect(option->rect, option->palette.color(QPalette::AlternateBase));
        return;
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && item->menuItemType == QStyleOptionMenuItem::Separator) {
            const int y = option->rect.center().y();
            painter->save();
            painter->setPen(option->palette.color(QPalette::Mid));
            painter->drawLine(option->rect.left() + 6, y, option->rect.right() - 6, y);
            painter->restore();
            return;
        }
        break;
    case CE_Splitter:
        // A splitter's handle is its gap alone: Fusion's dotted grip floated
        // in the middle of the windows' panes.
        return;
    case CE_PushButton:
        QProxyStyle::drawControl(element, option, painter, widget);
        paintKeyboardFocus(painter, option);
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Every scroll bar is the sidebar's slim one: a plain handle, no arrows,
// no gradient groove. The bars stay the scroll areas' own, so whatever
// watches them keeps working.
int ThemedStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return SlimScrollBar::kThickness;
    case PM_ScrollBarSliderMin:
        return SlimScrollBar::kMinimumHandle;
    case PM_MenuPanelWidth:
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect ThemedStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                  const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, part, widget);
    const QRect track = bar->rect;
    const QRect handle = SlimScrollBar::handleIn(track, bar->orientation, bar->minimum, bar->maximum, bar->pageStep,
                                                 bar->sliderPosition);
    const bool vertical = bar->orientation == Qt::Vertical;
    switch (part) {
    case SC_ScrollBarGroove:
        return track;
    case SC_ScrollBarSlider:
        return handle;
    case SC_ScrollBarSubPage:
        if (handle.isEmpty())
            return {};
        return vertical ? QRect(track.topLeft(), QPoint(track.right(), handle.top() - 1))
                        : QRect(track.topLeft(), QPoint(handle.left() - 1, track.bottom()));
    case SC_ScrollBarAddPage:
        if (handle.isEmpty())
            return {};
        return vertical ? QRect(QPoint(track.left(), handle.bottom() + 1), track.bottomRight())
                        : QRect(QPoint(handle.right() + 1, track.top()), track.bottomRight());
    default:
        return {};
    }
}

QRect ThemedStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    // The text of a framed one-line field keeps the same distance from the
    // outline as in the multi-line fields.
    if (element == SE_LineEditContents)
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            rect.adjust(kFieldPadding - 2, 0, -(kFieldPadding - 2), 0);
    return rect;
}

QSize ThemedStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                    const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && !button->text.isEmpty())
            result.setWidth(std::max(result.width(), size.width() + 2 * kButtonPadding));
    } else if (type == CT_LineEdit) {
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            result += QSize(2 * (kFieldPadding - 2), 4);
    }
    return result;
}

void ThemedStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    // A plain menu button: its symbol alone, no menu arrow.
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        control == CC_ToolButton && tool && widget && widget->property(kPlainMenuButton).toBool()) {
        QStyleOptionToolButton plain = *tool;
        plain.features &= ~QStyleOptionToolButton::HasMenu;
        QProxyStyle::drawComplexControl(control, &plain, painter, widget);
        return;
    }
    if (control == CC_ComboBox) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        paintKeyboardFocus(painter, option);
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool dragged = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
    SlimScrollBar::paintHandle(*painter, subControlRect(control, option, SC_ScrollBarSlider, widget), bar->palette,
                               dragged || (bar->state & State_MouseOver));
}

QIcon ThemedStyle::standardIcon(StandardPixmap pixmap, const QStyleOption* option, const QWidget* widget) const
{
    if (pixmap == SP_ToolBarHorizontalExtensionButton || pixmap == SP_ToolBarVerticalExtensionButton)
        return QIcon(new MenuBarExtensionIcon(pixmap == SP_ToolBarVerticalExtensionButton));
    return QProxyStyle::standardIcon(pixmap, option, widget);
}
