/* The first search of a run as a user meets it, timed from outside: the
 * application is started, "Szukaj w rozmowach…" is asked for with its key a
 * given time after the first frame, the word is typed letter by letter, all
 * through the display server (XTest), and what the screen shows is read back
 * (XGetImage). Nothing inside the application is asked.
 *
 *     search-probe DELAY WORD ROOT program [arguments…]
 *
 * First one `rg -F -i -c WORD ROOT` pass is timed (the baseline, its output
 * thrown away). Then the program is started, and its first frame is the first
 * change of the screen's middle pixel. DELAY seconds later the probe sends
 * Ctrl+Alt+Shift+F, finds the window titled "Szukaj w rozmowach" and, once it
 * has the keyboard focus and its title row stood still for 150 ms (or after
 * 3 s), types the word's letters with KEY_GAP ms (80) between them. It then
 * watches the list's first row (its left part: the title, the snippet and
 * the folder as they begin) and the header until neither changed for
 * STABLE ms (2000; the header's spinner moves while the index is refreshed,
 * so this is after the refresh), and the picture then shown is the answer:
 *
 *   - first hit: from the last letter sent until the first row first showed
 *     the answer's picture (a row the later hits push down is not it);
 *   - window: from the key sent until the title row first showed its final
 *     picture (the window's first paint).
 *
 * Prints one line: "rg <ms> frame <ms> window <ms> hit <ms> ratio <hit/rg>"
 * (-1 for what was not seen), then ends the program (SIGTERM) and waits for
 * it. PROBE_DUMP=<file.ppm> writes the window as last seen, with the
 * watched strips framed, to check where they lie; PROBE_TRACE=1 prints to
 * standard error when each key was sent and each strip changed (the
 * monotonic clock in ms), to lay beside the application's own times.
 *
 * Built by bench/first-search.sh: cc -O2 search-probe.c -lX11 -lXtst
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static Display* display;
static Window root;

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6)};
    nanosleep(&t, NULL);
}

/* Waits until the display server tells of a change on the root window (a
 * window managed, mapped or renamed) or `ms` pass. Asking the server for its
 * client list every half millisecond instead kept it busy answering the
 * probe: on a busy machine the window it waited for came later for that. */
static void wait_for_root_change(double ms)
{
    if (!XPending(display)) {
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, (int)ms);
    }
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

static double env_number(const char* name, double fallback)
{
    const char* value = getenv(name);
    return value && *value ? atof(value) : fallback;
}

/* FNV-1a of a rectangle of the screen; 0 when it cannot be read. */
static uint64_t picture(int x, int y, int w, int h)
{
    XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    uint64_t hash = 1469598103934665603ull;
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            unsigned long pixel = image->bits_per_pixel == 32
                ? ((const uint32_t*)(image->data + (size_t)row * (size_t)image->bytes_per_line))[column]
                : XGetPixel(image, column, row);
            hash = (hash ^ (pixel & 0xffffffu)) * 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hash ? hash : 1;
}

static unsigned pixel_at(int x, int y)
{
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned value = (unsigned)XGetPixel(image, 0, 0) & 0xffffffu;
    XDestroyImage(image);
    return value;
}

static void keys(const KeySym* symbols, int count)
{
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbols[i]), True, CurrentTime);
    for (int i = count - 1; i >= 0; --i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbols[i]), False, CurrentTime);
    XFlush(display);
}

static Window property_window(Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    Window found = None;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success && data && count == 1)
        found = *(Window*)data;
    if (data)
        XFree(data);
    return found;
}

/* The managed window whose title is `title`, from the window manager's list. */
static Window window_titled(const char* title)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    Window found = None;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) != Success || !data)
        return None;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    for (unsigned long i = 0; i < count && found == None; ++i) {
        const Window window = ((Window*)data)[i];
        unsigned char* name = NULL;
        unsigned long length;
        if (XGetWindowProperty(display, window, net_name, 0, 256, False, utf8, &type, &format, &length, &after,
                               &name) == Success && name) {
            if (strcmp((const char*)name, title) == 0)
                found = window;
            XFree(name);
        }
    }
    XFree(data);
    return found;
}

struct geometry {
    int x, y, w, h;
};

static int window_geometry(Window window, struct geometry* out)
{
    XWindowAttributes attributes;
    Window child;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &out->x, &out->y, &child))
        return 0;
    out->w = attributes.width;
    out->h = attributes.height;
    return 1;
}

/* The watched strips, in the window's coordinates: the title row's left part
 * (the window's own title, painted once), the header's right part (the
 * count or the spinner) and the list's first row. */
static struct geometry title_strip(const struct geometry* g)
{
    return (struct geometry){g->x + 16, g->y + 14, 220, 24};
}

static struct geometry status_strip(const struct geometry* g)
{
    return (struct geometry){g->x + g->w - 216, g->y + 14, 200, 24};
}

/* The row's left part only: its right edge moves when a scroll bar comes
 * with more hits, which is not another first hit. */
static struct geometry row_strip(const struct geometry* g)
{
    return (struct geometry){g->x + 18, g->y + 86, 300, 52};
}

static uint64_t strip(struct geometry s)
{
    return picture(s.x, s.y, s.w, s.h);
}

struct seen {
    double at;
    uint64_t hash;
};

struct timeline {
    struct seen* items;
    size_t count, size;
};

static int tracing;

static void note(struct timeline* line, double at, uint64_t hash)
{
    if (line->count && line->items[line->count - 1].hash == hash)
        return;
    if (tracing)
        fprintf(stderr, "TRACE %.3f changed %p %016llx\n", at, (void*)line, (unsigned long long)hash);
    if (line->count == line->size) {
        line->size = line->size ? 2 * line->size : 256;
        line->items = realloc(line->items, line->size * sizeof *line->items);
    }
    line->items[line->count++] = (struct seen){at, hash};
}

/* When the line first showed `hash` at or after `from`: a picture shown
 * since before `from` counts from `from`. -1 when never. */
static double first_showing(const struct timeline* line, uint64_t hash, double from)
{
    for (size_t i = 0; i < line->count; ++i) {
        const double until = i + 1 < line->count ? line->items[i + 1].at : 1e300;
        if (line->items[i].hash == hash && until > from)
            return line->items[i].at > from ? line->items[i].at : from;
    }
    return -1;
}

static void dump(const char* path, const struct geometry* g)
{
    XImage* image = XGetImage(display, root, g->x, g->y, (unsigned)g->w, (unsigned)g->h, AllPlanes, ZPixmap);
    FILE* file = image ? fopen(path, "wb") : NULL;
    if (!file) {
        if (image)
            XDestroyImage(image);
        return;
    }
    const struct geometry strips[] = {title_strip(g), status_strip(g), row_strip(g)};
    fprintf(file, "P6\n%d %d\n255\n", g->w, g->h);
    for (int y = 0; y < g->h; ++y)
        for (int x = 0; x < g->w; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            for (int s = 0; s < 3; ++s) {
                const int left = strips[s].x - g->x, top = strips[s].y - g->y;
                const int inside_x = x >= left - 1 && x <= left + strips[s].w;
                const int inside_y = y >= top - 1 && y <= top + strips[s].h;
                if (inside_x && inside_y
                    && (x == left - 1 || x == left + strips[s].w || y == top - 1 || y == top + strips[s].h))
                    pixel = 0xff0000;
            }
            const unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                                          (unsigned char)pixel};
            fwrite(rgb, 1, 3, file);
        }
    fclose(file);
    XDestroyImage(image);
}

static double run_ripgrep(const char* word, const char* folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* arguments[] = {"rg", "-F", "-i", "-c", (char*)word, (char*)folder, NULL};
    const double start = now_ms();
    pid_t child;
    if (posix_spawnp(&child, "rg", &actions, NULL, arguments, environ) != 0)
        return -1;
    int status;
    waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return now_ms() - start;
}

static void end_program(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 3000; ++i) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child)
            return;
        sleep_ms(10);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fputs("search-probe DELAY WORD ROOT program [arguments…]\n", stderr);
        return 2;
    }
    const double delay = atof(argv[1]) * 1e3;
    const char* word = argv[2];
    const double gap = env_number("KEY_GAP", 80);
    tracing = getenv("PROBE_TRACE") != NULL;
    const double stable = env_number("STABLE", 2000);
    display = XOpenDisplay(NULL);
    if (!display) {
        fputs("search-probe: no X display\n", stderr);
        return 2;
    }
    root = DefaultRootWindow(display);
    const int middle_x = DisplayWidth(display, DefaultScreen(display)) / 2;
    const int middle_y = DisplayHeight(display, DefaultScreen(display)) / 2;

    const double rg = run_ripgrep(word, argv[3]);

    const unsigned before = pixel_at(middle_x, middle_y);
    pid_t child;
    const double started = now_ms();
    if (posix_spawnp(&child, argv[4], NULL, NULL, argv + 4, environ) != 0) {
        perror("search-probe");
        return 2;
    }
    double frame = -1;
    while (now_ms() - started < 30000) {
        if (pixel_at(middle_x, middle_y) != before) {
            frame = now_ms();
            break;
        }
        sleep_ms(0.3);
    }
    if (frame < 0) {
        fputs("search-probe: no first frame\n", stderr);
        end_program(child);
        return 1;
    }
    while (now_ms() < frame + delay)
        sleep_ms(1);

    XSelectInput(display, root, PropertyChangeMask | SubstructureNotifyMask);
    const KeySym shortcut[] = {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_f};
    const double asked = now_ms();
    if (tracing)
        fprintf(stderr, "TRACE %.3f asked\n", asked);
    keys(shortcut, 4);

    struct timeline title = {0}, status = {0}, row = {0};
    struct geometry window = {0};
    Window dialog = None;
    int result = 0;
    while (now_ms() - asked < 30000) {
        dialog = window_titled("Szukaj w rozmowach");
        if (dialog != None && window_geometry(dialog, &window))
            break;
        dialog = None;
        wait_for_root_change(2);
    }
    XSelectInput(display, root, NoEventMask);
    if (dialog == None) {
        fputs("search-probe: the search window did not open\n", stderr);
        end_program(child);
        return 1;
    }
    /* Typing starts once the window has the focus and its title row stood
     * still for a moment: a user looks before typing. */
    double still_since = now_ms();
    const double found = still_since;
    for (;;) {
        window_geometry(dialog, &window);
        const double t = now_ms();
        const size_t count = title.count;
        note(&title, t, strip(title_strip(&window)));
        if (title.count != count)
            still_since = t;
        const int focused = property_window(root, "_NET_ACTIVE_WINDOW") == dialog;
        if ((focused && t - still_since >= 150) || t - found > 3000)
            break;
        sleep_ms(2);
    }

    double last = 0;
    const size_t letters = strlen(word);
    for (size_t i = 0; i < letters; ++i) {
        const char letter[2] = {word[i], 0};
        const KeySym symbol = XStringToKeysym(letter);
        const double sent = now_ms();
        if (i + 1 == letters)
            last = sent;
        if (tracing)
            fprintf(stderr, "TRACE %.3f key %c\n", sent, word[i]);
        keys(&symbol, 1);
        while (i + 1 < letters && now_ms() < sent + gap) {
            const double t = now_ms();
            note(&title, t, strip(title_strip(&window)));
            note(&row, t, strip(row_strip(&window)));
            sleep_ms(2);
        }
    }
    double changed = now_ms();
    while (now_ms() - last < 60000) {
        const double t = now_ms();
        const size_t counts = status.count + row.count;
        note(&title, t, strip(title_strip(&window)));
        note(&status, t, strip(status_strip(&window)));
        note(&row, t, strip(row_strip(&window)));
        if (status.count + row.count != counts)
            changed = t;
        else if (t - changed >= stable)
            break;
        sleep_ms(2);
    }
    const double opened = title.count ? first_showing(&title, title.items[title.count - 1].hash, asked) : -1;
    const double hit = row.count ? first_showing(&row, row.items[row.count - 1].hash, last) : -1;
    if (getenv("PROBE_DUMP"))
        dump(getenv("PROBE_DUMP"), &window);
    printf("rg %.1f frame %.1f window %.1f hit %.1f ratio %.3f\n", rg, frame - started,
           opened < 0 ? -1 : opened - asked, hit < 0 ? -1 : hit - last, hit < 0 ? -1 : (hit - last) / rg);
    fflush(stdout);
    if (hit < 0 || opened < 0)
        result = 1;
    end_program(child);
    for (int i = 0; i < 3000 && pixel_at(middle_x, middle_y) != before; ++i)
        sleep_ms(1);
    XCloseDisplay(display);
    return result;
}
