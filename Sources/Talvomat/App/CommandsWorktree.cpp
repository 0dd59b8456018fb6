// The command controller's worktree copy commands.

#include "App/Commands.h"

void Commands::newWorktreeSession(std::optional<TalvoCore::Support::Uuid>) {}
void Commands::finishWorktree(const TalvoCore::Support::Uuid&) {}
void Commands::discardWorktree(const TalvoCore::Support::Uuid&) {}
