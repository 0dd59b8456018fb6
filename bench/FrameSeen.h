#pragma once

// The first frame of a start-up as the display has it, for the start-up
// benchmark and its bare window alike: a paint pass ends with its flush to
// the window, and the first delivery after it asks the X server for a round
// trip; when the answer is back, the server has taken in every request sent
// before it, the frame among them. Only the round trip: QGuiApplication::sync()
// would first run whatever the program had queued meanwhile and count it.

#include <QGuiApplication>

#include <cstdlib>

#ifdef BENCH_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace FrameSeen {

inline void roundTrip()
{
#ifdef BENCH_HAVE_XCB
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
#endif
}

} // namespace FrameSeen
