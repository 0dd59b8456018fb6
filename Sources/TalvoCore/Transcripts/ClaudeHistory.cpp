/*
 * Finds the Claude Code transcripts of a project and derives conversation titles from them. The
 * project path is encoded into a folder name under the root, with a search by prefix for long
 * names, and the conversation id gives the file. Titles come from the file's tail: lines are
 * filtered and parsed into title records, the latest of a kind wins, and chooseTitle ranks the
 * kinds. TitleTracker keeps records and offsets between updates, so a growing file can be read on
 * from its last line.
 */
#include "TalvoCore/Transcripts/ClaudeHistory.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/FileDescriptor.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Text/VisibleText.h"
#include "TalvoCore/Transcripts/DirectoryListing.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace TalvoCore::Transcripts::ClaudeHistory {

namespace {

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The first working folder recorded in the head of a transcript.
std::optional<std::string> recordedWorkingFolder(const std::string& file)
{
    std::optional<std::string> found;
    constexpr std::string_view kPattern = "\"cwd\":\"";
    std::uint64_t read = 0;
    TranscriptLines::read(file, nullptr, [&](std::string_view line, bool) {
        read += line.size() + 1;
        // A cheap filter before the parse. The pattern may also match in a nested object; then the
        // line has no top-level "cwd" and the reading goes on.
        if (line.find(kPattern) != std::string_view::npos) {
            if (auto object = Json::parseObject(line))
                found = Json::string(*object, "cwd");
        }
        // Gives up after about 1 MiB; the line that crosses the limit is still examined.
        return !found && read < (1u << 20);
    });
    return found;
}

// Whether a folder holds a transcript that names `projectPath` as its working folder.
bool folderBelongsTo(const std::string& folder, std::string_view projectPath)
{
    std::optional<std::vector<DirectoryEntry>> entries = listDirectory(folder);
    if (!entries)
        return false;
    int examined = 0;
    for (const DirectoryEntry& entry : *entries) {
        if (!hasTranscriptExtension(entry.name))
            continue;
        // The first transcript that records a folder decides for the whole directory, even when it
        // names another project.
        if (std::optional<std::string> cwd = recordedWorkingFolder(Files::joinPath(folder, entry.name)))
            return *cwd == projectPath;
        if (++examined == 8)
            break; // transcripts without any working folder: give up
    }
    return false;
}

} // namespace

std::string defaultRoot(std::string_view home) { return Files::joinPath(home, ".claude/projects"); }

std::string defaultRoot(std::string_view home, std::optional<std::string_view> claudeConfigDir)
{
    if (claudeConfigDir && !claudeConfigDir->empty())
        return Files::joinPath(*claudeConfigDir, "projects");
    return defaultRoot(home);
}

std::string rootFromEnvironment(std::string_view home)
{
    const char* value = std::getenv("CLAUDE_CONFIG_DIR");
    // getenv gives null for an unset variable, and a string_view must not be built from null.
    return defaultRoot(home, value ? std::optional<std::string_view>(value) : std::nullopt);
}

// "/srv/my.app" becomes "-srv-my-app". The mapping cannot be reversed: "/a/b" and "/a-b" both give
// "-a-b".
std::string encode(std::string_view path)
{
    // Claude Code replaces UTF-16 code units, so a character outside the
    // Basic Multilingual Plane (a surrogate pair) gives two dashes.
    std::string out;
    out.reserve(path.size());
    for (char32_t c : Text::toCodePoints(path)) {
        if (isAsciiLetterOrDigit(c))
            out.push_back(static_cast<char>(c));
        else
            out.append(c >= 0x10000 ? "--" : "-");
    }
    return out;
}

std::optional<std::string> projectFolder(std::string_view projectPath, const std::string& root)
{
    std::string name = encode(projectPath);
    std::string whole = Files::joinPath(root, name);
    // A name within the length limit is returned even when no such folder exists, so callers must
    // cope with a missing one. A longer name is taken whole only if it exists.
    if (name.size() <= kLongestFolderName || Files::exists(whole))
        return whole;
    // encode yields ASCII, so the cut cannot split a character. The dash keeps out folders whose
    // names go on differently right after the cut.
    std::string prefix = name.substr(0, kLongestFolderName) + "-";
    std::vector<std::string> candidates;
    if (std::optional<std::vector<DirectoryEntry>> entries = listDirectory(root)) {
        for (const DirectoryEntry& entry : *entries) {
            if (entry.isDirectory && entry.name.starts_with(prefix))
                candidates.push_back(Files::joinPath(root, entry.name));
        }
    }
    // A sole match is accepted without opening its transcripts. Among several, the recorded
    // working folder decides, and without a confirmed one the result is nullopt.
    if (candidates.size() == 1)
        return candidates.front();
    for (const std::string& candidate : candidates) {
        if (folderBelongsTo(candidate, projectPath))
            return candidate;
    }
    return std::nullopt;
}

bool isSafeConversationId(std::string_view conversation)
{
    // The id becomes part of a file name, so slashes and dots are refused and it cannot lead out
    // of the project folder. The check for empty is needed because all_of is true for an empty
    // range.
    return !conversation.empty() && std::all_of(conversation.begin(), conversation.end(), [](char c) {
        return isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

std::optional<std::string> transcriptFile(std::string_view conversation, std::string_view projectPath,
                                          const std::string& root)
{
    if (!isSafeConversationId(conversation))
        return std::nullopt;
    std::optional<std::string> folder = projectFolder(projectPath, root);
    if (!folder)
        return std::nullopt;
    return Files::joinPath(*folder, std::string(conversation) + ".jsonl");
}

bool hasTranscript(std::string_view conversation, std::string_view projectPath, const std::string& root,
                   const std::optional<std::string>& knownFile)
{
    if (!isSafeConversationId(conversation))
        return false;
    auto isFile = [](const std::string& path) {
        auto found = Files::info(path);
        return found && found->isRegular;
    };
    // A known file counts only when it is this conversation's.
    const std::string name = "/" + std::string(conversation) + ".jsonl";
    // The leading slash in the name makes the whole last component count: for the id "b1",
    // "/t/a-b1.jsonl" does not match. A known file that is gone is no failure, as the lookup by
    // project path follows.
    if (knownFile && knownFile->ends_with(name) && isFile(*knownFile))
        return true;
    std::optional<std::string> file = transcriptFile(conversation, projectPath, root);
    return file && isFile(*file);
}

std::vector<ClaudeConversation> conversations(std::string_view projectPath, const std::string& root,
                                              std::size_t limit)
{
    std::vector<ClaudeConversation> result;
    std::optional<std::string> folder = projectFolder(projectPath, root);
    if (!folder)
        return result;
    std::optional<std::vector<DirectoryEntry>> entries = listDirectory(*folder);
    if (!entries)
        return result;
    std::vector<DirectoryEntry> transcripts;
    for (DirectoryEntry& entry : *entries) {
        if (hasTranscriptExtension(entry.name)) {
            // Filled in because the sort dereferences the time; a file without one sorts as the
            // oldest.
            entry.modified = entry.modified.value_or(Support::Time::kDistantPast);
            transcripts.push_back(std::move(entry));
        }
    }
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) { return *a.modified > *b.modified; });
    // Cut before the loop below, so at most `limit` tails are read.
    if (transcripts.size() > limit)
        transcripts.resize(limit);
    // Untitled transcripts are dropped after the limit, so fewer than `limit`
    // may come back even when older titled ones exist.
    for (const DirectoryEntry& entry : transcripts) {
        std::optional<std::string> tail = Files::readTail(Files::joinPath(*folder, entry.name), kTailBytes);
        if (!tail)
            continue;
        // Runs of `claude -p` and the SDK are not conversations anyone resumes;
        // the search index leaves them out for the same reason.
        if (tail->find("\"entrypoint\":\"sdk") != std::string::npos)
            continue;
        std::optional<std::string> found = titleInJsonl(*tail);
        if (!found)
            continue;
        result.push_back({std::string(stem(entry.name)), std::move(*found), *entry.modified});
    }
    return result;
}

std::optional<std::string> title(std::string_view conversation, std::string_view projectPath,
                                 const std::string& root)
{
    std::optional<std::string> file = transcriptFile(conversation, projectPath, root);
    if (!file)
        return std::nullopt;
    // Read after every turn of a working session: the bytes as they are,
    // only the few title lines among them decoded (titleInJsonl).
    std::optional<std::string> tail = Files::readTail(*file, kTailBytes);
    if (!tail)
        return std::nullopt;
    return titleInJsonl(*tail);
}

namespace {

constexpr std::string_view kTitleLineStart = "{\"type\":\"";

// The values index the arrays of latest and unfinished titles, so they must stay 0 to 2.
enum TitleKind { CustomTitle, AiTitle, LastPrompt };

// The title record a line (or the tail's first piece of one) holds.
std::optional<std::pair<TitleKind, std::string>> titleRecord(std::string_view line)
{
    // This and the next check spare the JSON parse for lines that cannot be title records. They
    // rely on "type" being the first key, written without blanks.
    if (!line.starts_with(kTitleLineStart))
        return std::nullopt;
    if (line.find("\"custom-title\"") == std::string_view::npos && line.find("\"ai-title\"") == std::string_view::npos
        && line.find("\"last-prompt\"") == std::string_view::npos)
        return std::nullopt;
    // A bad byte becomes U+FFFD here as in a decoding of the whole text:
    // no sequence reaches across a line feed.
    std::optional<Json::Value> object
        = Json::parseObject(Text::isValidUtf8(line) ? line : std::string_view(Text::decodeUtf8Lossy(line)));
    if (!object)
        return std::nullopt;
    std::optional<std::string> type = Json::string(*object, "type");
    const auto record = [&object](TitleKind kind, const char* key) -> std::optional<std::pair<TitleKind, std::string>> {
        if (auto value = Json::string(*object, key))
            return std::pair(kind, std::move(*value));
        // A title record without its string counts as none, so an earlier title of that kind stays
        // in force.
        return std::nullopt;
    };
    if (type == "custom-title")
        return record(CustomTitle, "customTitle");
    if (type == "ai-title")
        return record(AiTitle, "aiTitle");
    if (type == "last-prompt")
        return record(LastPrompt, "lastPrompt");
    return std::nullopt;
}

// Calls `found(offset, kind, value)` for each title record in `text`, in
// order; the last piece counts whether or not a line feed ends it. Returns
// where the last piece without a line feed begins (the text's size when it
// ends with one).
template <typename Found>
std::size_t forEachTitleRecord(std::string_view text, Found&& found)
{
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t newline = text.find('\n', position);
        // For "ab\ncd" the pieces are [0, 2) and [3, 5) and the result is 3; for "ab\ncd\n" it is
        // 6.
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (auto record = titleRecord(text.substr(position, end - position)))
            found(position, newline != std::string_view::npos, record->first, std::move(record->second));
        if (newline == std::string_view::npos)
            return position;
        position = end + 1;
    }
    return text.size();
}

} // namespace

std::optional<std::string> titleInJsonl(std::string_view text)
{
    std::optional<std::string> latest[3];
    forEachTitleRecord(text, [&latest](std::size_t, bool, TitleKind kind, std::string value) {
        latest[kind] = std::move(value);
    });
    return chooseTitle(latest[CustomTitle], latest[AiTitle], latest[LastPrompt]);
}

std::optional<std::string> TitleTracker::update(const std::string& file)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the S_ISREG check could
    // refuse it.
    Support::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *this = TitleTracker();
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t tailStart = size > kTailBytes ? size - kTailBytes : 0;
    // The stored offsets hold only for the same file, unchanged or grown. Another device or inode
    // means it was replaced, a size below m_end that it was cut.
    bool afresh = !m_known || static_cast<std::uint64_t>(st.st_dev) != m_device
                  || static_cast<std::uint64_t>(st.st_ino) != m_inode || size < m_end;
    // The last piece is read again from its start, since added bytes may have completed it. If the
    // tail now begins later, what lies before it is skipped.
    std::uint64_t from = afresh ? tailStart : std::max(tailStart, m_lastLineStart);
    // The tail's first piece, cut out of a line, counts as any line would:
    // one that begins as a record is read with the rest.
    if (!afresh && tailStart > m_tailStart && tailStart < from
        && Files::readAt(fd.get(), tailStart, kTitleLineStart.size()) == kTitleLineStart) {
        // Earlier updates may have seen this piece only as the middle of a longer line, so the
        // whole tail is read again.
        afresh = true;
        from = tailStart;
    }
    if (afresh)
        *this = TitleTracker();
    // Records that left the tail: every older one of their kind left with them.
    for (auto& record : m_latest)
        if (record && record->offset < tailStart)
            record.reset();
    // `from` cannot exceed `size`: a file shorter than m_end was marked afresh, and
    // m_lastLineStart is at most m_end.
    const std::string text = Files::readAt(fd.get(), from, static_cast<std::size_t>(size - from));
    // A record on a last line without a line feed counts for this answer but is not stored,
    // because the next update reads that line again.
    std::optional<std::string> unfinished[3];
    const std::size_t lastLine
        = forEachTitleRecord(text, [&](std::size_t at, bool complete, TitleKind kind, std::string value) {
              if (complete)
                  m_latest[kind] = Record{from + at, std::move(value)};
              else
                  unfinished[kind] = std::move(value);
          });
    m_known = true;
    m_device = static_cast<std::uint64_t>(st.st_dev);
    m_inode = static_cast<std::uint64_t>(st.st_ino);
    m_end = from + text.size();
    m_tailStart = tailStart;
    // If 100 bytes were read from 1000 and the last piece begins at 80, this is 1080 and m_end is
    // 1100. At size 1150 the next update reads 70 bytes from 1080, provided the tail begins no
    // later.
    m_lastLineStart = from + lastLine;
    std::optional<std::string> latest[3];
    for (int kind : {CustomTitle, AiTitle, LastPrompt}) {
        // The unfinished line is the last one, so its record is newer than a stored one of its
        // kind. Stored values are copied, as later updates need them.
        if (unfinished[kind])
            latest[kind] = std::move(unfinished[kind]);
        else if (m_latest[kind])
            latest[kind] = m_latest[kind]->value;
    }
    return chooseTitle(latest[CustomTitle], latest[AiTitle], latest[LastPrompt]);
}

std::optional<std::string> chooseTitle(const std::optional<std::string>& customTitle,
                                       const std::optional<std::string>& aiTitle,
                                       const std::optional<std::string>& lastPrompt)
{
    std::optional<std::string> shortened;
    if (lastPrompt)
        shortened = shortPrompt(*lastPrompt);
    const std::optional<std::string>* candidates[] = {&customTitle, &aiTitle, &shortened};
    for (const std::optional<std::string>* candidate : candidates) {
        if (!*candidate)
            continue;
        // A title of blanks alone counts as missing: with " " as custom title and "Fix build" as
        // AI title, the latter is used.
        std::string trimmed = Text::trimWhitespaceAndNewlines(**candidate);
        if (!trimmed.empty())
            return Text::visibleText(trimmed);
    }
    return std::nullopt;
}

std::string shortPrompt(std::string_view text)
{
    std::vector<std::string> lines = Text::splitLines(text);
    std::string first = lines.empty() ? std::string(text) : std::move(lines.front());
    return Text::truncateWithEllipsis(first, 60);
}

std::optional<std::string> readTail(const std::string& file, std::uint64_t bytes)
{
    std::optional<std::string> tail = Files::readTail(file, bytes);
    if (!tail)
        return std::nullopt;
    // The tail may begin inside a multi-byte character; lossy decoding turns such stray bytes into
    // U+FFFD.
    return Text::decodeUtf8Lossy(*tail);
}

} // namespace TalvoCore::Transcripts::ClaudeHistory
