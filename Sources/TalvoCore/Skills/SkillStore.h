#pragma once

// Claude Code loads skills from its configuration folder: a skill is a folder
// named after the skill that holds "SKILL.md", whose front matter gives its
// name and description. The store keeps these folders: enabled skills lie in
// "skills", disabled ones in "skills-wylaczone" (a folder Claude Code does not
// read), and switching a skill moves its folder between the two. A skill
// folder may be a symbolic link; it is then moved, trashed and listed as the
// link, never as what it points to.
//
// Every operation blocks on the file system and keeps no state; the caller
// picks the thread (the candidate walk with its risk scans is slow on a large
// clone). Nothing guards two operations on the same skill at once.

#include "TalvoCore/Support/Environment.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Skills {

/// One installed skill.
struct SkillInfo {
    std::string name;        ///< the folder's name (not the front matter's)
    std::string description; ///< the front matter's "description", empty when absent
    std::string path;        ///< absolute path of the skill folder
    bool enabled = false;    ///< the folder lies in the enabled folder
    bool isLink = false;     ///< the folder entry is a symbolic link
    bool operator==(const SkillInfo&) const = default;
};

/// A skill found in a source before it is installed.
struct SkillCandidate {
    std::string name;                  ///< always passes the name rule
    std::string description;
    std::string path;                  ///< the skill folder inside the source
    int files = 0;                     ///< fileCount(path)
    std::vector<std::string> warnings; ///< the risk scan's findings, in order
    bool exists = false;               ///< a skill of that name is installed already
    std::string refusal;               ///< why it may not be installed; empty when it may
    bool operator==(const SkillCandidate&) const = default;
};

/// Moves one path to the trash, or throws with the system's description.
using TrashFunction = std::function<void(const std::string& path)>;

/// What an installation may copy into the skills folder.
inline constexpr std::uint64_t kMaxInstallBytes = 1ull << 30;

struct SkillStore {
    std::string skillsDir;   ///< enabled skills: <config>/skills
    std::string disabledDir; ///< disabled skills: <config>/skills-wylaczone

    bool operator==(const SkillStore&) const = default;

    /// The store of Claude's configuration folder: `configDir` when given
    /// (even empty), else <home>/.claude. Creates nothing.
    static SkillStore standard(std::string_view home, const std::optional<std::string>& configDir);

    /// The store of Claude Code's configuration folder for an environment:
    /// CLAUDE_CONFIG_DIR when set and not empty, else ~/.claude.
    static SkillStore forEnvironment(const Support::Environment& environment);

    /// Both folders' skills (entries holding SKILL.md, links followed), enabled
    /// first, then sorted stably by name with the user's locale, ignoring case.
    /// Never fails: an unreadable folder contributes nothing.
    std::vector<SkillInfo> list() const;

    /// The front matter of a SKILL.md: a small YAML subset (plain keys, quoted
    /// values, ">" and "|" blocks folded into one line). Never fails.
    static std::map<std::string, std::string> frontmatter(std::string_view text);

    /// Throws SkillError::BadName unless the name is UTF-8, non-empty, at most
    /// 80 characters, does not begin with ".", and holds neither "/" nor ".."
    /// nor a control character (see SkillSafety.h).
    static void checkName(std::string_view name);

    /// Moves the skill's folder to the enabled (or disabled) folder. A skill
    /// already in that state is left alone. Throws SkillError (bad name, or
    /// copies in both places) or Files::FileError.
    void setEnabled(const std::string& name, bool enabled) const;

    /// Replaces every copy of the candidate's name (both go to the trash) with
    /// a copy of its folder in the enabled folder; links inside stay links and
    /// a ".git" inside is dropped. The copy is made before anything is
    /// trashed, so a failing copy changes nothing; a failing trash leaves the
    /// copies not yet trashed. A refused candidate, a copy with a link that
    /// leads out of it, and one of more than kMaxInstallBytes (sizes as the
    /// files declare them, so a sparse file counts whole) are refused with
    /// SkillError::Failed before anything is replaced. Throws SkillError or
    /// Files::FileError.
    void install(const SkillCandidate& candidate, const TrashFunction& moveToTrash = {}) const;

    /// Moves the enabled copy, then the disabled one, to the trash; stops at
    /// the first failure. Throws SkillError::BadName or Files::FileError.
    void remove(const std::string& name, const TrashFunction& moveToTrash = {}) const;

    /// Skills in a source folder: the folder itself or its subfolders down to
    /// four levels (dot folders and node_modules are not entered), each with
    /// its file count and risk scan. A candidate whose name holds control
    /// characters, or whose folder holds a link that leads out of it, is
    /// refused (`refusal`). Never fails.
    std::vector<SkillCandidate> candidates(const std::string& source) const;

    /// A name that passes the name rule: lower case, runs of anything but
    /// letters and numbers become one "-", at most 60 characters, "skill" when
    /// nothing is left. Code points are judged one by one, so a letter that
    /// joins the next character to itself cannot carry a "/" along; combining
    /// marks stay with the letter or number before them.
    static std::string slug(std::string_view name);

    /// Entries below the folder at any depth, leaving out top-level names
    /// beginning with ".git" and all inside them; 0 when unreadable.
    static int fileCount(const std::string& folder);

    /// The risk scan's warnings for a folder (see SkillScan.cpp). Never fails.
    static std::vector<std::string> scan(const std::string& folder);
};

} // namespace TalvoCore::Skills
