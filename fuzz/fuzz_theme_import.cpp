// Theme files come from the user: any bytes must end in a theme that passes
// validation or in an exception with a Polish message, never in a crash.

#include "TalvoCore/PropertyList/PropertyList.h"
#include "TalvoCore/Themes/ThemeImport.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr std::string_view kNames[] = {"motyw.itermcolors", "motyw.json", "motyw"};
    const std::string_view name = kNames[data[0] % 3];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const auto theme = TalvoCore::Themes::ThemeImport::parse(bytes, name);
        if (theme.validationError())
            std::abort();
    } catch (const TalvoCore::Themes::ThemeImport::ImportError&) {
    } catch (const TalvoCore::PropertyList::PropertyListError&) {
    }
    return 0;
}
