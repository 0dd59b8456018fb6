#pragma once

// Keeps a top-level window inside the available area of the screen it lands
// on (WindowFrame): when asked, and once more when the window manager first
// frames it after showing (the real title bar and borders replace the
// guess). Where the platform cannot tell the work area (Wayland) the window
// keeps a margin of the output free for panels. A screen smaller than the
// window's usual minimum lowers the minimum to what fits; the window's
// content scrolls then.

#include "TalvoWidgets/WindowFrame.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QTimer;
class QWidget;

class WindowFitter : public QObject {
    Q_OBJECT
public:
    /// `minimum` is the window's usual minimum size; the fitter sets the
    /// window's minimum from it.
    WindowFitter(QWidget* window, const QSize& minimum);

    /// Fits the window's frame (its normal one when maximized and not shown)
    /// now. A shown maximized or full-screen window is left to the window manager.
    void fit();
    /// Places a client of `size` in the middle of the primary screen's area, fitted.
    void centre(const QSize& size);
    /// Places a client of `size` in the middle of `over` (a window's frame
    /// or a screen's area), fitted to the screen it lands on.
    void centreOver(const QRect& over, const QSize& size);
    /// For a window placed by others (a dialog Qt centres over its parent):
    /// shrinks it, without moving it, to what fits the screen `over` is on
    /// (the primary without one), and lowers its minimum as fit() does. Once
    /// shown and framed it is moved in as far as its frame needs.
    void limit(const QWidget* over);
    /// Whether a client of `size` fits the primary screen's area with the frame.
    bool fitsPrimary(const QSize& size) const;

    /// The frame's margins around the window: the real ones once framed,
    /// else a title bar as tall as the style draws one.
    static QMargins marginsOrGuess(const QWidget* window);
    /// The area windows may use on `screen` (WindowFrame::usableArea).
    static QRect usableArea(const QScreen* screen);
    /// Whether this platform reports the work area (no on Wayland).
    static bool knowsWorkArea();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QList<QRect> areas();
    void apply(const QRect& client);
    /// Asks for the frame's margins once more (see WindowFrame::Fitting::framed).
    void checkFrame();

    QPointer<QWidget> m_window;
    WindowFrame::Fitting m_fitting;
    QTimer* m_poll = nullptr;
    int m_polls = 0;
};
