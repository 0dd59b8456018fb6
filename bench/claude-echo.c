/* A key's echo as the user sees it: from the key sent to the X server (XTest)
 * until the typed character's pixels are on the screen, read back from the
 * screen with XGetImage.
 *
 *     claude-echo [keys = 60]
 *     ECHO_CONTROL=<folder> claude-echo <keys per round> <rounds>
 *
 * Types into whatever has the keyboard focus: in the benchmark, a Claude Code
 * prompt whose answer streams above it. It first learns where the typed
 * letter shows: it types "x", "o", "x", "o", "x", each looked at three
 * times over 0.6 s and taken away with Backspace, and keeps the pixels that
 * stay still while a letter is shown, are the same in every turn of the same
 * letter and differ between the two letters: the letter's own (a hint that
 * any key hides and the cursor moving on look the same for both letters;
 * streamed text that scrolls past does not keep that up). Their bounding box
 * (around their middle), as it looks with the "x", is what each key is
 * measured against: the echo is the time until the box holds exactly that
 * picture (a frame half drawn or a line scrolled past does not count);
 * Backspace takes the letter away before the next key. A key whose echo does
 * not show within three seconds counts as missed and the place is learnt
 * again.
 *
 * Prints one line per key ("echo <ms> sent <when>", the monotonic clock in
 * ms) and a summary line:
 * "keys N missed M median X p95 Y max Z ms". Exits 1 when it cannot find the
 * echo at all.
 *
 * With ECHO_CONTROL and rounds (bench/terminal-echo-outside.sh): rounds of
 * keys with the other panes quiet and flooding in turns, the load switched
 * through the folder's FIFOs (see compare_rounds()).
 *
 * Built by bench/claude-sessions.sh: cc -O2 claude-echo.c -lX11 -lXtst
 */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ms-clock.h"

/* How long a key's echo may take before it counts as missed, and how long
 * the learning waits for one: a machine busy with other builds and twenty
 * Claude Code processes can take most of a second. */
static const double kLimit = 3000;
static const double kSettle = 1200;

static Display* display;
static Window root;
static int width, height;

/* The pixels of a rectangle of the screen, 32 bits each, in a buffer the
 * caller frees. */
static unsigned* grab(int x, int y, int w, int h)
{
    XImage* image = XGetImage(display, root, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!image)
        return NULL;
    unsigned* pixels = malloc((size_t)w * (size_t)h * sizeof *pixels);
    for (int row = 0; row < h; ++row) {
        if (image->bits_per_pixel == 32) {
            const unsigned* line = (const unsigned*)(image->data + (size_t)row * (size_t)image->bytes_per_line);
            for (int column = 0; column < w; ++column)
                pixels[row * w + column] = line[column] & 0xffffffu;
        } else {
            for (int column = 0; column < w; ++column)
                pixels[row * w + column] = (unsigned)XGetPixel(image, column, row) & 0xffffffu;
        }
    }
    XDestroyImage(image);
    return pixels;
}

static void key(KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

struct box {
    int x, y, w, h;
    unsigned* typed; /* the box with an "x" typed */
};

static int same(const unsigned* a, const unsigned* b, int count)
{
    return memcmp(a, b, (size_t)count * sizeof *a) == 0;
}

/* Waits up to `limit` ms for the box to show the typed letter (`shown`) or
 * anything else; the time it took from `start`, or -1. */
static double wait_for(const struct box* box, int shown, double start, double limit)
{
    for (;;) {
        unsigned* pixels = grab(box->x, box->y, box->w, box->h);
        const double t = now_ms();
        const int match = pixels && same(pixels, box->typed, box->w * box->h) == shown;
        free(pixels);
        if (match)
            return t - start;
        if (t - start > limit)
            return -1;
        sleep_ms(0.25);
    }
}

/* ECHO_DUMP=<folder>: the three screens the learning compared, as PPM files,
 * for finding out why it found nothing. */
static void dump(const char* name, const unsigned* pixels)
{
    const char* folder = getenv("ECHO_DUMP");
    if (!folder || !pixels)
        return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.ppm", folder, name);
    FILE* file = fopen(path, "wb");
    if (!file)
        return;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int i = 0; i < width * height; ++i) {
        const unsigned char rgb[3] = {(unsigned char)(pixels[i] >> 16), (unsigned char)(pixels[i] >> 8),
                                      (unsigned char)pixels[i]};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

static int by_int(const void* a, const void* b)
{
    return *(const int*)a - *(const int*)b;
}

static int learn(struct box* box)
{
    /* Five turns, "x" and "o" by turns, each typed, looked at three times
     * and taken away again: a pixel of the letter stays still within a turn
     * and is the same in every turn of the same letter; streamed text that
     * scrolls past does not keep that up for ten seconds. */
    enum { kTurns = 5, kLooks = 3 };
    const int count = width * height;
    unsigned char* noisy = calloc((size_t)count, 1);
    unsigned* seen[kTurns];
    for (int turn = 0; turn < kTurns; ++turn) {
        key(turn % 2 ? XK_o : XK_x);
        sleep_ms(kSettle);
        seen[turn] = grab(0, 0, width, height);
        for (int look = 1; look < kLooks; ++look) {
            sleep_ms(300);
            unsigned* later = grab(0, 0, width, height);
            for (int i = 0; i < count; ++i)
                noisy[i] |= later[i] != seen[turn][i];
            free(later);
        }
        key(XK_BackSpace);
        sleep_ms(kSettle);
    }
    dump("x", seen[0]);
    dump("o", seen[1]);
    dump("x-again", seen[2]);
    int* xs = malloc((size_t)count * sizeof *xs);
    int* ys = malloc((size_t)count * sizeof *ys);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        int letter = !noisy[i] && seen[0][i] != seen[1][i];
        for (int turn = 2; turn < kTurns && letter; ++turn)
            letter = seen[turn][i] == seen[turn % 2][i];
        if (letter) {
            xs[found] = i % width;
            ys[found++] = i / width;
        }
    }
    free(noisy);
    unsigned* again = seen[kTurns - 1];
    for (int turn = 0; turn < kTurns - 1; ++turn)
        free(seen[turn]);
    /* Around the middle of what is left, leaving out a far pixel that
     * happened to do the same. */
    int left = width, top = height, right = -1, bottom = -1;
    if (found > 0) {
        int* sorted = malloc((size_t)found * sizeof *sorted);
        memcpy(sorted, xs, (size_t)found * sizeof *sorted);
        qsort(sorted, (size_t)found, sizeof *sorted, by_int);
        const int middle_x = sorted[found / 2];
        memcpy(sorted, ys, (size_t)found * sizeof *sorted);
        qsort(sorted, (size_t)found, sizeof *sorted, by_int);
        const int middle_y = sorted[found / 2];
        free(sorted);
        for (int i = 0; i < found; ++i)
            if (abs(xs[i] - middle_x) <= 24 && abs(ys[i] - middle_y) <= 24) {
                left = xs[i] < left ? xs[i] : left;
                right = xs[i] > right ? xs[i] : right;
                top = ys[i] < top ? ys[i] : top;
                bottom = ys[i] > bottom ? ys[i] : bottom;
            }
    }
    free(xs);
    free(ys);
    if (right < 0) {
        free(again);
        return 0;
    }
    box->x = left;
    box->y = top;
    box->w = right - left + 1;
    box->h = bottom - top + 1;
    free(box->typed);
    box->typed = malloc((size_t)box->w * (size_t)box->h * sizeof *box->typed);
    for (int row = 0; row < box->h; ++row)
        memcpy(box->typed + row * box->w, again + (top + row) * width + left, (size_t)box->w * sizeof *again);
    free(again);
    fprintf(stderr, "echo box %dx%d+%d+%d (%d pixels)\n", box->w, box->h, box->x, box->y, found);
    /* The letter gone again, and back with the next "x". */
    if (wait_for(box, 0, now_ms(), kLimit) < 0)
        return 0;
    key(XK_x);
    const int shows = wait_for(box, 1, now_ms(), kLimit) >= 0;
    key(XK_BackSpace);
    return shows && wait_for(box, 0, now_ms(), kLimit) >= 0;
}

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Types `keys` keys (a typist's pauses between them, the letter taken away
 * after each), adding the echo times to `times` (`*measured` of them so
 * far). Prints "echo [<label> ]<ms> sent <when>" per key. Returns 0 once too many keys
 * were missed or the place could not be learnt again. */
static int type_keys(struct box* box, int keys, const char* label, double* times, int* measured, int* missed)
{
    for (int i = 0; i < keys; ++i) {
        /* A pause as between a person's keys, and the letter gone. */
        sleep_ms(150 + rand() % 200);
        if (wait_for(box, 0, now_ms(), kLimit) < 0) {
            ++*missed;
            if (*missed > keys / 4 || !learn(box))
                return 0;
            continue;
        }
        const double start = now_ms();
        key(XK_x);
        const double took = wait_for(box, 1, start, kLimit);
        if (took < 0) {
            ++*missed;
            fprintf(stderr, "key %d: no echo within %.0f ms\n", i, kLimit);
            key(XK_BackSpace);
            if (*missed > keys / 4 || !learn(box))
                return 0;
            continue;
        }
        times[(*measured)++] = took;
        printf("echo %s%s%.2f sent %.3f\n", label, *label ? " " : "", took, start);
        key(XK_BackSpace);
        wait_for(box, 0, now_ms(), kLimit);
    }
    return 1;
}

/* Median, 95th percentile and maximum of `count` times (sorted here). */
struct spread {
    double median, p95, max;
};

static struct spread spread_of(double* times, int count)
{
    struct spread result = {0, 0, 0};
    if (count == 0)
        return result;
    qsort(times, (size_t)count, sizeof *times, by_value);
    result.median = count % 2 ? times[count / 2] : (times[count / 2 - 1] + times[count / 2]) / 2;
    int p95 = (int)(0.95 * count + 0.999999) - 1;
    result.p95 = times[p95 < 0 ? 0 : p95];
    result.max = times[count - 1];
    return result;
}

/* ECHO_CONTROL=<folder>: the load is switched through the FIFOs `ctl` (a
 * line "quiet", "flood" or "end" written) and `ack` (a line read back once
 * it holds). */
static FILE* control_out;
static FILE* control_in;

static int switch_load(const char* command)
{
    char line[64];
    fprintf(control_out, "%s\n", command);
    fflush(control_out);
    return fgets(line, sizeof line, control_in) != NULL;
}

/* Rounds of `keys` keys, quiet and flooding in turns (quiet first), learnt
 * with the floods quiet. Prints each key, each round's medians, and over all
 * rounds each kind's figures, the ratio and difference of the medians and
 * the keys over ECHO_OVER ms (default 50). */
static int compare_rounds(struct box* box, int keys, int rounds)
{
    const char* folder = getenv("ECHO_CONTROL");
    char path[4096];
    snprintf(path, sizeof path, "%s/ack", folder);
    control_in = fopen(path, "r");
    snprintf(path, sizeof path, "%s/ctl", folder);
    control_out = fopen(path, "w");
    if (!control_in || !control_out) {
        fprintf(stderr, "no FIFOs ctl and ack in %s\n", folder);
        return 1;
    }
    char line[64];
    if (!fgets(line, sizeof line, control_in) || !switch_load("quiet")) {
        fprintf(stderr, "the program under test does not answer\n");
        return 1;
    }
    int learnt = 0;
    for (int attempt = 0; attempt < 3 && !learnt; ++attempt)
        learnt = learn(box);
    if (!learnt) {
        fprintf(stderr, "the typed letter shows nowhere on the screen that stays still otherwise\n");
        return 1;
    }
    const char* over_text = getenv("ECHO_OVER");
    const double over = over_text ? atof(over_text) : 50;
    const char* kinds[2] = {"quiet", "flood"};
    double* all[2];
    double* round_times = malloc((size_t)keys * sizeof *round_times);
    int counts[2] = {0, 0}, missed[2] = {0, 0}, over_limit[2] = {0, 0};
    for (int kind = 0; kind < 2; ++kind)
        all[kind] = malloc((size_t)(keys * rounds) * sizeof *all[kind]);
    srand(53);
    int ok = 1;
    for (int round = 0; round < rounds && ok; ++round) {
        double medians[2] = {0, 0};
        for (int kind = 0; kind < 2 && ok; ++kind) {
            if (!switch_load(kinds[kind])) {
                ok = 0;
                break;
            }
            int measured = 0;
            ok = type_keys(box, keys, kinds[kind], round_times, &measured, &missed[kind]);
            for (int i = 0; i < measured; ++i) {
                all[kind][counts[kind]++] = round_times[i];
                over_limit[kind] += round_times[i] > over;
            }
            medians[kind] = spread_of(round_times, measured).median;
        }
        printf("round %d quiet median %.2f flood median %.2f ratio %.2f\n", round + 1, medians[0], medians[1],
               medians[0] > 0 ? medians[1] / medians[0] : 0);
        fflush(stdout);
    }
    switch_load("end");
    struct spread figures[2];
    for (int kind = 0; kind < 2; ++kind) {
        figures[kind] = spread_of(all[kind], counts[kind]);
        printf("%s keys %d missed %d median %.2f p95 %.2f max %.2f ms, over %.0f ms: %d\n", kinds[kind], counts[kind],
               missed[kind], figures[kind].median, figures[kind].p95, figures[kind].max, over, over_limit[kind]);
        free(all[kind]);
    }
    printf("flood against quiet: median ratio %.2f, difference %.2f ms\n",
           figures[0].median > 0 ? figures[1].median / figures[0].median : 0, figures[1].median - figures[0].median);
    free(round_times);
    fclose(control_in);
    fclose(control_out);
    return ok && counts[0] > 0 && counts[1] > 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    const int keys = argc > 1 ? atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? atoi(argv[2]) : 0;
    display = XOpenDisplay(NULL);
    int event, error, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "no display with the XTest extension\n");
        return 1;
    }
    root = DefaultRootWindow(display);
    width = DisplayWidth(display, DefaultScreen(display));
    height = DisplayHeight(display, DefaultScreen(display));
    struct box box = {0, 0, 0, 0, NULL};
    if (rounds > 0 && getenv("ECHO_CONTROL")) {
        const int result = compare_rounds(&box, keys > 0 ? keys : 1, rounds);
        free(box.typed);
        XCloseDisplay(display);
        return result;
    }
    int learnt = 0;
    for (int attempt = 0; attempt < 3 && !learnt; ++attempt)
        learnt = learn(&box);
    if (!learnt) {
        fprintf(stderr, "the typed letter shows nowhere on the screen that stays still otherwise\n");
        return 1;
    }
    double* times = malloc((size_t)(keys > 0 ? keys : 1) * sizeof *times);
    int measured = 0, missed = 0;
    srand(53);
    type_keys(&box, keys, "", times, &measured, &missed);
    if (measured == 0) {
        fprintf(stderr, "no key's echo was seen\n");
        return 1;
    }
    const struct spread figures = spread_of(times, measured);
    printf("keys %d missed %d median %.2f p95 %.2f max %.2f ms\n", measured, missed, figures.median, figures.p95,
           figures.max);
    free(times);
    free(box.typed);
    XCloseDisplay(display);
    return 0;
}
