#pragma once

// The texts and the command line with which the writer runs `claude` in print
// mode. The request goes to the child's standard input; the system prompt is
// one element of the argument vector, never a shell word.
//
// Linux caps a single argument at 128 KiB (MAX_ARG_STRLEN): the prompts built
// here are about 2 KB, but a caller that builds a much larger system prompt
// must check `fitsOneArgument` first, or the start fails with E2BIG.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TalvoCore::Writer::WriterPrompt {

/// The kind of text; the raw value is the id and the label shown.
enum class Kind { Reply, Email, Product, Post, Free };

/// All kinds in their fixed order.
const std::vector<Kind>& allKinds();
std::string_view rawValue(Kind kind);
/// Exact match only: other capitalisation or surrounding blanks give nullopt.
std::optional<Kind> kindFromRawValue(std::string_view raw);

enum class Tone { Plain, Warm, Formal };

const std::vector<Tone>& allTones();
std::string_view rawValue(Tone tone);
std::optional<Tone> toneFromRawValue(std::string_view raw);

struct Model {
    std::string id;   ///< what follows "--model"
    std::string name; ///< what the user sees
    bool operator==(const Model&) const = default;
};

/// Sonnet, Opus, Haiku, in this order.
const std::vector<Model>& models();

/// The rules, then the kind line and the tone line; no final line feed.
std::string system(Kind kind, Tone tone);

/// The request sent on standard input; both parts are trimmed first.
std::string request(std::string_view instruction, std::string_view material);

/// The second round: rewrite `text` (kept as it is) more humanly, naming the
/// traces the text cleaner found.
std::string humanize(std::string_view text, const std::vector<std::string>& tells);

/// The thirteen arguments after the program name; two are empty strings.
std::vector<std::string> arguments(std::string_view model, std::string_view system);

/// Linux refuses to start a program when one argument is 128 KiB or longer.
bool fitsOneArgument(std::string_view argument);

} // namespace TalvoCore::Writer::WriterPrompt
