/*
 * Builds every command group over one store, with earlier members feeding later ones.
 */
#include "TalvoServices/Commands.h"

#include "TalvoCore/Support/HomeFolder.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"

namespace {

std::string transcriptRoot()
{
    return TalvoCore::Transcripts::ClaudeHistory::rootFromEnvironment(TalvoCore::Support::userHomeFolder());
}

} // namespace

// Members initialise in the header's order, not this list's: m_targets, m_start, m_transcripts and
// m_sessions must stay declared ahead of the groups built from them, or those would receive
// unconstructed objects.
Commands::Commands(TalvoCore::Workspace::WorkspaceStore& store, Preferences& preferences, std::string claudeSettingsPath,
                   std::string socketPath, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_start(std::move(claudeSettingsPath), std::move(socketPath), transcriptRoot())
    , m_transcripts(store, preferences, m_start.transcriptRoot())
    , m_sessions(store, m_targets, m_transcripts)
    , m_panes(store, preferences, m_targets)
    , m_buttons(store, m_targets, m_sessions)
    , m_worktrees(store, m_targets, m_sessions)
    , m_conversations(store, m_targets, m_sessions)
{
}

Commands::~Commands() = default;
