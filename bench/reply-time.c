/* The time a terminal needs to show a stream, as the program in it sees it:
 * from its first byte written to the terminal's answer to a cursor position
 * request (CSI 6n) written after the last, so neither the terminal's start
 * nor its end is counted (the clock starts after a first request answered). For terminal_throughput.sh.
 *
 *   reply-time FILE RESULT           in a terminal: writes FILE, asks, waits
 *   reply-time --floor PROGRAM FILE RESULT
 *                                    PROGRAM (this one) with FILE and RESULT
 *                                    on a pseudo-terminal of 100x30 whose
 *                                    reader discards the bytes and answers
 *                                    the request itself
 *
 * RESULT gets the seconds, or nothing when an answer did not come (within
 * a minute for the first, two for the last; the exit code is then 1).
 *
 *   cc -O2 -o reply-time bench/reply-time.c -lutil
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        data += written;
        size -= (size_t)written;
    }
    return 0;
}

static char *readFile(const char *path, size_t *size)
{
    int fd = open(path, O_RDONLY);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) < 0) {
        perror(path);
        exit(2);
    }
    char *data = malloc((size_t)status.st_size + 1);
    size_t done = 0;
    while (data && done < (size_t)status.st_size) {
        ssize_t got = read(fd, data + done, (size_t)status.st_size - done);
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    close(fd);
    *size = done;
    return data;
}

/* Reads input until a cursor position report (ESC [ row ; column R) came
 * or `deadline` passed. Other input (focus or mouse reports a stream turned
 * on) is passed over. */
static int awaitAnswer(const regex_t *answer, double deadline)
{
    char input[4096];
    size_t held = 0;
    while (now() < deadline) {
        struct pollfd watch = {0, POLLIN, 0};
        if (poll(&watch, 1, 1000) <= 0)
            continue;
        ssize_t got = read(0, input + held, sizeof input - 1 - held);
        if (got <= 0)
            return 0;
        held += (size_t)got;
        input[held] = '\0';
        if (regexec(answer, input, 0, NULL, 0) == 0)
            return 1;
        if (held > sizeof input / 2) { /* keep the tail, where an answer may begin */
            memmove(input, input + held - 64, 64);
            held = 64;
        }
    }
    return 0;
}

/* In the terminal: the stream, the request, and the wait for its answer.
 * Input is read without the line discipline's editing or echo (the answer
 * has no line end); output keeps its processing, as cat's has. The clock
 * starts once the terminal has answered a first request: each terminal is
 * then up, with its window, fonts and grid, and what it spends on starting
 * (some start their program before their window) is not counted. */
static int inTerminal(const char *path, const char *result)
{
    size_t size = 0;
    char *data = readFile(path, &size);
    struct termios saved, raw;
    int terminal = tcgetattr(0, &saved) == 0;
    if (terminal) {
        raw = saved;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    /* qterminal starts its program before its window has a size (the grid
     * reads 0x0 for a moment). */
    struct winsize grid = {0, 0, 0, 0};
    for (int i = 0; i < 500 && (ioctl(0, TIOCGWINSZ, &grid) != 0 || grid.ws_row == 0); ++i)
        usleep(10000);
    regex_t answer;
    regcomp(&answer, "\x1b\\[[0-9]+;[0-9]+R", REG_EXTENDED);
    writeAll(1, "\x1b[6n", 4);
    int found = awaitAnswer(&answer, now() + 60);

    const double start = now();
    if (found) {
        writeAll(1, data, size);
        writeAll(1, "\x1b[6n", 4);
        found = awaitAnswer(&answer, start + 120);
    }
    const double end = now();
    if (terminal)
        tcsetattr(0, TCSANOW, &saved);
    FILE *out = fopen(result, "w");
    if (out) {
        if (found)
            fprintf(out, "%.4f\n", end - start);
        fclose(out);
    }
    return found ? 0 : 1;
}

/* The floor: the same program on a pseudo-terminal whose reader does nothing
 * but look for the request and answer it. */
static int floorRun(const char *program, const char *path, const char *result)
{
    struct winsize size = {30, 100, 0, 0};
    int master = -1;
    pid_t child = forkpty(&master, NULL, NULL, &size);
    if (child < 0) {
        perror("forkpty");
        return 2;
    }
    if (child == 0) {
        execl(program, program, path, result, (char *)NULL);
        _exit(127);
    }
    static char buffer[1 << 16];
    static const char request[] = "\x1b[6n";
    char carry[8];
    size_t carried = 0;
    for (;;) {
        ssize_t got = read(master, buffer + sizeof carry, sizeof buffer - sizeof carry);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; /* EIO: the program ended */
        /* The request may be cut between two reads. */
        char *from = buffer + sizeof carry - carried;
        memcpy(from, carry, carried);
        const size_t length = carried + (size_t)got;
        if (memmem(from, length, request, 4))
            writeAll(master, "\x1b[1;1R", 6);
        carried = length < 3 ? length : 3;
        memcpy(carry, from + length - carried, carried);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--floor") == 0)
        return floorRun(argv[2], argv[3], argv[4]);
    if (argc == 3)
        return inTerminal(argv[1], argv[2]);
    fprintf(stderr, "Użycie: reply-time [--floor PROGRAM] PLIK WYNIK\n");
    return 2;
}
