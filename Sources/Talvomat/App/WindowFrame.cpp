/*
 * Places window rectangles on screens by pure arithmetic, without touching a window. fitted()
 * clamps size and then position to the area left inside the margins, centred() works out a middle
 * position and hands it to fitted(), and landingScreen() picks the screen.
 */
#include "TalvomatApp/WindowFrame.h"

#include <algorithm>

namespace WindowFrame {

QRect fitted(const QRect& client, const QMargins& margins, const QRect& available)
{
    const QRect inner = available.marginsRemoved(margins);
    const int width = std::max(1, std::min(client.width(), inner.width()));
    const int height = std::max(1, std::min(client.height(), inner.height()));
    // Moved in only as far as needed: a window that fits keeps its place.
    const int x = std::max(inner.left(), std::min(client.x(), inner.left() + inner.width() - width));
    // With an inner area from 0 to 800, a client at 700 with height 200 moves to 600. The outer
    // max() lets the top edge win when the client cannot fit.
    const int y = std::max(inner.top(), std::min(client.y(), inner.top() + inner.height() - height));
    return {x, y, width, height};
}

QRect centred(const QSize& size, const QMargins& margins, const QRect& available)
{
    const QRect inner = available.marginsRemoved(margins);
    const QPoint corner(inner.left() + (inner.width() - size.width()) / 2,
                        inner.top() + (inner.height() - size.height()) / 2);
    // A size larger than the area gives a corner outside it, which fitted() shrinks and moves
    // back.
    return fitted(QRect(corner, size), margins, available);
}

int landingScreen(const QRect& client, const QList<QRect>& areas)
{
    if (areas.isEmpty())
        return -1;
    const QPoint centre = client.center();
    for (int i = 0; i < areas.size(); ++i)
        if (areas[i].contains(centre))
            return i;
    int best = 0;
    long long bestOverlap = 0;
    for (int i = 0; i < areas.size(); ++i) {
        const QRect overlap = areas[i].intersected(client);
        const long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        // Strictly greater, so a tie keeps the earlier screen and no overlap at all leaves index
        // 0.
        if (size > bestOverlap) {
            best = i;
            bestOverlap = size;
        }
    }
    return best;
}

} // namespace WindowFrame
