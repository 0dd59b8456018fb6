/*
 * Turns signals into Qt signals by way of a non-blocking pipe: the handler writes one byte, the
 * notifier on the read end wakes the event loop, and the lambda there emits. The constructor
 * publishes the write end before it installs the handlers, and the destructor restores the default
 * actions before it withdraws that end.
 */
#include "TalvomatApp/SignalWatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end as the handler sees it: an atomic int is safe to read
// in a signal handler, the owner object is not.
std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal)
{
    // write() may change errno while the interrupted code is about to read its own.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] ssize_t written = ::write(g_writeEnd.load(), &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    int ends[2] = {-1, -1};
    // Without a pipe no handler is installed, and the signals keep their default effect.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd.reset(ends[0]);
    m_writeEnd.reset(ends[1]);
    g_writeEnd.store(m_writeEnd.get());
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // Drains the pipe: two signals caught before the loop turns give two emissions.
        while (::read(m_readEnd.get(), &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
    g_writeEnd.store(-1);
    delete m_notifier;
    m_notifier = nullptr;
}
