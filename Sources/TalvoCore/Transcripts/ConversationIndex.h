#pragma once

// The conversation search index: one entry per Claude Code transcript with
// its title, working folder and the user's own prompts, kept in
// "rozmowy-indeks.json" and brought up to date by re-reading only transcripts
// whose size or modification time changed.
//
// Reading a transcript classifies each line by exact byte patterns on the
// raw bytes; only title records and lines that pass every prompt test are
// parsed as JSON. Transcripts of SDK and `claude -p` runs are left out.

#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Transcripts/IndexedConversation.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace TalvoCore::Transcripts::ConversationIndex {

inline constexpr std::string_view kFileName = "rozmowy-indeks.json";
inline constexpr std::size_t kPromptCharacters = 600;
inline constexpr std::size_t kPromptTotal = 24000;

/// Called before each transcript is examined with (files examined so far, files found).
using Progress = std::function<void(std::size_t examined, std::size_t total)>;

struct FileStamp {
    double modified = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

/// Transcripts `read` turned down (SDK runs, untitled ones), by path, so that
/// the next refresh need not open them again while they stay unchanged. Kept
/// by the caller between refreshes; results are the same with or without it.
using RejectedFiles = std::unordered_map<std::string, FileStamp>;

/// "<supportDirectory>/rozmowy-indeks.json".
std::string indexFile(std::string_view supportDirectory);

/// The new list, newest first. Entries of `previous` are reused when their
/// file's size is equal and its time differs by less than a second. Without
/// `progress`, transcripts are read on `executor`; with it, in order on the
/// calling thread. The result does not depend on the executor.
std::vector<IndexedConversation> refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
                                         const Progress& progress = {}, RejectedFiles* rejected = nullptr,
                                         Support::Executor& executor = Support::sharedExecutor());

/// One refresh, shared out: a reader that goes through the transcripts in
/// turn (the preparation at idle priority) and, when the user is waiting,
/// readers that take every transcript nobody has started on, on every core.
/// No transcript is read twice unless a reader started on it and has not
/// finished when the others get to it: then it is read once more rather than
/// waited for (a reader of idle priority may not run for a while on a busy
/// machine). Readers share no lock and never wait for one another. Every
/// reader takes the transcripts newest first, the order of the index, so the
/// newest ones settle first and the top of the list is known before the
/// rest. Every member may be called from any thread at any time.
class Refresh {
public:
    /// Called by a reader with how many of the transcripts, newest first, are
    /// settled (read, reused or turned down) when that number grew.
    using Settled = std::function<void(std::size_t newestSettled)>;

    /// Lists the transcripts under `root` and finds those `previous` (or
    /// `rejected`) already holds unchanged.
    Refresh(const std::vector<IndexedConversation>& previous, const std::string& root,
            const RejectedFiles* rejected = nullptr);
    ~Refresh();
    Refresh(const Refresh&) = delete;
    Refresh& operator=(const Refresh&) = delete;

    /// Transcripts found, and how many of them are to be read.
    std::size_t files() const;
    std::size_t toRead() const;
    /// Every entry of `previous` kept as it was, and every transcript to read
    /// read and turned down (or none to read): the refreshed list is
    /// `previous` itself.
    bool unchanged() const;
    /// Reads newest first, calling `progress` before each transcript
    /// (examined, found). A `progress` that throws stops the reading there;
    /// what was read stays.
    void readInTurn(const Progress& progress);
    /// Reads every transcript not read yet on `executor`, newest first, and
    /// returns when all are read. `settled` is called on the readers'
    /// threads, one call at a time, with growing counts, the last one
    /// files() unless a count is made elsewhere at the same time.
    void readRest(Support::Executor& executor, const Settled& settled = {});
    /// How many of the transcripts, newest first, were settled at the last count.
    std::size_t settledNewest() const;
    /// Counts them now and tells `settled` when the number grew, unless a
    /// reader is counting at the same time.
    void countSettled(const Settled& settled);
    /// The entries so far, newest first: those kept and those read. With
    /// `rejected`, the transcripts turned down so far are put there.
    std::vector<IndexedConversation> entries(RejectedFiles* rejected = nullptr) const;
    /// The entries of the `files` newest transcripts, as entries() lists
    /// them: when those are settled, the first entries of the final list.
    std::vector<IndexedConversation> newestEntries(std::size_t files, RejectedFiles* rejected = nullptr) const;
    /// How many times a transcript was read, by every reader.
    std::size_t reads() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// One transcript's entry; nullopt when it cannot be opened, is an SDK run or
/// has no title.
std::optional<IndexedConversation> read(const std::string& file, double modified, std::int64_t size);

/// The stored list; empty when the file is missing or any entry is malformed.
std::vector<IndexedConversation> load(const std::string& indexFile);

/// Writes the list atomically, creating missing folders; a failure leaves an
/// earlier file as it was and returns false, reporting nothing.
bool save(const std::vector<IndexedConversation>& entries, const std::string& indexFile);

/// Case folded, diacritics removed (ą → a, ż → z), "ł" and "Ł" → "l".
std::string fold(std::string_view text);

/// fold of every entry's title and prompts, in list order, made on `executor`.
std::vector<FoldedConversation> foldAll(const std::vector<IndexedConversation>& entries,
                                        Support::Executor& executor = Support::sharedExecutor());

/// Entries, in list order, whose folded title or prompts hold every query
/// word of at least 2 characters; at most `limit` hits, each with a copy of
/// its entry.
std::vector<ConversationHit> search(const std::vector<IndexedConversation>& entries, std::string_view query,
                                    std::size_t limit);

/// The same over folded forms made earlier with foldAll(entries). With
/// `owner`, which keeps `entries` alive and unchanged, each hit refers to its
/// entry in `entries` (and holds `owner`) instead of copying it.
std::vector<ConversationHit> search(const std::vector<IndexedConversation>& entries,
                                    const std::vector<FoldedConversation>& folded, std::string_view query,
                                    std::size_t limit, const std::shared_ptr<const void>& owner = {});

/// 140 characters of `text` (line feeds as spaces) starting 50 before the
/// first occurrence of `word` in `folded`, with "…" where cut.
std::string snippetAround(std::string_view text, std::string_view folded, std::string_view word);

} // namespace TalvoCore::Transcripts::ConversationIndex
