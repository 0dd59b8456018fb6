#pragma once

// Worktree copies: a second working folder of the user's repository on a
// branch of its own, made beside the repository in "<repo>-sesje/<slug>" on
// "talvo/<slug>", merged back with a merge commit and removed with its branch.
// All git state stays in git; nothing is kept here. Every call blocks.

#include "TalvoCore/Git/WorktreeError.h"
#include "TalvoCore/Git/WorktreeInfo.h"
#include "TalvoCore/Git/WorktreeRef.h"

#include <string>

namespace TalvoCore::Git::Worktree {

/// The folder and branch name for a copy the user named: folded to plain
/// lower-case letters and numbers of any script joined by "-", at most 40
/// characters; "sesja" when nothing is left.
std::string slug(const std::string& name);

/// What a copy's project keeps of it, and the copy rebuilt from that and the
/// project's folder.
Git::WorktreeRef reference(const WorktreeInfo& copy);
WorktreeInfo info(const Git::WorktreeRef& reference, const std::string& path);

/// Creates a copy of the repository holding `folder`, on a new branch from
/// its current branch (or commit). Throws WorktreeError, or Files::FileError
/// when the container folder cannot be made.
WorktreeInfo create(const std::string& folder, const std::string& name);

/// True when git reports no change in the folder; false otherwise, a failing git included.
bool isClean(const std::string& folder);

/// Commits on the copy's branch not on its base; 0 when git fails.
int commitsAhead(const WorktreeInfo& copy);

/// The same count, but a failing git throws WorktreeError with git's text:
/// finishing a copy must never take a failure for "nothing to merge".
int commitsAheadChecked(const WorktreeInfo& copy);

/// Commits everything in the folder with `message`; nothing when it is clean.
/// Throws WorktreeError.
void commitAll(const std::string& folder, const std::string& message);

/// Merges the copy's branch into the main folder with a merge commit. On
/// conflicts the merge is aborted and the main folder is as before. Throws
/// WorktreeError.
void merge(const WorktreeInfo& copy, const std::string& message);

/// Removes the copy's folder, its registration and its branch; the container
/// too once it is empty. Without `force`, git keeps a dirty copy and an
/// unmerged branch. Throws WorktreeError.
void remove(const WorktreeInfo& copy, bool force);

/// Finishing in one call: commit what the copy holds, count, merge when
/// something is ahead. Returns the number of commits merged. Any failure
/// throws and leaves the copy and its branch as they are; the caller removes
/// the copy only after this returns.
int commitAndMerge(const WorktreeInfo& copy, const std::string& commitMessage, const std::string& mergeMessage);

} // namespace TalvoCore::Git::Worktree
