#pragma once

// Where a top-level window goes: its frame (the client rectangle with the
// decorations around it) within the available area of the screen it lands
// on. A saved frame may come from a larger screen, another scale or another
// platform; the default 1280 × 800 is larger than a small laptop's area at
// 150 %. Rectangles are in logical pixels, as Qt gives them.

#include <QList>
#include <QMargins>
#include <QRect>

namespace WindowFrame {

/// `client` moved, and shrunk where it must be, so that it with `margins`
/// around it lies within `available`; unchanged when it already does. An
/// area smaller than the margins leaves a client of at least 1 × 1.
QRect fitted(const QRect& client, const QMargins& margins, const QRect& available);
/// A client of `size` centred (with its frame) in `available`, then fitted.
QRect centred(const QSize& size, const QMargins& margins, const QRect& available);
/// Which of `areas` (the screens' available areas, the primary first) a
/// window at `client` lands on: the one holding its centre, else the one it
/// overlaps most, else the primary; -1 for no screens.
int landingScreen(const QRect& client, const QList<QRect>& areas);

} // namespace WindowFrame
