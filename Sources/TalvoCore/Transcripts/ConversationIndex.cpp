#include "TalvoCore/Transcripts/ConversationIndex.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Time.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Transcripts/ByteSearch.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/DirectoryListing.h"
#include "TalvoCore/Transcripts/PromptLine.h"
#include "TalvoCore/Transcripts/TranscriptLines.h"

#include <algorithm>
#include <atomic>
#include <mutex>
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
// How much of a prompt's text, as written in the line, the reading keeps:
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

// Where the patterns a line is read for stand, found in the pass over the
// bytes that also finds the line ends: each pattern starts with a quote and
// two bytes of its own, so only quotes before one of those pairs are
// compared. Most bytes are tool output and replies that hold none of them.
struct PatternsFound {
    const char* entryPoint = nullptr; // the first
    const char* workingFolder = nullptr; // the first
    bool title = false; // kCustomTitle or kAiTitle
    bool userRole = false;
    bool toolResult = false;
    bool meta = false;

    static constexpr char kPairs[] = "encwcuairotois";

    // A candidate: `rest` starts with a quote and one of kPairs. It may run
    // past the line's end: no pattern holds a line feed, so a match lies
    // within the line.
    void candidate(std::string_view rest)
    {
        static_assert(kEntryPoint.starts_with("\"en") && kWorkingFolder.starts_with("\"cw")
                      && kCustomTitle.starts_with("\"cu") && kAiTitle.starts_with("\"ai")
                      && kUserRole.starts_with("\"ro") && kToolResult.starts_with("\"to")
                      && kMeta.starts_with("\"is"));
        switch (rest[1]) {
        case 'e':
            if (!entryPoint && rest.starts_with(kEntryPoint))
                entryPoint = rest.data();
            break;
        case 'c':
            if (rest.starts_with(kCustomTitle))
                title = true;
            else if (!workingFolder && rest.starts_with(kWorkingFolder))
                workingFolder = rest.data();
            break;
        case 'a':
            title = title || rest.starts_with(kAiTitle);
            break;
        case 'r':
            userRole = userRole || rest.starts_with(kUserRole);
            break;
        case 't':
            toolResult = toolResult || rest.starts_with(kToolResult);
            break;
        case 'i':
            meta = meta || rest.starts_with(kMeta);
            break;
        default:
            break;
        }
    }
};

// What reading one transcript gathers, line by line.
struct TranscriptReading {
    bool dropped = false;
    std::optional<std::string> workingFolder;
    std::optional<std::string> customTitle;
    std::optional<std::string> aiTitle;
    std::vector<std::string> prompts;
    std::size_t promptTotal = 0;

    // Whole lines, each with its line feed, or a last line without one: the
    // lines and their patterns are found in one pass. False once dropped.
    bool lines(std::string_view text)
    {
        PatternsFound found;
        std::size_t start = 0;
        auto lineEnd = [&](std::size_t end) {
            line(text.substr(start, end - start), found);
            found = {};
            start = end + 1;
            return !dropped;
        };
        forEachQuotedPairAndLineFeed(
            text, PatternsFound::kPairs,
            [&](std::size_t at) {
                found.candidate(text.substr(at));
                return true;
            },
            lineEnd);
        if (!dropped && start < text.size())
            lineEnd(text.size());
        return !dropped;
    }

    void line(std::string_view line, const PatternsFound& found)
    {
        if (line.size() < kShortestLine || dropped)
            return;
        if (found.entryPoint) {
            std::string_view rest = line.substr(static_cast<std::size_t>(found.entryPoint - line.data()) + kEntryPoint.size());
            if (rest.starts_with("sdk")) {
                dropped = true;
                return;
            }
        }
        if (!workingFolder && found.workingFolder) {
            std::string_view rest = line.substr(static_cast<std::size_t>(found.workingFolder - line.data()) + kWorkingFolder.size());
            std::size_t quote = rest.find('"');
            if (quote != std::string_view::npos)
                workingFolder = Text::decodeUtf8Lossy(rest.substr(0, quote));
        }
        if (found.title) {
            if (std::optional<Json::Value> object = Json::parseObject(line)) {
                if (auto value = Json::string(*object, "customTitle"))
                    customTitle = std::move(value);
                if (auto value = Json::string(*object, "aiTitle"))
                    aiTitle = std::move(value);
            }
            return;
        }
        if (promptTotal >= kPromptTotal || !found.userRole || found.toolResult || found.meta)
            return;
        // The line stays in the reading buffer; no copy of a long prompt is made.
        std::optional<std::string> prompt = PromptLine::read(line, kPromptBytesKept);
        if (!prompt)
            return;
        // Cut before anything is converted: the prompt may be megabytes long.
        std::string text = Text::trimmedPrefixCharacters(*prompt, kPromptCharacters);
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

} // namespace

// Outside the unnamed namespace: a refresh's shared state holds them.
enum class Outcome { Indexed, Rejected, Unreadable };

struct TranscriptFile {
    std::string path;
    FileStamp stamp;
};

namespace {

Outcome readTranscript(const std::string& file, double modified, std::int64_t size,
                       std::optional<IndexedConversation>& entry)
{
    TranscriptReading reading;
    // Reading stops at the line that drops the file, which ends as absent
    // whatever follows.
    bool opened =
        TranscriptLines::readBlocks(file, nullptr, [&](std::string_view lines, bool) { return reading.lines(lines); })
            .opened;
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

struct Refresh::State {
    std::vector<TranscriptFile> files;
    std::vector<std::size_t> toRead;
    // Per transcript to read: 0 nobody started, 1 started, 2 read.
    std::unique_ptr<std::atomic<int>[]> progress;
    std::atomic<std::size_t> reads{0};
    mutable std::mutex mutex;
    std::vector<std::optional<IndexedConversation>> slots;
    std::vector<Outcome> outcomes;

    // Reads the k-th transcript to read; its result counts unless another
    // reader's came first.
    void read(std::size_t k)
    {
        const std::size_t i = toRead[k];
        ++reads;
        std::optional<IndexedConversation> entry;
        Outcome outcome = Outcome::Unreadable;
        try {
            outcome = readTranscript(files[i].path, files[i].stamp.modified, files[i].stamp.size, entry);
        } catch (const std::exception&) {
            // Out of memory on a monstrous line: leave the file out this time.
            entry.reset();
            outcome = Outcome::Unreadable;
        }
        std::lock_guard lock(mutex);
        if (progress[k].load() == 2)
            return;
        slots[i] = std::move(entry);
        outcomes[i] = outcome;
        progress[k].store(2);
    }

    bool claim(std::size_t k)
    {
        int unread = 0;
        return progress[k].compare_exchange_strong(unread, 1);
    }
};

Refresh::Refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
                 const RejectedFiles* rejected)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.files = listTranscripts(root);
    std::unordered_map<std::string_view, const IndexedConversation*> known;
    known.reserve(previous.size());
    for (const IndexedConversation& entry : previous)
        known.emplace(entry.file, &entry); // the earlier of two equal paths stays

    state.slots.resize(state.files.size());
    state.outcomes.assign(state.files.size(), Outcome::Unreadable);
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        const TranscriptFile& file = state.files[i];
        if (auto it = known.find(file.path); it != known.end()
            && isUnchanged({it->second->modified, it->second->size}, file.stamp)) {
            state.slots[i] = *it->second;
            state.outcomes[i] = Outcome::Indexed;
            continue;
        }
        if (rejected) {
            if (auto it = rejected->find(file.path); it != rejected->end() && isUnchanged(it->second, file.stamp)) {
                state.outcomes[i] = Outcome::Rejected;
                continue;
            }
        }
        state.toRead.push_back(i);
    }
    state.progress = std::make_unique<std::atomic<int>[]>(state.toRead.size());
}

Refresh::~Refresh() = default;

std::size_t Refresh::files() const { return m_state->files.size(); }

std::size_t Refresh::toRead() const { return m_state->toRead.size(); }

std::size_t Refresh::reads() const { return m_state->reads.load(); }

void Refresh::readInTurn(const Progress& progress)
{
    State& state = *m_state;
    std::size_t k = 0;
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        if (progress)
            progress(i, state.files.size());
        if (k < state.toRead.size() && state.toRead[k] == i) {
            if (state.claim(k))
                state.read(k);
            ++k;
        }
    }
}

void Refresh::readRest(Support::Executor& executor)
{
    State& state = *m_state;
    const std::size_t count = state.toRead.size();
    // The largest first: one read last of a transcript of tens of megabytes
    // would keep one core busy after all the others are done.
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&state](std::size_t a, std::size_t b) {
        return state.files[state.toRead[a]].stamp.size > state.files[state.toRead[b]].stamp.size;
    });
    executor.forEach(count, [&state, &order](std::size_t j) {
        if (state.claim(order[j]))
            state.read(order[j]);
    });
    // What another reader started and has not finished.
    std::vector<std::size_t> started;
    for (std::size_t k = 0; k < count; ++k)
        if (state.progress[k].load() != 2)
            started.push_back(k);
    executor.forEach(started.size(), [&state, &started](std::size_t j) { state.read(started[j]); });
}

std::vector<IndexedConversation> Refresh::entries(RejectedFiles* rejected) const
{
    const State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (rejected) {
        RejectedFiles current;
        for (std::size_t i = 0; i < state.files.size(); ++i) {
            if (state.outcomes[i] == Outcome::Rejected)
                current.emplace(state.files[i].path, state.files[i].stamp);
        }
        *rejected = std::move(current);
    }
    std::vector<IndexedConversation> result;
    result.reserve(state.files.size());
    for (const std::optional<IndexedConversation>& slot : state.slots) {
        if (slot)
            result.push_back(*slot);
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const IndexedConversation& a, const IndexedConversation& b) { return a.modified > b.modified; });
    return result;
}

std::vector<IndexedConversation> refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
                                         const Progress& progress, RejectedFiles* rejected, Support::Executor& executor)
{
    Refresh refresh(previous, root, rejected);
    if (progress)
        refresh.readInTurn(progress); // progress in listing order, before each file
    else
        refresh.readRest(executor);
    return refresh.entries(rejected);
}

} // namespace TalvoCore::Transcripts::ConversationIndex
