/*
 * Paints three equal segments by hand and reports which one was clicked. Painting and hit testing
 * both take their geometry from segmentRect, so what is seen and what is clicked agree. A click
 * only emits a signal: the highlight moves when the owner answers with setMode, which also updates
 * the text for screen readers.
 */
#include "TalvoViews/Sidebar/SegmentedSwitch.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoWidgets/AccessibleFactory.h"
#include "TalvoViews/Sidebar/SidebarStyle.h"
#include "TalvoCore/Themes/BuiltinThemes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Left-to-right order of the segments: the index here is the one segmentRect takes. The loops and
// the division use a literal 3, so a new mode means changing those too.
constexpr SidebarState::Mode kModes[] = {SidebarState::Mode::Sessions, SidebarState::Mode::Files,
                                         SidebarState::Mode::Changes};

} // namespace

SegmentedSwitch::SegmentedSwitch(QWidget* parent)
    : QWidget(parent)
    , m_ui(TalvoCore::Themes::BuiltinThemes::all().front().ui)
{
    setFocusPolicy(Qt::NoFocus);
    // Painted, so Qt cannot tell what it is: a set of pages, the one shown
    // as its description.
    AccessibleFactory::setRole(this, QAccessible::PageTabList);
    setAccessibleName(QStringLiteral("Strona paska bocznego"));
    setAccessibleDescription(SidebarState::label(m_mode));
}

void SegmentedSwitch::setMode(SidebarState::Mode mode)
{
    m_mode = mode;
    if (const QString shown = SidebarState::label(mode); shown != accessibleDescription())
        setAccessibleDescription(shown);
    update();
}

void SegmentedSwitch::setColors(const TalvoCore::Themes::UIPalette& ui)
{
    m_ui = ui;
    update();
}

QSize SegmentedSwitch::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    // The last 4 covers the 2-pixel inset above and below in segmentRect, the 8 is room around the
    // text: a font height of 15 gives 27, with segments 23 high.
    return {180, QFontMetrics(font).height() + 8 + 4};
}

QRectF SegmentedSwitch::segmentRect(int index) const
{
    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Fractional on purpose of an even split: a width of 180 leaves 176 inside, about 58.67 for
    // each segment.
    const qreal width = inner.width() / 3;
    return {inner.left() + width * index, inner.top(), width, inner.height()};
}

std::optional<SidebarState::Mode> SegmentedSwitch::segmentAt(const QPoint& point) const
{
    // QRectF::contains counts the edges, so a point on a shared edge goes to the left segment. The
    // 2-pixel rim outside the segments gives nullopt.
    for (int i = 0; i < 3; ++i)
        if (segmentRect(i).contains(point))
            return kModes[i];
    return std::nullopt;
}

void SegmentedSwitch::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto mode = segmentAt(event->position().toPoint()))
        emit clicked(*mode);
}

void SegmentedSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, rect(), 8, ThemePalette::color(m_ui.background), ThemePalette::color(m_ui.line));
    for (int i = 0; i < 3; ++i) {
        const bool selected = kModes[i] == m_mode;
        const QRectF segment = segmentRect(i);
        if (selected) {
            QPainterPath back;
            back.addRoundedRect(segment, 6, 6);
            painter.fillPath(back, ThemePalette::color(m_ui.highlight));
        }
        QFont font = this->font();
        font.setPixelSize(12);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(ThemePalette::color(selected ? m_ui.text : m_ui.muted));
        painter.drawText(segment, Qt::AlignCenter, SidebarState::label(kModes[i]));
    }
}
