/*
 * Keeps translated plugin descriptions in a JSON file, and writes the translation prompt and reads
 * its answer. Entries are keyed by plugin id and a hash of the description, so text finds a
 * translation only for the wording it was made from. prompt numbers the items and parseAnswer
 * returns texts under such numbers; the caller connects the two and passes the results to store.
 * Changes stay in memory until save is called.
 */
#include "TalvoCore/Plugins/PolishDescriptions.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Updates/Updates.h"


namespace TalvoCore::Plugins {

namespace {

constexpr std::size_t kDescriptionCharacters = 600;
constexpr std::uint64_t kCacheFileLimit = 64u << 20;

constexpr std::string_view kHeader =
    "Przetłumacz poniższe opisy rozszerzeń Claude Code na prosty polski dla osoby, która nie jest programistą.\n"
    "Dla każdego JEDNO lub DWA krótkie zdania: do czego to służy i kiedy się przydaje. Bez żargonu, bez marketingu,\n"
    "nazwy własne (GitHub, Shopify, Figma…) zostaw. Odpowiedz WYŁĄCZNIE obiektem JSON: {\"1\": \"…\", \"2\": \"…\"}.\n";

} // namespace

std::string PolishDescriptions::key(std::string_view id, std::string_view description)
{
    // Twelve hexadecimal digits are 48 bits of the hash. A changed description gives a new key, so
    // the lookup misses and the old entry stays in the map unused.
    return std::string(id) + "#" + Updates::sha256Hex(description).substr(0, 12);
}

std::optional<std::string> PolishDescriptions::text(std::string_view id, std::string_view description) const
{
    auto found = items.find(key(id, description));
    return found == items.end() ? std::nullopt : std::optional<std::string>(found->second);
}

void PolishDescriptions::store(std::string_view id, std::string_view description, std::string polish)
{
    items[key(id, description)] = std::move(polish);
}

PolishDescriptions PolishDescriptions::load(const std::string& path)
{
    auto bytes = Files::readFile(path, kCacheFileLimit);
    auto object = bytes ? Json::parseObject(*bytes) : std::nullopt;
    if (!object)
        return {};
    PolishDescriptions cache;
    for (const auto& [name, value] : object->items()) {
        // One value that is not a string discards the whole file, so a load yields all entries or
        // none.
        if (!value.is_string())
            return {};
        cache.items[name] = value.get<std::string>();
    }
    return cache;
}

void PolishDescriptions::save(const std::string& path) const
{
    // A failure here does not stop the write below from being tried. Errors there are swallowed
    // too, so the caller is not told when nothing was saved.
    try {
        Files::createDirectories(Files::parentPath(path));
    } catch (const Files::FileError&) {
    }
    try {
        Json::Value object = Json::Value::object();
        for (const auto& [name, value] : items)
            object[name] = value;
        Files::atomicWrite(path, Json::compact(object));
    } catch (const std::exception&) {
    }
}

std::string PolishDescriptions::prompt(const std::vector<Item>& batch)
{
    std::string text(kHeader);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Item& item = batch[i];
        // Numbering starts at 1, so answer number n belongs to batch[n - 1]. The batch must keep
        // its order until the answer has been matched.
        text += std::to_string(i + 1) + ". [" + item.kind + "] " + item.name + ": "
            + Text::prefixCharacters(item.description, kDescriptionCharacters) + "\n";
    }
    return text;
}

std::map<std::int64_t, std::string> PolishDescriptions::parseAnswer(std::string_view answer)
{
    std::map<std::int64_t, std::string> result;
    // Taking the span from the first '{' to the last '}' skips any words or code fence around the
    // object.
    std::size_t open = answer.find('{');
    std::size_t close = answer.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return result;
    auto object = Json::parseObject(answer.substr(open, close - open + 1));
    if (!object)
        return result;
    for (const auto& [name, value] : object->items()) {
        auto number = Text::parseSignedInteger(name);
        // An unusable entry is skipped by itself and the others are kept. Numbers are not compared
        // with the batch, which is unknown here, so the caller must do that.
        if (!number || !value.is_string() || value.get_ref<const std::string&>().empty())
            continue;
        result[*number] = Text::trimWhitespaceAndNewlines(value.get_ref<const std::string&>());
    }
    return result;
}

} // namespace TalvoCore::Plugins
