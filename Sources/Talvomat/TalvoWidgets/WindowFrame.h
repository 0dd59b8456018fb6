#pragma once

// Where a top-level window goes: its frame (the client rectangle with the
// decorations around it) within the available area of the screen it lands
// on. A saved frame may come from a larger screen, another scale or another
// platform; the default 1280 × 800 is larger than a small laptop's area at
// 150 %. Rectangles are in logical pixels, as Qt gives them. No widgets here:
// WindowFitter applies it to a window.

#include <QList>
#include <QMargins>
#include <QRect>

#include <optional>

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
/// Whether a client of `size` with `margins` around it fits in `available`.
bool fits(const QSize& size, const QMargins& margins, const QRect& available);

/// The share of a screen's width and height a window may take where the
/// work area is unknown.
inline constexpr double kUnknownAreaShare = 0.9;
/// The area windows may use on a screen showing `output`: `available` as the
/// platform reports it. Where the platform cannot know the work area
/// (Wayland reports the whole output as available, whatever panels the
/// compositor keeps), the output's centre, 90 % of it each way, so that a
/// panel at any edge leaves the window's edges (Claude's input box and
/// status line at the bottom) on screen.
QRect usableArea(const QRect& available, const QRect& output, bool workAreaKnown);

/// One window's fitting over its first showing. The frame's real margins are
/// known only once the window manager framed the window, after it was
/// placed with a guess: a guess too small leaves the frame off the screen,
/// one too large a gap. When the first real margins arrive, the window is
/// fitted again from what it wanted with them, so it may also grow back.
class Fitting {
public:
    /// `minimum` is the window's usual minimum size.
    explicit Fitting(const QSize& minimum);

    /// Where `wanted` goes with `margins` on the one of `areas` it lands on
    /// (`wanted` unchanged for no areas); remembered for framed(). A window
    /// fitted again where the last fit put it keeps what it wanted then.
    QRect fit(const QRect& wanted, const QMargins& margins, const QList<QRect>& areas);
    /// fit() for a client of `size` centred (with its frame) in the first of
    /// `areas` (the primary screen's); what it wanted is that size there,
    /// even where it had to shrink.
    QRect centre(const QSize& size, const QMargins& margins, const QList<QRect>& areas);
    /// fit() for a client of `size` centred (with its frame) on `over` (the
    /// window it was asked from, or a screen's area), on the screen it lands on.
    QRect centreOver(const QSize& size, const QMargins& margins, const QRect& over, const QList<QRect>& areas);
    /// `size` shrunk where it must be for the client with `margins` to fit
    /// in `available`, for a window whose place is left to others (a dialog
    /// over its parent); the minimum is bounded by it as by fit().
    QSize limit(const QSize& size, const QMargins& margins, const QRect& available);
    /// The window manager reports `margins` around the window, now at
    /// `current`: the client rectangle it should take when these are the
    /// first real margins and differ from those it was fitted with, else
    /// nullopt. Zero margins are no report (not framed yet). From the wanted
    /// rectangle when the window is still where fit() put it (centred again
    /// with the real frame when it was centred); from `current` when
    /// something else moved it since.
    std::optional<QRect> framed(const QMargins& margins, const QRect& current, const QList<QRect>& areas);
    /// Whether real margins have been reported.
    bool isFramed() const { return m_framed; }
    /// The usual minimum, bounded by the area of the last fit: a screen
    /// smaller than it still shows the whole window.
    QSize minimum() const { return m_bounded; }

private:
    QSize m_minimum;
    QSize m_bounded;
    QRect m_wanted;
    QRect m_placed;
    QMargins m_margins;
    /// What the window was last centred over, until it is fitted elsewhere.
    std::optional<QRect> m_centredOver;
    bool m_framed = false;
};

} // namespace WindowFrame
