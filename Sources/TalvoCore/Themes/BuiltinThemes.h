#pragma once

// The nine themes that ship inside the program, shown before the user's own
// themes wherever themes are listed. talvoNoc (dark) and talvoDzien (light)
// are the defaults and the fallbacks of the theme manager.
//
// Each theme is built on first use (thread-safe function-local statics) and
// never changes afterwards.

#include "TalvoCore/Themes/Theme.h"

#include <optional>
#include <string_view>
#include <vector>

namespace TalvoCore::Themes::BuiltinThemes {

const Theme& talvoNoc();
const Theme& talvoDzien();
const Theme& darkModern();
const Theme& lightModern();
const Theme& tokyoNight();
const Theme& catppuccinMocha();
const Theme& catppuccinLatte();
const Theme& dracula();
const Theme& solarizedLight();

/// The nine themes in their fixed order, talvoNoc and talvoDzien first.
const std::vector<Theme>& all();

/// The built-in theme whose id equals `id` exactly (case-sensitive, untrimmed).
std::optional<Theme> theme(std::string_view id);

} // namespace TalvoCore::Themes::BuiltinThemes
