/*
 * Paints a session's state as a dot, with a halo where SessionText asks for one. setState() and
 * setPalette() store what they get and request a repaint when it matters; paintEvent() looks the
 * colour up afresh, so no derived colour can go stale.
 */
#include "TalvoWidgets/StatusDot.h"

#include "TalvoServices/ThemePalette.h"
#include "TalvoCore/Workspace/SessionText.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TranslucentBackground);
}

void StatusDot::setState(const TalvoCore::Workspace::SessionState& state)
{
    if (state == m_state)
        return;
    // A working session's activity changes with every tool; the dot shows
    // only the state's colour and halo.
    const bool looksTheSame = TalvoCore::Workspace::SessionText::colorHex(state, m_ui)
                                  == TalvoCore::Workspace::SessionText::colorHex(m_state, m_ui)
                              && TalvoCore::Workspace::SessionText::hasHalo(state)
                                     == TalvoCore::Workspace::SessionText::hasHalo(m_state);
    // Stored even when nothing is repainted: state() must return the newest state, and the next
    // call compares against it.
    m_state = state;
    if (!looksTheSame)
        update();
}

void StatusDot::setPalette(const TalvoCore::Themes::UIPalette& ui)
{
    if (ui == m_ui)
        return;
    m_ui = ui;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor color = ThemePalette::color(TalvoCore::Workspace::SessionText::colorHex(m_state, m_ui));
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (TalvoCore::Workspace::SessionText::hasHalo(m_state)) {
        QColor halo = color;
        halo.setAlphaF(0.25);
        painter.setBrush(halo);
        // Radius 7 fills the 14-pixel widget; the halo goes first so that the dot of radius 4 lies
        // over its middle.
        painter.drawEllipse(centre, 7.0, 7.0);
    }
    painter.setBrush(color);
    painter.drawEllipse(centre, 4.0, 4.0);
}
