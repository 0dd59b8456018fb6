#include "TalvoCore/Transcripts/ConversationIndex.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Json/JsonScan.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Transcripts/ByteSearch.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/DirectoryListing.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TalvoCore::Transcripts::ConversationIndex {

namespace {

// Folders of transcripts started in temporary folders: scratch runs nobody
// searches for. "-var-tmp" is Linux's second temporary folder.
constexpr std::string_view kTemporaryFolders[] = {"-private-var-folders", "-var-folders", "-private-tmp", "-tmp",
                                                  "-var-tmp"};

constexpr std::string_view kEntryPoint = "\"entrypoint\":\"";
constexpr std::string_view kWorkingFolder = "\"cwd\":\"";
constexpr std::string_view kCustomTitle = "\"custom-title\"";
constexpr std::string_view kAiTitle = "\"ai-title\"";
constexpr std::string_view kUserRole = "\"role\":\"user\"";
constexpr std::string_view kToolResult = "\"tool_result\"";
constexpr std::string_view kMeta = "\"isMeta\":true";
constexpr std::size_t kShortestLine = 21;
// How much of a prompt's text, as written in the line, the document keeps:
// far more than the prompt's cut to kPromptCharacters needs, however many
// bytes a character takes, and nothing of a prompt pasted at megabytes.
constexpr std::size_t kPromptBytesKept = 256 * 1024;

bool isTemporaryFolder(std::string_view name)
{
    for (std::string_view folder : kTemporaryFolders) {
        if (name == folder || (name.starts_with(folder) && name.size() > folder.size() && name[folder.size()] == '-'))
            return true;
    }
    return false;
}

const char* find(std::string_view line, std::string_view pattern)
{
    return findBytes(line, pattern);
}

bool contains(std::string_view line, std::string_view pattern) { return find(line, pattern) != nullptr; }

// The prompt text of a user line: "content" as a string, or the "text" parts
// of an array made only of objects, joined with one space (into `joined`).
// A view into the document, not a copy: a pasted prompt can be megabytes.
std::string_view promptText(const Json::Value& object, std::string& joined)
{
    if (Json::string(object, "type") != "user")
        return {};
    const Json::Value* message = Json::object(object, "message");
    if (!message)
        return {};
    auto content = message->find("content");
    if (content == message->end())
        return {};
    if (content->is_string())
        return content->get_ref<const std::string&>();
    if (!content->is_array()
        || !std::all_of(content->begin(), content->end(), [](const Json::Value& p) { return p.is_object(); }))
        return {};
    bool first = true;
    for (const Json::Value& part : *content) {
        if (Json::string(part, "type") != "text")
            continue;
        auto text = part.find("text");
        if (text == part.end() || !text->is_string())
            continue;
        if (!first)
            joined.push_back(' ');
        joined += text->get_ref<const std::string&>();
        first = false;
    }
    return joined;
}

// What reading one transcript gathers, line by line.
struct TranscriptReading {
    bool dropped = false;
    std::optional<std::string> workingFolder;
    std::optional<std::string> customTitle;
    std::optional<std::string> aiTitle;
    std::vector<std::string> prompts;
    std::size_t promptTotal = 0;

    void line(std::string_view line)
    {
        if (line.size() < kShortestLine || dropped)
            return;
        if (const char* entryPoint = find(line, kEntryPoint)) {
            std::string_view rest = line.substr(static_cast<std::size_t>(entryPoint - line.data()) + kEntryPoint.size());
            if (rest.starts_with("sdk")) {
                dropped = true;
                return;
            }
        }
        if (!workingFolder) {
            if (const char* cwd = find(line, kWorkingFolder)) {
                std::string_view rest = line.substr(static_cast<std::size_t>(cwd - line.data()) + kWorkingFolder.size());
                std::size_t quote = rest.find('"');
                if (quote != std::string_view::npos)
                    workingFolder = Text::decodeUtf8Lossy(rest.substr(0, quote));
            }
        }
        if (contains(line, kCustomTitle) || contains(line, kAiTitle)) {
            if (std::optional<Json::Value> object = Json::parseObject(line)) {
                if (auto value = Json::string(*object, "customTitle"))
                    customTitle = std::move(value);
                if (auto value = Json::string(*object, "aiTitle"))
                    aiTitle = std::move(value);
            }
            return;
        }
        if (promptTotal >= kPromptTotal || !contains(line, kUserRole) || contains(line, kToolResult)
            || contains(line, kMeta))
            return;
        // The line stays in the reading buffer; the document gets no copy of a
        // long prompt.
        std::optional<Json::Value> object = Json::parseObjectWithStringsCut(line, kPromptBytesKept);
        if (!object)
            return;
        std::string joined;
        // Cut before anything is converted: the prompt may be megabytes long.
        std::string text = Text::trimmedPrefixCharacters(promptText(*object, joined), kPromptCharacters);
        if (text.empty() || text.starts_with("<") || text.starts_with("[Request interrupted"))
            return;
        promptTotal += Text::characterCount(text);
        prompts.push_back(std::move(text));
    }

    std::optional<std::string> title() const
    {
        std::optional<std::string> lastPrompt;
        if (!prompts.empty())
            lastPrompt = prompts.back();
        return ClaudeHistory::chooseTitle(customTitle, aiTitle, lastPrompt);
    }
};

enum class Outcome { Indexed, Rejected, Unreadable };

Outcome readTranscript(const std::string& file, double modified, std::int64_t size,
                       std::optional<IndexedConversation>& entry)
{
    TranscriptReading reading;
    // Reading stops at the line that drops the file, which ends as absent
    // whatever follows.
    bool opened = TranscriptLines::read(file, nullptr, [&](std::string_view line, bool) {
                      reading.line(line);
                      return !reading.dropped;
                  }).opened;
    if (!opened)
        return Outcome::Unreadable;
    if (reading.dropped)
        return Outcome::Rejected;
    std::optional<std::string> title = reading.title();
    if (!title)
        return Outcome::Rejected;
    entry = IndexedConversation{std::string(stem(Files::lastPathComponent(file))),
                                file,
                                modified,
                                size,
                                std::move(reading.workingFolder),
                                std::move(*title),
                                std::move(reading.prompts)};
    return Outcome::Indexed;
}

struct TranscriptFile {
    std::string path;
    FileStamp stamp;
};

bool isUnchanged(const FileStamp& known, const FileStamp& now)
{
    return known.size == now.size && std::fabs(known.modified - now.modified) < 1.0;
}

std::vector<TranscriptFile> listTranscripts(const std::string& root)
{
    std::vector<TranscriptFile> files;
    std::optional<std::vector<DirectoryEntry>> folders = listDirectory(root);
    if (!folders)
        return files;
    for (const DirectoryEntry& folder : *folders) {
        if (isTemporaryFolder(folder.name))
            continue;
        std::string folderPath = Files::joinPath(root, folder.name);
        std::optional<std::vector<DirectoryEntry>> items = listDirectory(folderPath);
        if (!items)
            continue;
        for (const DirectoryEntry& item : *items) {
            if (!hasTranscriptExtension(item.name))
                continue;
            files.push_back({Files::joinPath(folderPath, item.name),
                             {item.modified.value_or(Support::Time::kDistantPast), static_cast<std::int64_t>(item.size.value_or(0))}});
        }
    }
    return files;
}

} // namespace

std::string indexFile(std::string_view supportDirectory) { return Files::joinPath(supportDirectory, kFileName); }

std::optional<IndexedConversation> read(const std::string& file, double modified, std::int64_t size)
{
    std::optional<IndexedConversation> entry;
    readTranscript(file, modified, size, entry);
    return entry;
}

std::vector<IndexedConversation> refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
                                         const Progress& progress, RejectedFiles* rejected, Support::Executor& executor)
{
    std::vector<TranscriptFile> files = listTranscripts(root);
    std::unordered_map<std::string_view, const IndexedConversation*> known;
    known.reserve(previous.size());
    for (const IndexedConversation& entry : previous)
        known.emplace(entry.file, &entry); // the earlier of two equal paths stays

    std::vector<std::optional<IndexedConversation>> slots(files.size());
    std::vector<Outcome> outcomes(files.size(), Outcome::Unreadable);
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TranscriptFile& file = files[i];
        if (auto it = known.find(file.path); it != known.end()
            && isUnchanged({it->second->modified, it->second->size}, file.stamp)) {
            slots[i] = *it->second;
            outcomes[i] = Outcome::Indexed;
            continue;
        }
        if (rejected) {
            if (auto it = rejected->find(file.path); it != rejected->end() && isUnchanged(it->second, file.stamp)) {
                outcomes[i] = Outcome::Rejected;
                continue;
            }
        }
        toRead.push_back(i);
    }

    auto readOne = [&](std::size_t i) {
        try {
            outcomes[i] = readTranscript(files[i].path, files[i].stamp.modified, files[i].stamp.size, slots[i]);
        } catch (const std::exception&) {
            // Out of memory on a monstrous line: leave the file out this time.
            slots[i].reset();
            outcomes[i] = Outcome::Unreadable;
        }
    };
    if (progress) {
        // Progress is reported in listing order, before each file.
        std::size_t nextRead = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            progress(i, files.size());
            if (nextRead < toRead.size() && toRead[nextRead] == i) {
                readOne(i);
                ++nextRead;
            }
        }
    } else {
        executor.forEach(toRead.size(), [&](std::size_t k) { readOne(toRead[k]); });
    }

    if (rejected) {
        RejectedFiles current;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (outcomes[i] == Outcome::Rejected)
                current.emplace(files[i].path, files[i].stamp);
        }
        *rejected = std::move(current);
    }

    std::vector<IndexedConversation> result;
    result.reserve(files.size());
    for (std::optional<IndexedConversation>& slot : slots) {
        if (slot)
            result.push_back(std::move(*slot));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const IndexedConversation& a, const IndexedConversation& b) { return a.modified > b.modified; });
    return result;
}

} // namespace TalvoCore::Transcripts::ConversationIndex
