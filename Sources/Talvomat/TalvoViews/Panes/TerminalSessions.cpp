/*
 * Keeps one terminal session per id in a map. session() and turnSigns() make an entry where there
 * is none, find() does not, and renew() ends the old session before making the next. A removal
 * from the store, a restart and endAll() go through end(), which cuts the session off from this
 * object before it stops the program.
 */
#include "TalvoViews/Panes/TerminalSessions.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoViews/Panes/ClaudeTurnSigns.h"
#include "TalvoCore/Terminal/ProcessExit.h"
#include "TalvoTerminal/TerminalSession.h"

using TalvoCore::Support::Uuid;

int TerminalSessions::reportExit(StoreAdapter& store, const Uuid& sessionID, TerminalSession& session,
                                 std::optional<int> waitStatus)
{
    const int code = TalvoCore::Terminal::ProcessExit::code(waitStatus);
    // The hint takes the way of program output, through dataReceived(); for an id the store does
    // not hold, only the code is returned.
    if (const auto known = store.store().session(sessionID);
        code == 127 && known && known->kind == TalvoCore::Workspace::SessionKind::Claude)
        session.dataReceived(kClaudeMissing);
    return code;
}

TerminalSessions::TerminalSessions(StoreAdapter& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&store, &StoreAdapter::sessionRemoved, this, &TerminalSessions::end);
}

TerminalSessions::~TerminalSessions() = default;

TerminalSession& TerminalSessions::session(const Uuid& sessionID)
{
    if (TerminalSession* known = find(sessionID))
        return *known;
    return *make(sessionID).session;
}

TerminalSession* TerminalSessions::find(const Uuid& sessionID) const
{
    const auto it = m_sessions.find(sessionID);
    return it == m_sessions.end() ? nullptr : it->second.session.get();
}

ClaudeTurnSigns& TerminalSessions::turnSigns(const Uuid& sessionID)
{
    const auto it = m_sessions.find(sessionID);
    Entry& entry = it == m_sessions.end() ? make(sessionID) : it->second;
    if (!entry.signs)
        entry.signs = new ClaudeTurnSigns(*entry.session, sessionID, m_store);
    return *entry.signs;
}

TerminalSessions::Entry& TerminalSessions::make(const Uuid& sessionID)
{
    auto made = std::make_unique<TerminalSession>();
    TerminalSession& session = *made;
    connect(&session, &TerminalSession::processExited, this, [this, sessionID, &session](std::optional<int> status) {
        // A shown session's pane reports its exit itself.
        if (session.view())
            return;
        emit exited(sessionID, reportExit(m_store, sessionID, session, status));
    });
    Entry& entry = m_sessions[sessionID];
    // The assignment destroys at once whatever session the entry held, so make() may run only
    // where there is none: its callers look first, or call end() as renew() does.
    entry = Entry{std::move(made), nullptr};
    return entry;
}

TerminalSession& TerminalSessions::renew(const Uuid& sessionID)
{
    end(sessionID);
    return *make(sessionID).session;
}

void TerminalSessions::end(const Uuid& sessionID)
{
    const auto it = m_sessions.find(sessionID);
    if (it == m_sessions.end())
        return;
    std::unique_ptr<TerminalSession> ended = std::move(it->second.session);
    ClaudeTurnSigns* signs = it->second.signs;
    // From endAll(), sessionID refers to the key inside this very entry, so it must not be read
    // after the erase.
    m_sessions.erase(it);
    // Must come before terminate(): the exit that follows would otherwise reach the handler from
    // make() and be reported.
    ended->disconnect(this);
    // Its turn's signs read nothing more, though the session goes only later.
    if (signs)
        signs->stop();
    ended->terminate();
    // Later: this may run inside one of the session's own signals.
    ended.release()->deleteLater();
}

void TerminalSessions::endAll()
{
    while (!m_sessions.empty())
        end(m_sessions.begin()->first);
}
