// The program's own files read back from disk, where anything may have
// replaced them: a theme document and the conversation search index. Any
// bytes end in a value or a refusal (a DecodeError for a theme, an empty
// list for the index), and what loads comes back equal after a save.

#include "FuzzScratch.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Themes/Theme.h"
#include "TalvoCore/Transcripts/ConversationIndex.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace Index = TalvoCore::Transcripts::ConversationIndex;
using TalvoCore::Themes::Theme;
using TalvoCore::Transcripts::IndexedConversation;

namespace {

void writeFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        std::abort();
    std::fclose(file);
}

// Times are stored from another epoch, so the last bit may move once.
bool sameEntries(const std::vector<IndexedConversation>& a, const std::vector<IndexedConversation>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        IndexedConversation left = a[i];
        IndexedConversation right = b[i];
        const double tolerance = 1e-6 * std::max(1.0, std::fabs(left.modified));
        if (!(std::fabs(left.modified - right.modified) <= tolerance))
            return false;
        left.modified = right.modified = 0;
        if (left != right)
            return false;
    }
    return true;
}

void theme(std::string_view bytes)
{
    Theme first;
    try {
        first = Theme::fromJsonText(bytes);
    } catch (const TalvoCore::Json::DecodeError&) {
        return;
    }
    (void)first.validationError();
    const Theme second = Theme::fromJsonText(TalvoCore::Json::pretty(first.toJson()));
    if (second != first)
        __builtin_trap();
}

void index(std::string_view bytes)
{
    const std::string file = scratchFolder() + "/" + std::string(Index::kFileName);
    writeFile(file, bytes);
    const auto first = Index::load(file);
    if (first.empty())
        return;
    Index::save(first, file);
    const auto second = Index::load(file);
    if (!sameEntries(first, second))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        index(bytes);
    else
        theme(bytes);
    return 0;
}
