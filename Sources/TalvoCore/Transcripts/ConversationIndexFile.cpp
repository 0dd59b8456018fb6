// "rozmowy-indeks.json": a compact JSON array of entries, times in seconds
// since 2001. It reaches tens of megabytes for a heavy user, so it is read by
// a SAX handler that builds the entries directly (no document tree, a third
// of the memory) and written entry by entry.

#include "TalvoCore/Transcripts/ConversationIndex.h"

#include "TalvoCore/Files/FileIO.h"
#include "TalvoCore/Json/Json.h"
#include "TalvoCore/Support/Time.h"

#include <limits>

namespace TalvoCore::Transcripts::ConversationIndex {

namespace {

constexpr std::uint64_t kLargestIndexFile = std::uint64_t{4} << 30;

// Decodes strictly: every key but "cwd" required with its type, "cwd" a
// string, null or missing, unknown keys ignored whatever they hold. Any
// fault stops the parse, and the caller then loads nothing.
class EntryReader : public nlohmann::json_sax<Json::Value> {
public:
    std::vector<IndexedConversation> entries;

    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool) override { return scalar(Kind::Other); }
    bool number_integer(number_integer_t value) override
    {
        m_integer = value;
        m_number = static_cast<double>(value);
        return scalar(Kind::Integer);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Kind::Number); // a number, but not an int64
        m_integer = static_cast<std::int64_t>(value);
        m_number = static_cast<double>(value);
        return scalar(Kind::Integer);
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        m_number = value;
        return scalar(Kind::Number);
    }
    bool string(string_t& value) override
    {
        m_string = &value;
        return scalar(Kind::String);
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_depth == 1) {
            m_depth = 2;
            m_entry = IndexedConversation();
            m_seen = 0;
            return true;
        }
        if (m_depth == 2 && m_key == Key::Unknown) {
            ++m_skipDepth; // an unknown key's value, whatever it holds
            return true;
        }
        return false;
    }

    bool end_object() override
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_depth != 2)
            return false;
        constexpr unsigned kRequired = (1u << 6) - 1;
        if ((m_seen & kRequired) != kRequired)
            return false;
        entries.push_back(std::move(m_entry));
        m_depth = 1;
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (m_skipDepth > 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_depth == 0) {
            m_depth = 1;
            return true;
        }
        if (m_depth == 2) {
            if (m_key == Key::Prompts) {
                m_entry.prompts.clear(); // a key given twice keeps its last value
                m_depth = 3;
                return true;
            }
            if (m_key != Key::Unknown)
                return false;
            ++m_skipDepth;
            return true;
        }
        return false;
    }

    bool end_array() override
    {
        if (m_skipDepth > 0) {
            --m_skipDepth;
            return true;
        }
        if (m_depth == 3) {
            m_seen |= bit(Key::Prompts);
            m_depth = 2;
            return true;
        }
        if (m_depth == 1) {
            m_depth = 0;
            return true;
        }
        return false;
    }

    bool key(string_t& value) override
    {
        if (m_skipDepth > 0)
            return true;
        m_key = keyFor(value);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Key { Id, File, Modified, Size, Title, Prompts, Cwd, Unknown };
    enum class Kind { Null, Integer, Number, String, Other };

    static unsigned bit(Key key) { return 1u << static_cast<unsigned>(key); }

    static Key keyFor(const std::string& key)
    {
        if (key == "id")
            return Key::Id;
        if (key == "file")
            return Key::File;
        if (key == "modified")
            return Key::Modified;
        if (key == "size")
            return Key::Size;
        if (key == "title")
            return Key::Title;
        if (key == "prompts")
            return Key::Prompts;
        if (key == "cwd")
            return Key::Cwd;
        return Key::Unknown;
    }

    bool scalar(Kind kind)
    {
        if (m_skipDepth > 0)
            return true;
        if (m_depth == 3) {
            if (kind != Kind::String)
                return false;
            m_entry.prompts.push_back(std::move(*m_string));
            return true;
        }
        if (m_depth != 2)
            return false; // a scalar where the array or an entry belongs
        switch (m_key) {
        case Key::Id:
        case Key::File:
        case Key::Title: {
            if (kind != Kind::String)
                return false;
            std::string& field = m_key == Key::Id ? m_entry.id : m_key == Key::File ? m_entry.file : m_entry.title;
            field = std::move(*m_string);
            break;
        }
        case Key::Modified:
            if (kind != Kind::Integer && kind != Kind::Number)
                return false;
            m_entry.modified = m_number + Support::Time::kSecondsFrom1970To2001;
            break;
        case Key::Size:
            if (kind != Kind::Integer)
                return false;
            m_entry.size = m_integer;
            break;
        case Key::Cwd:
            if (kind == Kind::Null)
                m_entry.cwd.reset();
            else if (kind == Kind::String)
                m_entry.cwd = std::move(*m_string);
            else
                return false;
            break;
        case Key::Prompts:
            return false; // not an array
        case Key::Unknown:
            return true;
        }
        m_seen |= bit(m_key);
        return true;
    }

    int m_depth = 0; // 0 outside, 1 in the array, 2 in an entry, 3 in its prompts
    int m_skipDepth = 0;
    Key m_key = Key::Unknown;
    unsigned m_seen = 0;
    IndexedConversation m_entry;
    std::int64_t m_integer = 0;
    double m_number = 0;
    std::string* m_string = nullptr;
};

Json::Value entryObject(const IndexedConversation& entry)
{
    Json::Value object = Json::Value::object();
    object["id"] = entry.id;
    object["file"] = entry.file;
    object["modified"] = entry.modified - Support::Time::kSecondsFrom1970To2001;
    object["size"] = entry.size;
    if (entry.cwd)
        object["cwd"] = *entry.cwd;
    object["title"] = entry.title;
    object["prompts"] = entry.prompts;
    return object;
}

} // namespace

std::vector<IndexedConversation> load(const std::string& indexFile)
{
    std::optional<std::string> bytes = Files::readFile(indexFile, kLargestIndexFile);
    // A NUL byte would end nlohmann's input early and pass what follows it.
    if (!bytes || bytes->find('\0') != std::string::npos)
        return {};
    EntryReader reader;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(*bytes, &reader, nlohmann::json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        return {};
    return std::move(reader.entries);
}

bool save(const std::vector<IndexedConversation>& entries, const std::string& indexFile)
{
    try {
        std::string folder = Files::parentPath(indexFile);
        if (!folder.empty())
            Files::createDirectories(folder);
        std::string bytes = "[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0)
                bytes.push_back(',');
            bytes += Json::compact(entryObject(entries[i]));
        }
        bytes.push_back(']');
        Files::atomicWrite(indexFile, bytes);
        return true;
    } catch (const std::exception&) {
        // Nothing to report: the search works from memory, and the next save
        // tries again.
        return false;
    }
}

} // namespace TalvoCore::Transcripts::ConversationIndex
