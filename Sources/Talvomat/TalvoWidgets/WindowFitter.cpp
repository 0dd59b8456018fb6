#include "TalvoWidgets/WindowFitter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace {

// After showing, the frame is asked for at once, on every move and resize
// of the window and, since a window manager that keeps the client where it was
// asked to (static gravity, as Qt asks on X11) moves nothing when it frames
// it, every 100 ms for at most three seconds.
constexpr int kPollInterval = 100;
constexpr int kPolls = 30;

} // namespace

WindowFitter::WindowFitter(QWidget* window, const QSize& minimum)
    : QObject(window)
    , m_window(window)
    , m_fitting(minimum)
{
    window->setMinimumSize(minimum);
    window->installEventFilter(this);
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollInterval);
    connect(m_poll, &QTimer::timeout, this, [this] {
        checkFrame();
        if (++m_polls >= kPolls || m_fitting.isFramed())
            m_poll->stop();
    });
}

bool WindowFitter::knowsWorkArea()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect WindowFitter::usableArea(const QScreen* screen)
{
    return WindowFrame::usableArea(screen->availableGeometry(), screen->geometry(), knowsWorkArea());
}

QList<QRect> WindowFitter::areas()
{
    QList<QRect> result;
    // The primary first: a window that lands nowhere goes there.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        result << usableArea(primary);
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            result << usableArea(screen);
    return result;
}

QMargins WindowFitter::marginsOrGuess(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame != client)
        return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                frame.bottom() - client.bottom()};
    // Not framed yet: a title bar as tall as the style draws one.
    return {0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0};
}

bool WindowFitter::fitsPrimary(const QSize& size) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return !screen || WindowFrame::fits(size, marginsOrGuess(m_window), usableArea(screen));
}

void WindowFitter::centre(const QSize& size)
{
    if (m_window)
        apply(m_fitting.centre(size, marginsOrGuess(m_window), areas()));
}

void WindowFitter::centreOver(const QRect& over, const QSize& size)
{
    if (m_window)
        apply(m_fitting.centreOver(size, marginsOrGuess(m_window), over, areas()));
}

void WindowFitter::limit(const QWidget* over)
{
    const QScreen* screen = over ? over->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!m_window || !screen)
        return;
    const QSize size = m_fitting.limit(m_window->size(), marginsOrGuess(m_window), usableArea(screen));
    m_window->setMinimumSize(m_fitting.minimum());
    if (size != m_window->size())
        m_window->resize(size);
}

void WindowFitter::fit()
{
    if (!m_window)
        return;
    const Qt::WindowStates states = m_window->windowState();
    const bool enlarged = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // A shown maximized window is the window manager's to place.
    if (enlarged && m_window->isVisible())
        return;
    QRect client = enlarged ? m_window->normalGeometry() : m_window->geometry();
    if (!client.isValid())
        client = m_window->geometry();
    apply(m_fitting.fit(client, marginsOrGuess(m_window), areas()));
}

void WindowFitter::apply(const QRect& fitted)
{
    // A screen smaller than the usual minimum still gets the whole window.
    m_window->setMinimumSize(m_fitting.minimum());
    const Qt::WindowStates states = m_window->windowState();
    const bool enlarged = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (enlarged && m_window->isVisible())
        return;
    const QRect client = enlarged ? m_window->normalGeometry() : m_window->geometry();
    if (fitted == client)
        return;
    if (enlarged) { // its normal frame, the one un-maximizing brings back
        m_window->setWindowState(states & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        m_window->setGeometry(fitted);
        m_window->setWindowState(states);
    } else {
        m_window->setGeometry(fitted);
    }
}

void WindowFitter::checkFrame()
{
    if (!m_window || m_fitting.isFramed() || !m_window->isVisible())
        return;
    const QRect frame = m_window->frameGeometry();
    const QRect client = m_window->geometry();
    if (frame == client)
        return;
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    if (const auto placed = m_fitting.framed(margins, client, areas()))
        apply(*placed);
}

bool WindowFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            // Decorations Qt draws itself (Wayland) are known at once.
            checkFrame();
            if (!m_fitting.isFramed()) {
                m_polls = 0;
                m_poll->start();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            checkFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
