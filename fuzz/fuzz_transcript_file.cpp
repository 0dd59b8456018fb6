// One transcript file read by every reader that opens transcripts: the title
// rule, the search index's per-file reading and the cost reader. None may
// crash, and the incremental cost tracker fed the file in two parts (the
// first byte picks where it is cut) must count exactly what a whole read does;
// the title tracker, the same way, must find the title a read of the tail does.

#include "TalvoCore/Costs/ConversationCost.h"
#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Transcripts/ClaudeHistory.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

using TalvoCore::Costs::ConversationCost;
using TalvoCore::Costs::ConversationCostTracker;
namespace Transcripts = TalvoCore::Transcripts;

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        char folder[] = "/tmp/talvo-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        return std::string(folder) + "/11111111-2222-3333-4444-555555555555.jsonl";
    }();
    return path;
}

void writeFile(const std::string& path, std::string_view bytes, bool append)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        std::abort();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            std::abort();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

std::optional<std::string> titleOfTail(const std::string& path)
{
    auto tail = TalvoCore::Files::readTail(path, Transcripts::ClaudeHistory::kTailBytes);
    return tail ? Transcripts::ClaudeHistory::titleInJsonl(*tail) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = text.size() * data[0] / 255;
    const std::string& file = scratchFile();

    (void)Transcripts::ClaudeHistory::titleInJsonl(text);

    // The first part alone, as a tracker sees a transcript still being written.
    writeFile(file, text.substr(0, cut), false);
    ConversationCostTracker tracker;
    const auto early = tracker.update(file);
    if (!early || *early != *ConversationCost::read(file))
        __builtin_trap();
    Transcripts::ClaudeHistory::TitleTracker titles;
    if (titles.update(file) != titleOfTail(file))
        __builtin_trap();

    writeFile(file, text.substr(cut), true);
    const auto whole = ConversationCost::read(file);
    const auto tracked = tracker.update(file);
    if (!whole || !tracked || *whole != *tracked)
        __builtin_trap();
    if (titles.update(file) != titleOfTail(file))
        __builtin_trap();

    if (auto entry = Transcripts::ConversationIndex::read(file, 0, static_cast<std::int64_t>(text.size()))) {
        if (entry->title.empty())
            __builtin_trap();
        for (const std::string& prompt : entry->prompts)
            if (prompt.size() > 4 * Transcripts::ConversationIndex::kPromptCharacters)
                __builtin_trap();
    }
    return 0;
}
