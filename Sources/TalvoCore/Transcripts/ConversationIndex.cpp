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

// How a refresh is shared without a lock: every transcript to read has an
// atomic claim (0 nobody started, 1 started) and an atomic result pointer,
// set once by the first reader to finish it (compare-and-swap from null); a
// reader that loses drops its own. A reader is never made to wait for
// another, so readers of normal priority never wait on the preparation's
// thread, which runs at idle priority and may not be scheduled for seconds
// on a busy machine. The files are taken newest first (the order of the
// index), so what is settled from the newest down is already the top of the
// final list.
struct Refresh::State {
    using Settled = Refresh::Settled;

    struct Result {
        std::optional<IndexedConversation> entry;
        Outcome outcome = Outcome::Unreadable;
    };

    std::vector<TranscriptFile> files;
    /// File indices, newest first: the index's own order.
    std::vector<std::size_t> newest;
    /// Per file: its place among those to read, or kKept.
    std::vector<std::size_t> readIndex;
    std::vector<std::size_t> toRead;
    /// Entries reused unchanged, and what is known of the others (under no
    /// lock: written only while the refresh is made).
    std::vector<std::optional<IndexedConversation>> kept;
    std::vector<Outcome> keptOutcomes;
    std::unique_ptr<std::atomic<int>[]> claims;
    std::unique_ptr<std::atomic<Result*>[]> results;
    std::atomic<std::size_t> reads{0};
    /// Whether every entry of the previous list is kept (and none twice).
    bool keptEveryPrevious = false;
    /// How many of `newest` are settled, and who is counting them now.
    std::atomic<std::size_t> settled{0};
    std::atomic<bool> counting{false};

    static constexpr std::size_t kKept = static_cast<std::size_t>(-1);

    ~State()
    {
        for (std::size_t k = 0; k < toRead.size(); ++k)
            delete results[k].load();
    }

    const Result* result(std::size_t k) const { return results[k].load(std::memory_order_acquire); }

    bool isSettled(std::size_t file) const
    {
        const std::size_t k = readIndex[file];
        return k == kKept || result(k) != nullptr;
    }

    // Reads the k-th transcript to read; its result counts unless another
    // reader's came first.
    void read(std::size_t k)
    {
        const std::size_t i = toRead[k];
        ++reads;
        auto own = std::make_unique<Result>();
        try {
            own->outcome = readTranscript(files[i].path, files[i].stamp.modified, files[i].stamp.size, own->entry);
        } catch (const std::exception&) {
            // Out of memory on a monstrous line: leave the file out this time.
            own->entry.reset();
            own->outcome = Outcome::Unreadable;
        }
        Result* none = nullptr;
        if (results[k].compare_exchange_strong(none, own.get(), std::memory_order_acq_rel))
            own.release();
    }

    bool claim(std::size_t k)
    {
        int unread = 0;
        return claims[k].compare_exchange_strong(unread, 1);
    }

    // Counts the settled files from the newest down and tells `settled` when
    // the count grew, unless another reader is doing so (nobody waits for
    // it: a count missed now is made by the next reader or at the end).
    void countSettled(const Settled& told)
    {
        if (counting.exchange(true, std::memory_order_acquire))
            return;
        const std::size_t before = settled.load();
        std::size_t count = before;
        while (count < newest.size() && isSettled(newest[count]))
            ++count;
        settled.store(count);
        // Told while still counting, so that calls never overlap.
        if (count != before && told)
            told(count);
        counting.store(false, std::memory_order_release);
    }

    std::optional<IndexedConversation> entryOf(std::size_t file) const
    {
        const std::size_t k = readIndex[file];
        if (k == kKept)
            return kept[file];
        const Result* done = result(k);
        return done ? done->entry : std::nullopt;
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

    const std::size_t count = state.files.size();
    state.kept.resize(count);
    state.keptOutcomes.assign(count, Outcome::Unreadable);
    state.readIndex.assign(count, State::kKept);
    std::vector<double> modified(count);
    std::size_t keptCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TranscriptFile& file = state.files[i];
        modified[i] = file.stamp.modified;
        if (auto it = known.find(file.path); it != known.end()
            && isUnchanged({it->second->modified, it->second->size}, file.stamp)) {
            ++keptCount;
            state.kept[i] = *it->second;
            state.keptOutcomes[i] = Outcome::Indexed;
            modified[i] = it->second->modified; // the entry keeps its own time
            continue;
        }
        if (rejected) {
            if (auto it = rejected->find(file.path); it != rejected->end() && isUnchanged(it->second, file.stamp)) {
                state.keptOutcomes[i] = Outcome::Rejected;
                continue;
            }
        }
        state.readIndex[i] = state.toRead.size();
        state.toRead.push_back(i);
    }
    // Two listed paths never name one entry, so with nothing left out of
    // `previous` every entry of it is kept, once.
    state.keptEveryPrevious = keptCount == previous.size() && known.size() == previous.size();
    // Newest first, equal times in listing order: the order of entries().
    state.newest.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        state.newest[i] = i;
    std::stable_sort(state.newest.begin(), state.newest.end(),
                     [&modified](std::size_t a, std::size_t b) { return modified[a] > modified[b]; });
    state.claims = std::make_unique<std::atomic<int>[]>(state.toRead.size());
    state.results = std::make_unique<std::atomic<State::Result*>[]>(state.toRead.size());
    for (std::size_t k = 0; k < state.toRead.size(); ++k)
        state.results[k].store(nullptr);
}

Refresh::~Refresh() = default;

std::size_t Refresh::files() const { return m_state->files.size(); }

std::size_t Refresh::toRead() const { return m_state->toRead.size(); }

bool Refresh::unchanged() const
{
    const State& state = *m_state;
    if (!state.keptEveryPrevious)
        return false;
    for (std::size_t k = 0; k < state.toRead.size(); ++k) {
        const State::Result* done = state.result(k);
        if (!done || done->entry)
            return false;
    }
    return true;
}

std::size_t Refresh::reads() const { return m_state->reads.load(); }

void Refresh::readInTurn(const Progress& progress)
{
    State& state = *m_state;
    for (std::size_t n = 0; n < state.newest.size(); ++n) {
        if (progress)
            progress(n, state.files.size());
        const std::size_t k = state.readIndex[state.newest[n]];
        if (k != State::kKept && state.claim(k))
            state.read(k);
    }
}

void Refresh::readRest(Support::Executor& executor, const Settled& settled)
{
    State& state = *m_state;
    // Newest first, so that the top of the list is complete first; the
    // transcript another reader is in the middle of (the preparation's, at
    // the edge of what it has read) is read again at once rather than waited
    // for, or the newest files could not count as settled until the end.
    std::vector<std::size_t> order;
    std::vector<char> again;
    order.reserve(state.toRead.size());
    for (const std::size_t file : state.newest) {
        const std::size_t k = state.readIndex[file];
        if (k == State::kKept || state.result(k))
            continue;
        order.push_back(k);
        again.push_back(state.claims[k].load() != 0);
    }
    state.countSettled(settled);
    executor.forEach(order.size(), [&state, &order, &again, &settled](std::size_t j) {
        const std::size_t k = order[j];
        if (!state.result(k) && (again[j] || state.claim(k)))
            state.read(k);
        state.countSettled(settled);
    });
    // What another reader claimed after the look above and has not finished.
    std::vector<std::size_t> started;
    for (const std::size_t k : order)
        if (!state.result(k))
            started.push_back(k);
    executor.forEach(started.size(), [&state, &started](std::size_t j) { state.read(started[j]); });
    // Every reader has returned, so nobody is counting: the last count is
    // made here when a reader's count missed the last files.
    state.countSettled(settled);
}

std::size_t Refresh::settledNewest() const
{
    return m_state->settled.load();
}

void Refresh::countSettled(const Settled& settled)
{
    m_state->countSettled(settled);
}

std::vector<IndexedConversation> Refresh::entries(RejectedFiles* rejected) const
{
    return newestEntries(m_state->files.size(), rejected);
}

std::vector<IndexedConversation> Refresh::newestEntries(std::size_t files, RejectedFiles* rejected) const
{
    const State& state = *m_state;
    if (rejected) {
        RejectedFiles current;
        for (std::size_t i = 0; i < state.files.size(); ++i) {
            const std::size_t k = state.readIndex[i];
            const State::Result* done = k == State::kKept ? nullptr : state.result(k);
            const Outcome outcome = k == State::kKept ? state.keptOutcomes[i] : done ? done->outcome : Outcome::Unreadable;
            if (outcome == Outcome::Rejected)
                current.emplace(state.files[i].path, state.files[i].stamp);
        }
        *rejected = std::move(current);
    }
    std::vector<IndexedConversation> result;
    files = std::min(files, state.newest.size());
    result.reserve(files);
    for (std::size_t n = 0; n < files; ++n)
        if (auto entry = state.entryOf(state.newest[n]))
            result.push_back(std::move(*entry));
    return result;
}

std::vector<IndexedConversation> refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
                                         const Progress& progress, RejectedFiles* rejected, Support::Executor& executor)
{
    Refresh refresh(previous, root, rejected);
    if (progress)
        refresh.readInTurn(progress); // progress newest first, before each file
    else
        refresh.readRest(executor);
    return refresh.entries(rejected);
}

} // namespace TalvoCore::Transcripts::ConversationIndex
