/*
 * Turns a plugin listing in JSON into sorted rows and searches them by folded text. parse indexes
 * the installed objects by id, walks the catalogue and joins the two, then adds the installed
 * plugins that the catalogue lacks and sorts the result. For searching, searchIndex folds the
 * texts of the rows and matching returns positions in that index, so an index must be rebuilt when
 * its rows change or are reordered. filter does both steps in one call. The only state that
 * outlives a call is a per-thread cache of folded texts.
 */
#include "TalvoCore/Plugins/PluginCatalog.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Text/Split.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_map>

namespace TalvoCore::Plugins::PluginCatalog {

namespace {

constexpr std::uint64_t kManifestLimit = 1u << 20;
// Counts cached texts, not bytes.
constexpr std::size_t kFoldCacheLimit = 100'000;

// An array counts only when every element is an object; anything else in it
// makes the whole array absent.
const Json::Value* objectArray(const Json::Value& top, std::string_view key)
{
    const Json::Value* array = Json::array(top, key);
    if (!array)
        return nullptr;
    for (const auto& element : *array)
        if (!element.is_object())
            return nullptr;
    return array;
}

std::optional<std::int64_t> installCount(const Json::Value& object)
{
    auto found = object.find("installCount");
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        // A count above the int64 maximum would turn negative in the cast, so it is treated as
        // absent and the row sorts as if it had none.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return found->get<std::int64_t>();
}

std::string manifestDescription(const Json::Value& installed)
{
    auto path = Json::string(installed, "installPath");
    if (!path)
        return {};
    // A file that cannot be read, text that is not a JSON object and a missing "description" all
    // end in an empty string, which parse takes as the cue to try "summary".
    auto bytes = Files::readFile(Files::joinPath(*path, ".claude-plugin/plugin.json"), kManifestLimit);
    auto manifest = bytes ? Json::parseObject(*bytes) : std::nullopt;
    return manifest ? Json::string(*manifest, "description").value_or("") : std::string();
}

// The repair is tried only after the plain parse has failed, so a listing that parses as it stands
// is never altered.
std::optional<Json::Value> parseListing(std::string_view listing)
{
    if (auto top = Json::parseObject(listing))
        return top;
    // Claude Code is a JavaScript program: its strings may carry lone surrogates.
    if (auto repaired = Json::replacingLoneSurrogates(listing))
        return Json::parseObject(*repaired);
    return std::nullopt;
}

struct TextHash {
    using is_transparent = void;
    // Equal text hashes equally as std::string and as std::string_view. With the transparent
    // equality of the map, a lookup therefore needs no temporary string.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// Appends the search fold of one text. ASCII (most names and descriptions)
// folds to its lower case directly; other texts go through ICU once and are
// kept, since the same rows are filtered again on every keystroke.
void appendFolded(std::string& out, std::string_view text)
{
    std::size_t start = out.size();
    out.append(text);
    // Collects the bits of all bytes, so one comparison after the loop tells whether any byte was
    // outside ASCII.
    unsigned char seen = 0;
    for (std::size_t i = start; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        seen |= c;
        // Bytes below 'A' wrap to large unsigned values, so one comparison covers both ends of the
        // range: 'Q' is 81 - 65 = 16 and becomes 'q', while '0' gives a huge number and stays.
        out[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
    }
    if (seen < 0x80)
        return;
    // Drops the half-folded copy but keeps what the caller had already put in out. The cache is
    // then searched with the untouched text.
    out.resize(start);
    thread_local std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> cache;
    auto found = cache.find(text);
    if (found == cache.end()) {
        // A full cache is emptied as a whole, which bounds its size without tracking use. The
        // iterator is assigned again from emplace, as clearing makes older ones invalid.
        if (cache.size() >= kFoldCacheLimit)
            cache.clear();
        found = cache.emplace(std::string(text), Text::searchFold(text)).first;
    }
    out += found->second;
}

std::string folded(std::string_view text)
{
    std::string out;
    appendFolded(out, text);
    return out;
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one character and gives a negative c for malformed bytes. Those
        // bytes count as part of a word, and the test for c >= 0 keeps them away from the ICU
        // property lookup.
        U8_NEXT(data, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it has to be cleared before the
            // next word is collected.
            current.clear();
        } else {
            current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

} // namespace

std::vector<PluginEntry> parse(std::string_view listing, std::string_view githubHost)
{
    auto top = parseListing(listing);
    if (!top)
        return {};

    // The pointers refer into the parsed document, so top must stay alive and unchanged until the
    // rows are built.
    std::map<std::string, const Json::Value*> installed;
    std::vector<std::string> installedOrder;
    if (const Json::Value* array = objectArray(*top, "installed")) {
        for (const auto& object : *array) {
            auto id = Json::string(object, "id");
            if (!id)
                continue;
            // For a repeated id the last object wins but the first position is kept: emplace
            // leaves an existing entry alone, so the other branch replaces the pointer.
            if (installed.emplace(*id, &object).second)
                installedOrder.push_back(*id);
            else
                installed[*id] = &object;
        }
    }

    std::vector<PluginEntry> rows;
    std::set<std::string> seen;
    if (const Json::Value* array = objectArray(*top, "available")) {
        for (const auto& object : *array) {
            auto id = Json::string(object, "pluginId");
            // Here the first object of an id wins, unlike in the installed list. The ids gathered
            // in seen also tell the second loop which plugins already have a row.
            if (!id || !seen.insert(*id).second)
                continue;
            PluginEntry row;
            row.pluginID = *id;
            row.name = Json::string(object, "name").value_or(*id);
            row.description = Json::string(object, "description").value_or("");
            row.marketplace = Json::string(object, "marketplaceName").value_or("");
            row.installs = installCount(object);
            if (const Json::Value* source = Json::object(object, "source")) {
                if (auto url = Json::string(*source, "url"))
                    row.sourceURL = *url;
                else if (auto repo = Json::string(*source, "repo"))
                    row.sourceURL = "https://" + std::string(githubHost) + "/" + *repo;
            }
            auto own = installed.find(*id);
            row.installed = own != installed.end();
            // The test of row.installed must come first, since own is the end iterator for a
            // plugin that is not installed.
            row.enabled = row.installed && Json::boolean(*own->second, "enabled").value_or(false);
            row.version = row.installed ? Json::string(*own->second, "version") : std::nullopt;
            // Also reached for an installed plugin whose own object names no version.
            if (!row.version)
                row.version = Json::string(object, "version");
            rows.push_back(std::move(row));
        }
    }

    for (const auto& id : installedOrder) {
        if (seen.contains(id))
            continue;
        const Json::Value& object = *installed[id];
        // "tool@market" gives the name "tool" and the marketplace "market". An id that yields no
        // pieces serves as the name itself.
        auto pieces = Text::splitNonEmpty(id, '@');
        PluginEntry row;
        row.pluginID = id;
        // Claude Code's own built-in plugins ("…@builtin") have no folder:
        // they carry a display name and a one-line summary instead.
        row.name = Json::string(object, "displayName").value_or(pieces.empty() ? id : std::string(pieces[0]));
        row.marketplace = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
        row.description = manifestDescription(object);
        if (row.description.empty())
            row.description = Json::string(object, "summary").value_or("");
        row.installed = true;
        row.enabled = Json::boolean(object, "enabled").value_or(false);
        row.version = Json::string(object, "version");
        rows.push_back(std::move(row));
    }

    // The sort is stable, so rows equal in all three keys keep catalogue order, with those from
    // the installed list after them. An installed plugin without a count still comes before an
    // uninstalled one with 5000 installs.
    std::stable_sort(rows.begin(), rows.end(), [](const PluginEntry& a, const PluginEntry& b) {
        if (a.installed != b.installed)
            return a.installed;
        std::int64_t countA = a.installs.value_or(-1), countB = b.installs.value_or(-1);
        if (countA != countB)
            return countA > countB;
        // UTF-8 byte order is code-point order.
        return a.name < b.name;
    });
    return rows;
}

SearchIndex searchIndex(const std::vector<PluginEntry>& rows, const std::map<std::string, std::string>& polish)
{
    SearchIndex index;
    index.texts.reserve(rows.size());
    for (const auto& row : rows) {
        std::string text;
        appendFolded(text, row.name);
        // Query words contain no white space, so the separator stops a match from running across
        // two fields: "git" followed by "hub tools" is not found by "github".
        text += ' ';
        appendFolded(text, row.description);
        text += ' ';
        if (auto found = polish.find(row.pluginID); found != polish.end())
            appendFolded(text, found->second);
        index.texts.push_back(std::move(text));
    }
    return index;
}

std::vector<std::size_t> matching(const SearchIndex& index, std::string_view query)
{
    // The query gets the same fold as the index, without which the byte search would miss matches.
    // Words match anywhere in the text, so "hub" finds "github". With no words all_of is true and
    // every position is kept.
    std::vector<std::string> wanted = words(folded(query));
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < index.texts.size(); ++i) {
        const std::string& text = index.texts[i];
        bool all = std::all_of(wanted.begin(), wanted.end(),
                               [&](const std::string& word) { return text.find(word) != std::string::npos; });
        if (all)
            kept.push_back(i);
    }
    return kept;
}

std::vector<PluginEntry> filter(const std::vector<PluginEntry>& rows, std::string_view query,
                                const std::map<std::string, std::string>& polish)
{
    // A query without words returns before an index is built for nothing.
    if (words(folded(query)).empty())
        return rows;
    std::vector<PluginEntry> kept;
    for (std::size_t i : matching(searchIndex(rows, polish), query))
        kept.push_back(rows[i]);
    return kept;
}

} // namespace TalvoCore::Plugins::PluginCatalog
