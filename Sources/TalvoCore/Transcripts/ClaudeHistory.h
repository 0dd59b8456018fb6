#pragma once

// Where Claude Code keeps its transcripts, and the titles of its
// conversations for resuming them.
//
// Claude Code writes one JSON-lines file per conversation, named after the
// conversation id, in a folder per project under "<config>/projects", where
// <config> is CLAUDE_CONFIG_DIR or ~/.claude. The folder's name is the project
// path with every UTF-16 code unit other than an ASCII letter or digit turned
// into "-"; a name longer than 200 characters is cut to 200 and followed by
// "-" and a hash we do not reproduce: such a folder is found by its prefix and
// the working folder its transcripts record.
//
// Titles come from the last 256 KiB of a transcript only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Transcripts {

struct ClaudeConversation {
    std::string id;     ///< the transcript's name without ".jsonl"; what --resume takes
    std::string title;  ///< never empty
    double modified = 0; ///< seconds since 1970; Support::Time::kDistantPast when unknown

    bool operator==(const ClaudeConversation&) const = default;
};

namespace ClaudeHistory {

inline constexpr std::uint64_t kTailBytes = 262144;
/// Longest folder name Claude Code writes whole.
inline constexpr std::size_t kLongestFolderName = 200;

/// "<home>/.claude/projects".
std::string defaultRoot(std::string_view home);

/// The transcript root Claude Code itself uses: "<claudeConfigDir>/projects"
/// when the variable's value is given and not empty, else defaultRoot(home).
std::string defaultRoot(std::string_view home, std::optional<std::string_view> claudeConfigDir);

/// defaultRoot(home, CLAUDE_CONFIG_DIR of this process's environment).
std::string rootFromEnvironment(std::string_view home);

/// The folder name Claude Code gives a project path, before any shortening.
std::string encode(std::string_view path);

/// The project's transcript folder under `root`. A name longer than 200
/// characters is looked up among the folders starting with its first 200
/// characters and "-"; nullopt when none (or none of several) belongs to it.
std::optional<std::string> projectFolder(std::string_view projectPath, const std::string& root);

/// True for an id Claude Code could have written: ASCII letters, digits, "-"
/// and "_". Anything else is never joined into a path.
bool isSafeConversationId(std::string_view conversation);

/// "<project folder>/<conversation>.jsonl"; nullopt for an unsafe id or a
/// long project path whose folder cannot be found.
std::optional<std::string> transcriptFile(std::string_view conversation, std::string_view projectPath,
                                          const std::string& root);

/// Whether the conversation can be resumed: its transcript is a regular file
/// at `knownFile` (the path Claude Code's hooks named, when it is named after
/// the conversation) or where Claude Code keeps it for the project's folder.
/// Claude Code names a conversation at its start but writes its transcript
/// only with the first prompt, and refuses to resume one it never wrote ("No
/// conversation found …", status 1).
bool hasTranscript(std::string_view conversation, std::string_view projectPath, const std::string& root,
                   const std::optional<std::string>& knownFile = std::nullopt);

/// Titled conversations among the `limit` newest transcripts, newest first;
/// runs of `claude -p` and the SDK are left out.
std::vector<ClaudeConversation> conversations(std::string_view projectPath, const std::string& root,
                                              std::size_t limit);

/// The title of one conversation, from its transcript's tail.
std::optional<std::string> title(std::string_view conversation, std::string_view projectPath,
                                 const std::string& root);

/// The title of one transcript as title() reads it from the tail, read again
/// by what was appended since the last update: a turn's title read costs the
/// turn, not the tail. The transcript is taken as Claude Code writes it,
/// appended to; another file at the path, or one that shrank, is read afresh
/// from its tail.
class TitleTracker {
public:
    /// nullopt when the file cannot be read, or holds no title.
    std::optional<std::string> update(const std::string& file);
    /// Where the next update of the same, grown file starts reading (0
    /// before the first): its last unfinished line, read again.
    std::uint64_t readFrom() const { return m_known ? m_lastLineStart : 0; }

private:
    struct Record {
        std::uint64_t offset = 0; ///< where its line, or its piece of the tail, begins
        std::string value;
    };
    bool m_known = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    std::uint64_t m_end = 0;         ///< how far the last update read
    std::uint64_t m_tailStart = 0;   ///< where its tail began
    std::uint64_t m_lastLineStart = 0; ///< its last line without a line feed, read again
    /// The latest custom title, AI title and last prompt among the complete lines.
    std::optional<Record> m_latest[3];
};

/// The title rule over transcript lines: the latest custom title, else the
/// latest AI title, else the short form of the latest last prompt. The lines
/// may hold bytes that are not UTF-8: they read as U+FFFD.
std::optional<std::string> titleInJsonl(std::string_view text);

/// The title from the three kinds of records: the custom title, else the AI
/// title, else shortPrompt of the last prompt, the first that is not empty
/// once trimmed.
std::optional<std::string> chooseTitle(const std::optional<std::string>& customTitle,
                                       const std::optional<std::string>& aiTitle,
                                       const std::optional<std::string>& lastPrompt);

/// The first non-empty line, cut to 60 characters with "…".
std::string shortPrompt(std::string_view text);

/// The last `bytes` bytes of a file decoded as UTF-8 with U+FFFD for bad
/// sequences; nullopt when the file cannot be read.
std::optional<std::string> readTail(const std::string& file, std::uint64_t bytes);

} // namespace ClaudeHistory

} // namespace TalvoCore::Transcripts
