// The text cleaner takes whatever a model replies, invalid UTF-8 included.

#include "TalvoCore/Writer/HumanText.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool flags = size > 0 && (data[0] & 1);
    const auto cleaned = TalvoCore::Writer::HumanText::clean(text, flags, !flags);
    (void)TalvoCore::Writer::HumanText::aiTells(cleaned.text);
    (void)cleaned.report.summary();
    return 0;
}
