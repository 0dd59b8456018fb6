// The first frame of a program as the screen shows it, timed from outside:
// the milliseconds from starting the program until one pixel of the screen
// changes (or shows a given colour), read from the X server every 0.3 ms.
// Nothing inside the program is asked, so the application and the bare
// window are timed alike, under a window manager as a user starts them.
// After the frame the program is ended and the pixel awaited back.
//
//   frame_probe X Y any|RRGGBB program [arguments…]
//
// Prints the milliseconds, or -1 when the pixel did not change in 20 s.

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

unsigned pixelAt(xcb_connection_t* connection, xcb_window_t root, int x, int y)
{
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x),
                                  static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    unsigned value = 0;
    if (reply != nullptr) {
        std::memcpy(&value, xcb_get_image_data(reply), sizeof value);
        std::free(reply);
    }
    return value & 0xFFFFFFu;
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("frame_probe X Y any|RRGGBB program [arguments…]\n", stderr);
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const bool anyChange = std::string(argv[3]) == "any";
    const unsigned wanted = anyChange ? 0 : static_cast<unsigned>(std::strtoul(argv[3], nullptr, 16));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("frame_probe: no X display\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const unsigned before = pixelAt(connection, root, x, y);

    pid_t child = 0;
    const double start = nowMs();
    if (posix_spawnp(&child, argv[4], nullptr, nullptr, argv + 4, environ) != 0) {
        std::perror("frame_probe");
        return 2;
    }
    double seen = -1;
    while (nowMs() - start < 20000) {
        const unsigned now = pixelAt(connection, root, x, y);
        if (anyChange ? now != before : now == wanted) {
            seen = nowMs() - start;
            break;
        }
        usleep(300);
    }
    std::printf("%.1f\n", seen);
    std::fflush(stdout);

    usleep(300000);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    for (int i = 0; i < 3000 && pixelAt(connection, root, x, y) != before; ++i)
        usleep(1000);
    xcb_disconnect(connection);
    return seen < 0 ? 1 : 0;
}
