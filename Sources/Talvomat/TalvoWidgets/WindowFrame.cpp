/*
 * Computes client rectangles from frame margins and screen areas, without touching a window
 * itself. The free functions are plain geometry, while Fitting remembers what was wanted, where it
 * was placed and with which margins. Its centring calls end in fit(), which picks a screen and
 * clamps to it; framed() may then redo the placement once, when the real margins differ from those
 * used before.
 */
#include "TalvoWidgets/WindowFrame.h"

#include <algorithm>

namespace WindowFrame {

QRect fitted(const QRect& client, const QMargins& margins, const QRect& available)
{
    // Clamping the client to the area less its margins keeps the whole frame inside. With a
    // 1000x800 area at 0,0 and a top margin of 30, a 900x700 client at 200,0 moves to 100,30. One
    // that is too large shrinks and starts at the top left.
    const QRect inner = available.marginsRemoved(margins);
    const int width = std::max(1, std::min(client.width(), inner.width()));
    const int height = std::max(1, std::min(client.height(), inner.height()));
    // Moved in only as far as needed: a window that fits keeps its place.
    const int x = std::max(inner.left(), std::min(client.x(), inner.left() + inner.width() - width));
    const int y = std::max(inner.top(), std::min(client.y(), inner.top() + inner.height() - height));
    return {x, y, width, height};
}

namespace {

/// A client of `size` whose frame is centred in `available`, whether it fits or not.
QRect centredUnfitted(const QSize& size, const QMargins& margins, const QRect& available)
{
    const QRect inner = available.marginsRemoved(margins);
    const QPoint corner(inner.left() + (inner.width() - size.width()) / 2,
                        inner.top() + (inner.height() - size.height()) / 2);
    return {corner, size};
}

} // namespace

QRect centred(const QSize& size, const QMargins& margins, const QRect& available)
{
    return fitted(centredUnfitted(size, margins, available), margins, available);
}

int landingScreen(const QRect& client, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return -1;
    const QPoint centre = client.center();
    for (int i = 0; i < areas.size(); ++i)
        if (areas[i].contains(centre))
            return i;
    // With the centre on no screen, the largest overlap wins; ties keep the earlier area, and no
    // overlap at all gives the first.
    int best = 0;
    long long bestOverlap = 0;
    for (int i = 0; i < areas.size(); ++i) {
        const QRect overlap = areas[i].intersected(client);
        const long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            best = i;
            bestOverlap = size;
        }
    }
    return best;
}

bool fits(const QSize& size, const QMargins& margins, const QRect& available)
{
    return size.width() + margins.left() + margins.right() <= available.width()
        && size.height() + margins.top() + margins.bottom() <= available.height();
}

QRect usableArea(const QRect& available, const QRect& output, bool workAreaKnown)
{
    // An available area that differs from the output already leaves something out, so it is used
    // as it is.
    if (workAreaKnown || available != output)
        return available;
    const int width = static_cast<int>(output.width() * kUnknownAreaShare);
    const int height = static_cast<int>(output.height() * kUnknownAreaShare);
    return {output.left() + (output.width() - width) / 2, output.top() + (output.height() - height) / 2, width, height};
}

Fitting::Fitting(const QSize& minimum)
    : m_minimum(minimum)
    , m_bounded(minimum)
{
}

QRect Fitting::fit(const QRect& wanted, const QMargins& margins, const QList<QRect>& areas)
{
    // Fitted again where it was put: what it wanted before still holds.
    if (!m_placed.isValid() || wanted != m_placed) {
        m_wanted = wanted;
        m_centredOver.reset();
    }
    m_margins = margins;
    const int landing = landingScreen(m_wanted, areas);
    m_placed = landing < 0 ? m_wanted : fitted(m_wanted, margins, areas[landing]);
    // The minimum must not exceed the placed size: 800x600 placed at 700x650 becomes 700x600.
    if (landing >= 0)
        m_bounded = m_minimum.boundedTo(m_placed.size());
    return m_placed;
}

QRect Fitting::centre(const QSize& size, const QMargins& margins, const QList<QRect>& areas)
{
    if (areas.isEmpty()) {
        m_placed = QRect();
        return fit(QRect(QPoint(), size), margins, areas);
    }
    return centreOver(size, margins, areas.front(), areas);
}

QRect Fitting::centreOver(const QSize& size, const QMargins& margins, const QRect& over, const QList<QRect>& areas)
{
    // Forgetting the last placement makes fit() take this as a new wish; the centring target is
    // stored afterwards because fit() clears it.
    m_placed = QRect();
    const QRect placed = fit(centredUnfitted(size, margins, over), margins, areas);
    m_centredOver = over;
    return placed;
}

QSize Fitting::limit(const QSize& size, const QMargins& margins, const QRect& available)
{
    // Only the size matters here. The stored placement stays untouched, so framed() can still work
    // from the window's actual position.
    const QSize limited = fitted(QRect(available.topLeft(), size), margins, available).size();
    m_bounded = m_minimum.boundedTo(limited);
    return limited;
}

std::optional<QRect> Fitting::framed(const QMargins& margins, const QRect& current, const QList<QRect>& areas)
{
    // Null margins do not use up the single correction.
    if (m_framed || margins.isNull())
        return std::nullopt;
    m_framed = true;
    if (margins == m_margins)
        return std::nullopt;
    // Centred with a guess at the frame: centred with the real one.
    QRect placed;
    if (current == m_placed && m_centredOver) {
        // A copy, since fit() resets the optional while the rectangle is still in use by
        // reference.
        const QRect over = *m_centredOver;
        placed = centreOver(m_wanted.size(), margins, over, areas);
    } else {
        // A window moved or resized since its placement is fitted from where it is now.
        placed = fit(current == m_placed ? m_wanted : current, margins, areas);
    }
    if (placed == current)
        return std::nullopt;
    return placed;
}

} // namespace WindowFrame
