#include "Plugins/PluginCatalog.h"

#include "Files/FileIO.h"
#include "Json/Json.h"
#include "Text/Split.h"
#include "Text/Unicode.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_map>

namespace TalvoCore::Plugins::PluginCatalog {

namespace {

constexpr std::uint64_t kManifestLimit = 1u << 20;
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
    auto bytes = Files::readFile(Files::joinPath(*path, ".claude-plugin/plugin.json"), kManifestLimit);
    auto manifest = bytes ? Json::parseObject(*bytes) : std::nullopt;
    return manifest ? Json::string(*manifest, "description").value_or("") : std::string();
}

std::optional<Json::Value> parseListing(std::string_view listing)
{
    if (auto top = Json::parseObject(listing))
        return top;
    // Claude Code is a JavaScript program: its strings may carry lone surrogates.
    if (auto repaired = Json::replacingLoneSurrogates(listing))
        return Json::parseObject(*repaired);
    return std::nullopt;
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The search fold of one text. ASCII (most names and descriptions) folds to
// its lower case directly; other texts go through ICU once and are kept,
// since the same rows are filtered again on every keystroke.
std::string folded(std::string_view text)
{
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    thread_local std::unordered_map<std::string, std::string> cache;
    auto found = cache.find(std::string(text));
    if (found != cache.end())
        return found->second;
    if (cache.size() >= kFoldCacheLimit)
        cache.clear();
    return cache.emplace(std::string(text), Text::searchFold(text)).first->second;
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
        U8_NEXT(data, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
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

    std::map<std::string, const Json::Value*> installed;
    std::vector<std::string> installedOrder;
    if (const Json::Value* array = objectArray(*top, "installed")) {
        for (const auto& object : *array) {
            auto id = Json::string(object, "id");
            if (!id)
                continue;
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
            row.enabled = row.installed && Json::boolean(*own->second, "enabled").value_or(false);
            row.version = row.installed ? Json::string(*own->second, "version") : std::nullopt;
            if (!row.version)
                row.version = Json::string(object, "version");
            rows.push_back(std::move(row));
        }
    }

    for (const auto& id : installedOrder) {
        if (seen.contains(id))
            continue;
        const Json::Value& object = *installed[id];
        auto pieces = Text::splitNonEmpty(id, '@');
        PluginEntry row;
        row.pluginID = id;
        row.name = pieces.empty() ? id : std::string(pieces[0]);
        row.marketplace = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
        row.description = manifestDescription(object);
        row.installed = true;
        row.enabled = Json::boolean(object, "enabled").value_or(false);
        row.version = Json::string(object, "version");
        rows.push_back(std::move(row));
    }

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

std::vector<PluginEntry> filter(const std::vector<PluginEntry>& rows, std::string_view query,
                                const std::map<std::string, std::string>& polish)
{
    std::vector<std::string> wanted = words(folded(query));
    if (wanted.empty())
        return rows;
    std::vector<PluginEntry> kept;
    std::string text;
    for (const auto& row : rows) {
        text = folded(row.name);
        text += ' ';
        text += folded(row.description);
        text += ' ';
        if (auto found = polish.find(row.pluginID); found != polish.end())
            text += folded(found->second);
        bool all = std::all_of(wanted.begin(), wanted.end(),
                               [&](const std::string& word) { return text.find(word) != std::string::npos; });
        if (all)
            kept.push_back(row);
    }
    return kept;
}

} // namespace TalvoCore::Plugins::PluginCatalog
