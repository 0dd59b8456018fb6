#include "TalvoViews/Panes/TerminalSessions.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Terminal/ProcessExit.h"
#include "TalvoTerminal/TerminalSession.h"

using TalvoCore::Support::Uuid;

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
    return make(sessionID);
}

TerminalSession* TerminalSessions::find(const Uuid& sessionID) const
{
    const auto it = m_sessions.find(sessionID);
    return it == m_sessions.end() ? nullptr : it->second.get();
}

TerminalSession& TerminalSessions::make(const Uuid& sessionID)
{
    auto made = std::make_unique<TerminalSession>();
    TerminalSession& session = *made;
    connect(&session, &TerminalSession::processExited, this, [this, sessionID, &session](std::optional<int> status) {
        // A shown session's pane reports its exit itself.
        if (session.view())
            return;
        const int code = TalvoCore::Terminal::ProcessExit::code(status);
        if (const auto known = m_store.store().session(sessionID);
            code == 127 && known && known->kind == TalvoCore::Workspace::SessionKind::Claude)
            session.dataReceived(kClaudeMissing);
        emit exited(sessionID, code);
    });
    m_sessions[sessionID] = std::move(made);
    return session;
}

TerminalSession& TerminalSessions::renew(const Uuid& sessionID)
{
    end(sessionID);
    return make(sessionID);
}

void TerminalSessions::end(const Uuid& sessionID)
{
    const auto it = m_sessions.find(sessionID);
    if (it == m_sessions.end())
        return;
    std::unique_ptr<TerminalSession> ended = std::move(it->second);
    m_sessions.erase(it);
    ended->disconnect(this);
    ended->terminate();
    // Later: this may run inside one of the session's own signals.
    ended.release()->deleteLater();
}

void TerminalSessions::endAll()
{
    while (!m_sessions.empty())
        end(m_sessions.begin()->first);
}
