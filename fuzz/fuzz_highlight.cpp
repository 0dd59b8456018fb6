// Tokens of any text stay ascending, inside the text and apart; the text
// probe accepts any bytes.

#include "TalvoCore/Highlight/SyntaxHighlight.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace TalvoCore;
    static constexpr const char* kExtensions[] = {"c", "py", "sh", "json", "yaml", "sql", "md"};
    const auto language = Highlight::SyntaxHighlight::language(kExtensions[data[0] % 7]);
    // The first byte picks the language and the rest becomes UTF-16 units of two bytes, an odd
    // last byte left out: 6 bytes give 2 units.
    const std::u16string_view text(reinterpret_cast<const char16_t*>(data + 1), (size - 1) / 2);
    std::size_t end = 0;
    for (const auto& token : Highlight::SyntaxHighlight::tokens(text, *language)) {
        // `end` is where the previous token stopped, so a token may start exactly there, while an
        // earlier start is an overlap.
        if (token.location < end || token.length == 0 || token.location + token.length > text.size())
            std::abort();
        end = token.location + token.length;
    }
    (void)Highlight::SyntaxHighlight::previewText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
