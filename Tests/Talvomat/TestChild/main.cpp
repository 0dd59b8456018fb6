// talvo-test-child: plays a program on a pseudo-terminal for the tests. Runs
// its arguments as commands, in order:
//   print TEXT      writes TEXT and CR LF
//   size            writes "SIZE rows cols"
//   wait-resize     waits for SIGWINCH, then as "size"
//   raw             puts the terminal in raw mode
//   read-line       reads one line, writes "GOT " + the line
//   count N         reads N bytes, writes "COUNT N"
//   check           writes "SIGPIPE default|ignored" and "FDS " + open descriptors above 2 (or "none")
//   session         writes "SESSION leader|member" and "CTTY yes|no" (the terminal on 0 is the
//                   controlling terminal and this process group its foreground)
//   ignore-hup      ignores SIGHUP from now on
//   suspend-on-ctrl-z
//                   in raw mode, reads until Ctrl+Z, then suspends itself as Claude Code does:
//                   line mode, 200 ms later writes "SUSPENDED" and stops its group, and once
//                   continued takes raw mode again and writes "RESUMED"
//   ask BYTES       writes BYTES (a query), reads the answer up to its final "R", resets the
//                   terminal (RIS) and writes "ANSWER " + the answer, ESC shown as "^["
//   sleep MS        sleeps
//   exit N          exits with N

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

void say(const std::string& text)
{
    const std::string line = text + "\r\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

void sayRaw(const std::string& text)
{
    const std::string line = text + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

bool rawMode = false;

void report(const std::string& text)
{
    if (rawMode)
        say(text);
    else
        sayRaw(text);
}

void saySize()
{
    winsize size{};
    ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
    report("SIZE " + std::to_string(size.ws_row) + " " + std::to_string(size.ws_col));
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction action {};
    action.sa_handler = [](int) { resized = 1; };
    sigaction(SIGWINCH, &action, nullptr);

    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (command == "print") {
            report(value);
            ++i;
        } else if (command == "size") {
            saySize();
        } else if (command == "wait-resize") {
            while (!resized)
                ::pause();
            resized = 0;
            saySize();
        } else if (command == "raw") {
            termios mode{};
            ::tcgetattr(STDIN_FILENO, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
            rawMode = true;
        } else if (command == "ask") {
            (void)!::write(STDOUT_FILENO, value.data(), value.size());
            std::string answer;
            pollfd input{STDIN_FILENO, POLLIN, 0};
            char c = 0;
            while ((answer.empty() || answer.back() != 'R') && ::poll(&input, 1, 10000) > 0 && ::read(STDIN_FILENO, &c, 1) == 1)
                answer += c == '\x1b' ? std::string("^[") : std::string(1, c);
            (void)!::write(STDOUT_FILENO, "\x1b" "c", 2);
            report("ANSWER " + answer);
            ++i;
        } else if (command == "read-line") {
            std::string line;
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\r' && c != '\n')
                line.push_back(c);
            report("GOT " + line);
        } else if (command == "count") {
            const long wanted = std::atol(value.c_str());
            long total = 0;
            char buffer[4096];
            while (total < wanted) {
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0 && errno != EINTR)
                    break;
                if (n > 0)
                    total += n;
            }
            report("COUNT " + std::to_string(total));
            ++i;
        } else if (command == "check") {
            struct sigaction current {};
            sigaction(SIGPIPE, nullptr, &current);
            report(std::string("SIGPIPE ") + (current.sa_handler == SIG_IGN ? "ignored" : "default"));
            std::string fds;
            if (DIR* folder = ::opendir("/proc/self/fd")) {
                const int own = ::dirfd(folder);
                while (dirent* entry = ::readdir(folder)) {
                    const int fd = std::atoi(entry->d_name);
                    if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                        fds += (fds.empty() ? "" : ",") + std::to_string(fd);
                }
                ::closedir(folder);
            }
            report("FDS " + (fds.empty() ? std::string("none") : fds));
        } else if (command == "session") {
            report(std::string("SESSION ") + (::getsid(0) == ::getpid() ? "leader" : "member"));
            const int controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY);
            const bool foreground = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
            report(std::string("CTTY ") + (controlling >= 0 && foreground ? "yes" : "no"));
            if (controlling >= 0)
                ::close(controlling);
        } else if (command == "suspend-on-ctrl-z") {
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != 0x1a) {
            }
            termios raw{};
            ::tcgetattr(STDIN_FILENO, &raw);
            termios line = raw;
            line.c_lflag |= ICANON | ECHO | ISIG;
            line.c_iflag |= ICRNL;
            line.c_oflag |= OPOST;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &line);
            rawMode = false;
            // Listening for the continue only a moment after giving the
            // terminal back: a continue sent at once is lost.
            ::usleep(200 * 1000);
            sigset_t blocked;
            sigset_t waiting;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGCONT);
            sigprocmask(SIG_BLOCK, &blocked, &waiting);
            sigdelset(&waiting, SIGCONT);
            struct sigaction onContinue {};
            onContinue.sa_handler = [](int) { continued = 1; };
            sigaction(SIGCONT, &onContinue, nullptr);
            report("SUSPENDED");
            ::kill(0, SIGTSTP);
            while (!continued)
                sigsuspend(&waiting);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            rawMode = true;
            report("RESUMED");
        } else if (command == "ignore-hup") {
            ::signal(SIGHUP, SIG_IGN);
        } else if (command == "sleep") {
            ::usleep(static_cast<useconds_t>(std::atol(value.c_str()) * 1000));
            ++i;
        } else if (command == "exit") {
            return std::atoi(value.c_str());
        }
    }
    return 0;
}
