#pragma once

// What a test's bridge server delivered, through a queue the test drains
// itself (as the application's main thread would).

#include "TalvoBridge/BridgeServer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace TalvoTest {

using TalvoCore::Claude::BridgeMessage;

class ReceivedMessages {
public:
    /// The server's post function: queues the task for this test's thread.
    TalvoBridge::BridgeServer::Post post();
    /// The server's receiver: records the message.
    TalvoBridge::BridgeServer::Receiver receiver();

    /// Waits until at least `count` tasks are queued (at most `limit`);
    /// true when they are.
    bool waitForQueued(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(120));
    /// Runs the queued tasks on this thread.
    void runQueued();
    /// Waits for and runs tasks until a message with event `sentinel`
    /// arrives; returns everything delivered before it (sentinel excluded).
    /// Empty with a test failure when it does not arrive in time.
    std::vector<BridgeMessage> until(const std::string& sentinel);

    const std::vector<BridgeMessage>& delivered() const { return m_delivered; }
    /// How many times the server handed messages over.
    int handOvers()
    {
        std::lock_guard lock(m_mutex);
        return m_handOvers;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TalvoBridge::BridgeServer::Task> m_tasks;
    std::vector<BridgeMessage> m_delivered;
    int m_handOvers = 0;
};

/// The server's log lines, written on its thread.
class LogLines {
public:
    TalvoBridge::BridgeServer::Log log();
    std::vector<std::string> lines();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

/// The messages' event names ("?" for none), in order.
std::vector<std::string> eventsOf(const std::vector<BridgeMessage>& messages);

/// lstat's mode of `path`; 0 when there is nothing.
unsigned modeOf(const std::string& path);

/// A hook message with the given session and event, as the hook builds one.
BridgeMessage hookMessage(const std::string& session, const std::string& event);

/// Connects to `path`, writes all of `bytes` (stopping quietly when the
/// server closes first) and closes. False when it could not connect.
bool sendRaw(const std::string& path, const std::string& bytes);

/// The sentinel line a test sends last: it proves the server handled
/// everything sent before it.
bool sendSentinel(const std::string& path, const std::string& sentinel = "Koniec");

} // namespace TalvoTest
