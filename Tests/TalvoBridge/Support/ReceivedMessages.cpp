/*
 * Stands between a bridge server under test and the test's own thread. The server hands over
 * batches of tasks, which are queued under the mutex; the test thread later takes them out and
 * runs them, and each delivery ends in m_delivered. until drives that loop and cuts the deliveries
 * at a sentinel message, which sendSentinel puts on the socket last. The remaining functions build
 * messages, send raw bytes and gather log lines.
 */
#include "ReceivedMessages.h"

#include "TalvoBridge/BridgeClient.h"
#include "TalvoBridge/UnixAddress.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TalvoTest {

TalvoBridge::BridgeServer::Post ReceivedMessages::post()
{
    // The function keeps a pointer to this object, so the object must outlive the server that
    // calls it.
    return [this](std::vector<TalvoBridge::BridgeServer::Task> tasks) {
        std::lock_guard lock(m_mutex);
        // Counts batches, not tasks: three tasks handed over together raise it by one.
        ++m_handOvers;
        for (auto& task : tasks)
            m_tasks.push_back(std::move(task));
        m_changed.notify_all();
    };
}

TalvoBridge::BridgeServer::Receiver ReceivedMessages::receiver()
{
    // Runs on the test's thread (runQueued), so no lock is needed.
    return [this](const BridgeMessage& message) { m_delivered.push_back(message); };
}

bool ReceivedMessages::waitForQueued(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The condition is checked before waiting and after each wake-up, so tasks queued earlier and
    // spurious wake-ups are both handled.
    return m_changed.wait_for(lock, limit, [&] { return m_tasks.size() >= count; });
}

void ReceivedMessages::runQueued()
{
    std::deque<TalvoBridge::BridgeServer::Task> tasks;
    {
        std::lock_guard lock(m_mutex);
        // Taking the whole queue at once lets the tasks run without the lock, so the server can go
        // on posting meanwhile. What it posts then waits for the next call.
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks)
        task();
}

std::vector<BridgeMessage> ReceivedMessages::until(const std::string& sentinel)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // Looks through what is already delivered before waiting, since an earlier call may have
        // brought the sentinel in.
        for (std::size_t i = 0; i < m_delivered.size(); ++i) {
            if (m_delivered[i].event == sentinel) {
                std::vector<BridgeMessage> before(m_delivered.begin(), m_delivered.begin() + static_cast<long>(i));
                // Removes the sentinel too and keeps what follows it: from A, B, sentinel, C the
                // caller gets A and B, and C stays for the next call.
                m_delivered.erase(m_delivered.begin(), m_delivered.begin() + static_cast<long>(i) + 1);
                return before;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the sentinel message \"" << sentinel << "\" never arrived";
            return {};
        }
        // The result is ignored on purpose of the loop: a short wait that ends empty just leads
        // back to the deadline check.
        waitForQueued(1, std::chrono::milliseconds(100));
        runQueued();
    }
}

TalvoBridge::BridgeServer::Log LogLines::log()
{
    return [this](const std::string& line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    };
}

std::vector<std::string> LogLines::lines()
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> eventsOf(const std::vector<BridgeMessage>& messages)
{
    std::vector<std::string> events;
    for (const auto& message : messages)
        events.emplace_back(message.event.value_or("?").text());
    return events;
}

unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

BridgeMessage hookMessage(const std::string& session, const std::string& event)
{
    BridgeMessage message;
    message.type = BridgeMessage::Kind::Hook;
    message.session = session;
    message.event = event;
    message.ts = 1'765'700'000.25;
    return message;
}

bool sendRaw(const std::string& path, const std::string& bytes)
{
    auto address = TalvoBridge::makeUnixAddress(path);
    if (!address)
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, address->data(), address->length) != 0) {
        ::close(fd);
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return true;
}

bool sendSentinel(const std::string& path, const std::string& sentinel)
{
    return TalvoBridge::BridgeClient::send(hookMessage("", sentinel), path, 5000);
}

} // namespace TalvoTest
