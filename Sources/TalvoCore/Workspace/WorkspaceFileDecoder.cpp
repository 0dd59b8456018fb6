#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"

#include "TalvoCore/Text/NumberText.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/WorkspaceFileShapes.h"

#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace TalvoCore::Workspace::WorkspaceFileDecoder {

namespace {

// Builds the document from the parser's events, keeping what the shapes
// define. A value that is not kept costs nothing but the parser's own work:
// within it only the nesting is counted.
class KnownMembers : public nlohmann::json_sax<Json::Value> {
public:
    explicit KnownMembers(const Shape& root) : m_root(root) {}

    Json::Value document;

    bool null() override { return scalar([] { return Json::Value(nullptr); }); }
    bool boolean(bool value) override { return scalar([value] { return Json::Value(value); }); }
    bool number_integer(number_integer_t value) override { return scalar([value] { return Json::Value(value); }); }
    bool number_unsigned(number_unsigned_t value) override { return scalar([value] { return Json::Value(value); }); }
    bool number_float(number_float_t value, const string_t&) override
    {
        return scalar([value] { return Json::Value(value); });
    }
    bool string(string_t& value) override { return scalar([&value] { return Json::Value(std::move(value)); }); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Shape::Kind::Object); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Shape::Kind::Array); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override
    {
        if (m_skipped > 0)
            return true;
        Frame& frame = m_frames.back();
        frame.keyShape = frame.shape->member(key);
        if (frame.keyShape)
            frame.key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        Json::Value value;
        const Shape* shape;
        std::string key;
        const Shape* keyShape = nullptr;
    };

    // The shape the next value must have; nullptr when it is not kept.
    const Shape* expected() const
    {
        if (m_frames.empty())
            return &m_root;
        const Frame& frame = m_frames.back();
        return frame.value.is_object() ? frame.keyShape : frame.shape->element;
    }

    void place(Json::Value value)
    {
        if (m_frames.empty()) {
            document = std::move(value);
            return;
        }
        Frame& frame = m_frames.back();
        if (frame.value.is_object())
            frame.value[frame.key] = std::move(value); // a key given twice keeps its last value
        else
            frame.value.push_back(std::move(value));
    }

    template <typename Make>
    bool scalar(Make make)
    {
        if (m_skipped == 0 && expected())
            place(make());
        return true;
    }

    bool open(Shape::Kind kind)
    {
        if (m_skipped > 0) {
            ++m_skipped;
            return true;
        }
        const Shape* shape = expected();
        if (!shape) {
            m_skipped = 1;
            return true;
        }
        if (shape->kind != kind || m_frames.size() >= kMaxBuiltDepth) {
            // Left unbuilt; what stands in its place fails the decoder's
            // type check (null past the depth: a layout's own depth check
            // has refused it before).
            if (m_frames.size() >= kMaxBuiltDepth)
                place(Json::Value(nullptr));
            else
                place(kind == Shape::Kind::Object ? Json::Value::object() : Json::Value::array());
            m_skipped = 1;
            return true;
        }
        m_frames.push_back({kind == Shape::Kind::Object ? Json::Value::object() : Json::Value::array(), shape, {}, nullptr});
        return true;
    }

    bool close()
    {
        if (m_skipped > 0) {
            --m_skipped;
            return true;
        }
        Json::Value value = std::move(m_frames.back().value);
        m_frames.pop_back();
        place(std::move(value));
        return true;
    }

    const Shape& m_root;
    std::vector<Frame> m_frames;
    std::size_t m_skipped = 0;
};

// "projekt „app”", or by position when the entry has no usable name.
std::string entryName(const char* what, const Json::Value& entry, std::string_view nameKey, std::size_t index)
{
    if (entry.is_object())
        if (auto name = entry.find(nameKey); name != entry.end() && name->is_string())
            return std::string(what) + " „" + Text::truncateWithEllipsis(name->get_ref<const std::string&>(), 60) + "”";
    return std::string(what) + " nr " + Text::integerText(static_cast<std::int64_t>(index + 1));
}

template <typename Decode>
bool decodeEntry(Decode decode, const std::string& name, std::vector<std::string>& dropped)
{
    try {
        Json::decoding(decode);
        return true;
    } catch (const Json::DecodeError& error) {
        dropped.push_back(name + ": " + error.what());
        return false;
    }
}

// The list under `key`; an empty one, with a note, when it is missing or not a list.
const Json::Value& listOf(const Json::Value& document, std::string_view key, const char* what,
                          std::vector<std::string>& dropped)
{
    static const Json::Value none = Json::Value::array();
    auto it = document.find(key);
    if (it != document.end() && it->is_array())
        return *it;
    dropped.push_back(std::string(what) + ": " + (it == document.end() || it->is_null() ? "brak listy." : "to nie jest lista."));
    return none;
}

// A project's command buttons one by one: a bad button costs only itself.
Project decodeProject(const Json::Value& entry, std::vector<std::string>& dropped, const std::string& name)
{
    Json::requireObjectValue(entry, "projekt");
    Json::Value withoutButtons = entry;
    withoutButtons.erase("buttons");
    Project project = Project::fromJson(withoutButtons);
    auto buttons = entry.find("buttons");
    if (buttons == entry.end() || buttons->is_null())
        return project;
    project.buttons.emplace();
    if (!buttons->is_array()) {
        dropped.push_back(name + ", przyciski poleceń: to nie jest lista.");
        return project;
    }
    for (std::size_t i = 0; i < buttons->size(); ++i) {
        const Json::Value& button = (*buttons)[i];
        decodeEntry([&] { project.buttons->push_back(CommandButton::fromJson(button)); },
                    name + ", " + entryName("przycisk", button, "name", i), dropped);
    }
    return project;
}

std::optional<Support::Uuid> optionalId(const Json::Value& document, std::string_view key, const char* what,
                                        std::vector<std::string>& dropped)
{
    auto it = document.find(key);
    if (it == document.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        if (auto id = Support::Uuid::parse(it->get<std::string>()))
            return id;
    dropped.push_back(std::string(what) + ": to nie jest poprawny identyfikator UUID.");
    return std::nullopt;
}

// The id an entry gives, whether or not the rest of it decodes.
std::optional<Support::Uuid> entryID(const Json::Value& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string())
        return std::nullopt;
    return Support::Uuid::parse(id->get_ref<const std::string&>());
}

// The tree without the panes `drop` picks, normalised as LayoutNode::removing
// leaves a tree (no empty or one-child splits, no split directly inside one
// of its own axis), in one walk however many panes go; nullopt when no pane
// is left.
template <typename Drop>
std::optional<LayoutNode> withoutPanes(const LayoutNode& node, const Drop& drop)
{
    if (node.isPane())
        return drop(node.sessionID) ? std::nullopt : std::optional<LayoutNode>(node);
    std::vector<LayoutNode> kept;
    for (const LayoutNode& child : node.children) {
        auto reduced = withoutPanes(child, drop);
        if (!reduced)
            continue;
        if (!reduced->isPane() && reduced->axis == node.axis)
            std::move(reduced->children.begin(), reduced->children.end(), std::back_inserter(kept));
        else
            kept.push_back(std::move(*reduced));
    }
    if (kept.empty())
        return std::nullopt;
    if (kept.size() == 1)
        return std::move(kept.front());
    return LayoutNode::split(node.axis, std::move(kept));
}

std::size_t countOf(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

} // namespace

std::optional<Json::Value> parseKnownMembers(std::string_view bytes)
{
    // nlohmann takes a NUL byte for the end of its input; JSON has no raw NUL.
    if (bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    KnownMembers builder(shapes().root);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json,
                                           /*strict=*/true);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!parsed || !builder.document.is_object())
        return std::nullopt;
    return std::move(builder.document);
}

Result decode(std::string_view bytes)
{
    if (auto snapshot = decodeInOnePass(bytes)) {
        Result result;
        result.snapshot = std::move(snapshot);
        return result;
    }
    return decodeEntryByEntry(bytes);
}

Result decodeEntryByEntry(std::string_view bytes)
{
    Result result;
    std::string repaired;
    if (!Text::isValidUtf8(bytes)) {
        repaired = Text::decodeUtf8Lossy(bytes);
        constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
        result.replacedSequences = countOf(repaired, kReplacement) - countOf(bytes, kReplacement);
        bytes = repaired;
    }
    auto document = parseKnownMembers(bytes);
    if (!document)
        return result;
    std::vector<std::string>& dropped = result.dropped;
    WorkspaceSnapshot snapshot;
    try {
        snapshot.version = Json::requireInt(*document, "version");
    } catch (const Json::DecodeError& error) {
        dropped.push_back(std::string("numer wersji pliku: ") + error.what());
    }

    const Json::Value& projects = listOf(*document, "projects", "lista projektów", dropped);
    // A second entry with an id already read would show one project's
    // sessions under two names, or one session in two panes: the first one
    // stays, and the second is named like any entry left out.
    // Each kept id with the position of its entry, named only when needed.
    std::unordered_map<Support::Uuid, std::size_t> projectEntries;
    const auto projectName = [&](std::size_t i) { return entryName("projekt", projects[i], "name", i); };
    for (std::size_t i = 0; i < projects.size(); ++i) {
        const std::string name = projectName(i);
        std::vector<std::string> buttonNotes;
        const bool kept = decodeEntry([&] {
            Project project = decodeProject(projects[i], buttonNotes, name);
            if (auto [first, added] = projectEntries.emplace(project.id, i); !added)
                throw Json::DecodeError("ten sam identyfikator co " + projectName(first->second) + ".");
            snapshot.projects.push_back(std::move(project));
        }, name, dropped);
        if (kept)
            dropped.insert(dropped.end(), buttonNotes.begin(), buttonNotes.end());
    }

    const Json::Value& sessions = listOf(*document, "sessions", "lista sesji", dropped);
    std::unordered_map<Support::Uuid, std::size_t> sessionEntries;
    sessionEntries.reserve(sessions.size());
    const auto sessionName = [&](std::size_t i) { return entryName("sesja", sessions[i], "title", i); };
    // Every id a session entry gave, kept or not: a pane of a session left
    // out goes with it, without a second line.
    std::unordered_set<Support::Uuid> namedSessions;
    namedSessions.reserve(sessions.size());
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const std::string name = sessionName(i);
        if (auto id = entryID(sessions[i]))
            namedSessions.insert(*id);
        decodeEntry([&] {
            auto session = WorkspaceSnapshot::SavedSession::fromJson(sessions[i]);
            if (!projectEntries.count(session.projectID))
                throw Json::DecodeError("jej projekt nie został wczytany.");
            if (session.kind == SessionKind::File && !session.filePath)
                throw Json::DecodeError("to podgląd pliku bez ścieżki.");
            if (auto [first, added] = sessionEntries.emplace(session.id, i); !added)
                throw Json::DecodeError("ten sam identyfikator co " + sessionName(first->second) + ".");
            snapshot.sessions.push_back(std::move(session));
        }, name, dropped);
    }

    const Json::Value& layouts = listOf(*document, "layouts", "lista układów paneli", dropped);
    std::unordered_set<Support::Uuid> laidOut;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const std::string name = "układ paneli nr " + Text::integerText(static_cast<std::int64_t>(i + 1));
        decodeEntry([&] {
            auto layout = WorkspaceSnapshot::SavedLayout::fromJson(layouts[i]);
            auto project = projectEntries.find(layout.projectID);
            if (project == projectEntries.end())
                throw Json::DecodeError("jego projekt nie został wczytany.");
            if (!laidOut.insert(layout.projectID).second)
                throw Json::DecodeError("drugi układ paneli tego samego projektu (" + projectName(project->second) + ").");
            // Panes of sessions that are not kept go; those of sessions the
            // file does not hold at all are named.
            std::size_t gone = 0, unknown = 0;
            std::optional<Support::Uuid> firstUnknown;
            for (const Support::Uuid& id : layout.layout.paneIDs()) {
                if (sessionEntries.count(id))
                    continue;
                ++gone;
                if (!namedSessions.count(id) && unknown++ == 0)
                    firstUnknown = id;
            }
            if (gone == 0) {
                snapshot.layouts.push_back(std::move(layout));
                return;
            }
            auto tree = withoutPanes(layout.layout, [&](const Support::Uuid& id) { return !sessionEntries.count(id); });
            if (unknown == 1)
                dropped.push_back(name + ": panel sesji, której nie ma w pliku (" + firstUnknown->text() + ").");
            else if (unknown > 1)
                dropped.push_back(name + ": panele sesji, których nie ma w pliku (" + Text::integerText(static_cast<std::int64_t>(unknown))
                                  + ").");
            if (!tree)
                return; // no pane left: the project's sessions are laid out anew
            layout.layout = std::move(*tree);
            snapshot.layouts.push_back(std::move(layout));
        }, name, dropped);
    }

    snapshot.activeProjectID = optionalId(*document, "activeProjectID", "aktywny projekt", dropped);
    snapshot.focusedSessionID = optionalId(*document, "focusedSessionID", "wybrana sesja", dropped);
    result.snapshot = std::move(snapshot);
    return result;
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
