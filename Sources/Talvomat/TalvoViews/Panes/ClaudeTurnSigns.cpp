#include "TalvoViews/Panes/ClaudeTurnSigns.h"

#include "TalvoServices/StoreAdapter.h"
#include "TalvoCore/Claude/ClaudePrompts.h"
#include "TalvoTerminal/TerminalSession.h"

#include <QTimer>

#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace ClaudePrompts = TalvoCore::Claude::ClaudePrompts;
using TalvoCore::Support::Uuid;
using TalvoCore::Workspace::SessionState;
namespace ClaudeScreen = TalvoCore::Claude::ClaudeScreen;

namespace {

int g_idleTitleGraceMs = ClaudeTurnSigns::kIdleTitleGraceMs;

} // namespace

int ClaudeTurnSigns::idleTitleGraceMs() { return g_idleTitleGraceMs; }

void ClaudeTurnSigns::setIdleTitleGraceMs(int milliseconds) { g_idleTitleGraceMs = milliseconds; }

ClaudeTurnSigns::ClaudeTurnSigns(TerminalSession& session, const Uuid& sessionID, StoreAdapter& store)
    : QObject(&session)
    , m_session(session)
    , m_sessionID(sessionID)
    , m_store(store)
{
    m_idleTitle = new QTimer(this);
    m_idleTitle->setSingleShot(true);
    m_idleTitle->setInterval(idleTitleGraceMs());
    connect(m_idleTitle, &QTimer::timeout, this,
            [this] { m_store.store().idleShown(m_sessionID, m_hooksAtIdleTitle); });
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    connect(m_quiet, &QTimer::timeout, this, &ClaudeTurnSigns::quietCheck);

    connect(&session, &TerminalSession::titleChanged, this, &ClaudeTurnSigns::titleChanged);
    connect(&session, &TerminalSession::outputReceived, this, &ClaudeTurnSigns::outputSeen);
    // A turn that began after the session went quiet is looked at too.
    connect(&store, &StoreAdapter::sessionChanged, this, [this](const Uuid& id) {
        if (id != m_sessionID || m_stopped)
            return;
        const auto known = m_store.store().session(m_sessionID);
        const bool working = known && known->state.is<SessionState::Working>();
        // The hook that starts a turn may come after the screen that shows
        // it: without the title, that screen is read when the hook lands, or
        // an Esc that puts the prompt back would have nothing to compare with.
        if (working && !std::exchange(m_knownWorking, true) && !m_titleInUse)
            readWhileWorking();
        m_knownWorking = working;
        if (working && !m_quiet->isActive())
            m_quiet->start(kQuietScreenMs);
    });
}

bool ClaudeTurnSigns::isIdleTitlePending() const
{
    return m_idleTitle->isActive();
}

void ClaudeTurnSigns::stop()
{
    m_stopped = true;
    m_idleTitle->stop();
    m_quiet->stop();
}

void ClaudeTurnSigns::titleChanged(const QString& title)
{
    if (m_stopped)
        return;
    const bool idle = ClaudePrompts::isIdleTitle(title.toStdString());
    m_titleInUse = m_titleInUse || idle;
    if (idle && !m_titleIdle) {
        m_idleTitle->stop();
        idleSignSeen(false);
    } else if (!idle) {
        m_idleTitle->stop();
        // The glyph turns about once a second while Claude works.
        readWhileWorking();
    }
    m_titleIdle = idle;
}

void ClaudeTurnSigns::idleSignSeen(bool fromScreen)
{
    if (m_idleTitle->isActive())
        return;
    m_hooksAtIdleTitle = m_store.store().hookCount(m_sessionID);
    if (endIfInterrupted())
        return;
    m_idleFromScreen = fromScreen;
    m_idleTitle->start();
}

bool ClaudeTurnSigns::endIfInterrupted()
{
    // Interrupted, no Stop hook is on its way: nothing to wait for.
    if (!ClaudeScreen::showsInterruption(promptArea(), m_whileWorking))
        return false;
    m_idleTitle->stop();
    m_idleFromScreen = false;
    m_whileWorking.reset();
    m_store.store().idleShown(m_sessionID, m_hooksAtIdleTitle);
    return true;
}

void ClaudeTurnSigns::outputSeen(QByteArrayView bytes)
{
    if (m_stopped)
        return;
    // Cheap for every piece of output: a search, a time and, at most, one
    // timer start.
    if (!m_turnDrawn)
        m_turnDrawn =
            ClaudePrompts::showsTurnInProgress(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    m_sinceOutput.start();
    m_outputSeen = true;
    // Without the title nothing else reads the screen while Claude works.
    if (!m_titleInUse && (!m_sinceRead.isValid() || m_sinceRead.elapsed() >= kPromptAreaEveryMs))
        if (const auto known = m_store.store().session(m_sessionID); known && known->state.is<SessionState::Working>())
            readWhileWorking();
    m_screenLooked = false;
    // The screen's sign holds only while the screen stays as it was.
    if (m_idleFromScreen && m_idleTitle->isActive()) {
        m_idleTitle->stop();
        m_idleFromScreen = false;
    }
    if (!m_quiet->isActive())
        m_quiet->start(kQuietScreenMs);
    if (std::exchange(m_markedUnsure, false))
        m_store.store().setStateUnsure(m_sessionID, false);
    // Claude Code may set its idle title before it redraws the screen: what
    // it draws during the title's grace may still show the interruption.
    if (m_idleTitle->isActive() && !m_idleFromScreen)
        endIfInterrupted();
}

void ClaudeTurnSigns::quietCheck()
{
    // Only for a process that draws: its silence says something.
    if (!m_outputSeen || m_stopped)
        return;
    const auto known = m_store.store().session(m_sessionID);
    if (!known || !known->state.is<SessionState::Working>())
        return;
    const int quietMs = static_cast<int>(m_sinceOutput.elapsed());
    if (quietMs < kQuietScreenMs) {
        m_quiet->start(kQuietScreenMs - quietMs);
        return;
    }
    // Where Claude Code keeps its title, the title tells; the screen is read
    // only without it, and only once it has drawn a turn as this one knows
    // them (a pane too narrow for its footer never offers Esc in words),
    // unless it shows the turn interrupted.
    if (!m_screenLooked && !m_titleInUse && (m_turnDrawn || ClaudeScreen::showsInterruption(promptArea(), m_whileWorking))) {
        m_screenLooked = true;
        if (!screenShowsTurn())
            idleSignSeen(true);
        // Ended at once.
        if (const auto now = m_store.store().session(m_sessionID); !now || !now->state.is<SessionState::Working>())
            return;
    }
    if (quietMs < kUnsureAfterQuietMs) {
        m_quiet->start(kUnsureAfterQuietMs - quietMs);
        return;
    }
    // No hook, no title, no output and no sign that the turn ended: what the
    // sidebar shows may no longer be so.
    m_store.store().setStateUnsure(m_sessionID, true);
    m_markedUnsure = true;
}

ClaudeScreen::PromptArea ClaudeTurnSigns::promptArea() const
{
    std::vector<std::string> rows;
    const auto core = m_session.lockCore();
    const std::int64_t top = core->screenTop();
    rows.reserve(static_cast<std::size_t>(core->rows()));
    for (int row = 0; row < core->rows(); ++row)
        rows.push_back(core->lineText(top + row).toStdString());
    return ClaudeScreen::promptArea(rows);
}

void ClaudeTurnSigns::readWhileWorking()
{
    m_sinceRead.start();
    if (ClaudeScreen::PromptArea area = promptArea(); area.found && area.input.empty())
        m_whileWorking = std::move(area);
}

bool ClaudeTurnSigns::screenShowsTurn() const
{
    const auto core = m_session.lockCore();
    const std::int64_t top = core->screenTop();
    for (int row = 0; row < core->rows(); ++row)
        if (ClaudePrompts::showsTurnInProgress(core->lineText(top + row).toStdString()))
            return true;
    return false;
}
