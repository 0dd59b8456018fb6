// The baseline of the start-up benchmark: a bare Qt Widgets program that
// shows one empty window and says so at its first paint, or, with
// BENCH_RESTORED_FRAME set (as the benchmark's own start-ups are timed then),
// once that frame has reached the X server. With BENCH_BARE_STAYS set it says
// nothing and stays, for a measurement that watches the screen from outside
// (first-frame.sh). With BENCH_BARE_TEXT set the window shows one line of text
// in the default font: what any window that shows text pays before its first
// frame (fontconfig, a font engine, shaping) that the empty one does not.

#include "FrameSeen.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void report()
{
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    ::_exit(0);
}

class Window : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_toFrame && !m_stays)
            report();
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return QWidget::event(event);
    }

public:
    bool m_toFrame = qEnvironmentVariableIsSet("BENCH_RESTORED_FRAME");
    bool m_painted = false;
    bool m_stays = qEnvironmentVariableIsSet("BENCH_BARE_STAYS");
};

// The first delivery after the paint pass, as the benchmark's own start-ups
// are measured; an event posted at the paint makes sure there is one.
class AfterPaint : public QObject {
public:
    explicit AfterPaint(Window& window) : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == &m_window && !m_posted) {
            m_posted = true;
            QCoreApplication::postEvent(&m_window, new QEvent(QEvent::User));
        } else if (m_window.m_painted && event->type() != QEvent::Paint) {
            FrameSeen::roundTrip();
            report();
        }
        return false;
    }

private:
    Window& m_window;
    bool m_posted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    AfterPaint afterPaint(window);
    if (window.m_toFrame && !window.m_stays)
        app.installEventFilter(&afterPaint);
    if (qEnvironmentVariableIsSet("BENCH_BARE_TEXT")) {
        auto* layout = new QVBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("Sesje Claude Code"), &window);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
