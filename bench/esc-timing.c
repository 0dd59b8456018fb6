/* Esc before Claude's first word, timed on the screen: sends Escape (XTest)
 * to whatever has the keyboard focus, a Claude session at work in Talvomat's
 * window, and watches two parts of that window: its pane (right of `split`),
 * where Claude Code puts the prompt back into its input box, and its sidebar
 * (left of it), where the session's row leaves "Pracuje…". It first looks at
 * both for a second and keeps the pixels that stay still (a spinner turning
 * is left out), then reports when the first of those changed in each part.
 *
 *     esc-timing X Y W H SPLIT
 *
 * X, Y, W, H: the window's area on the root window; SPLIT: the sidebar's
 * width in it. Prints "screen <ms> row <ms> gap <ms>" (from the key; gap =
 * row − screen), or "missed" when either did not change within 5 s.
 *
 * Built by bench/esc-first-word.sh: cc -O2 esc-timing.c -lX11 -lXtst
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

static Display* display;
static Window root;

struct part {
    int x, y, w, h;
    unsigned* reference; /* the first look */
    unsigned char* still; /* 1 where every look saw the reference */
};

static unsigned* grab(const struct part* p)
{
    XImage* image = XGetImage(display, root, p->x, p->y, (unsigned)p->w, (unsigned)p->h, AllPlanes, ZPixmap);
    if (!image)
        return NULL;
    unsigned* pixels = malloc(sizeof(unsigned) * (size_t)p->w * (size_t)p->h);
    for (int y = 0; y < p->h; ++y) {
        if (image->bits_per_pixel == 32) { /* a row at once: XGetPixel per pixel takes most of a look */
            memcpy(pixels + (size_t)y * (size_t)p->w, image->data + (size_t)y * (size_t)image->bytes_per_line,
                   sizeof(unsigned) * (size_t)p->w);
            continue;
        }
        for (int x = 0; x < p->w; ++x)
            pixels[y * p->w + x] = (unsigned)XGetPixel(image, x, y);
    }
    XDestroyImage(image);
    return pixels;
}

/* Whether a still pixel of `p` differs from its reference now. */
static int changed(const struct part* p)
{
    unsigned* now = grab(p);
    int differs = 0;
    for (int i = 0; now && i < p->w * p->h && !differs; ++i)
        differs = p->still[i] && now[i] != p->reference[i];
    free(now);
    return differs;
}

int main(int argc, char** argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: esc-timing X Y W H SPLIT\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]), w = atoi(argv[3]), h = atoi(argv[4]), split = atoi(argv[5]);
    display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    root = DefaultRootWindow(display);
    struct part parts[2] = {{x + split, y, w - split, h, NULL, NULL}, {x, y, split, h, NULL, NULL}};
    for (int k = 0; k < 2; ++k) {
        struct part* p = &parts[k];
        p->reference = grab(p);
        p->still = malloc((size_t)p->w * (size_t)p->h);
        memset(p->still, 1, (size_t)p->w * (size_t)p->h);
    }
    for (int look = 0; look < 10; ++look) {
        sleep_ms(100);
        for (int k = 0; k < 2; ++k) {
            unsigned* now = grab(&parts[k]);
            for (int i = 0; now && i < parts[k].w * parts[k].h; ++i)
                if (now[i] != parts[k].reference[i])
                    parts[k].still[i] = 0;
            free(now);
        }
    }
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    const double start = now_ms();
    XTestFakeKeyEvent(display, escape, True, 0);
    XTestFakeKeyEvent(display, escape, False, 0);
    XFlush(display);
    double seen[2] = {-1, -1};
    while (now_ms() - start < 5000 && (seen[0] < 0 || seen[1] < 0)) {
        for (int k = 0; k < 2; ++k)
            if (seen[k] < 0 && changed(&parts[k]))
                seen[k] = now_ms() - start;
        sleep_ms(2);
    }
    if (seen[0] < 0 || seen[1] < 0) {
        printf("missed screen %.0f row %.0f\n", seen[0], seen[1]);
        return 1;
    }
    printf("screen %.0f row %.0f gap %.0f\n", seen[0], seen[1], seen[1] - seen[0]);
    return 0;
}
