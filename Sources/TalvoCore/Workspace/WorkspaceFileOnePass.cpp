// The workspace file read in one pass, straight into the snapshot.
//
// Every start reads the file before the window can show a restored row, and
// with thousands of sessions building the document first (a map node and a
// string per member, freed again at once) cost several times what the
// sessions themselves need. This reader takes only the form the program
// writes, sound throughout, and gives up at the first thing outside it:
// decode then reads the same bytes entry by entry, which alone knows how to
// keep what decodes of a damaged file and how to name what it leaves out.
// Giving up is always safe; accepting is allowed only where the
// entry-by-entry reading would give the same snapshot, read whole.

#include "TalvoCore/Support/Executor.h"
#include "TalvoCore/Support/HugePages.h"
#include "TalvoCore/Support/UuidIndex.h"
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"
#include "TalvoCore/Workspace/WorkspaceFileRecords.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace TalvoCore::Workspace::WorkspaceFileDecoder {

namespace {

// Thrown at the first thing the pass does not take; caught once, at its top.
struct NotTaken {};

[[noreturn]] void notTaken()
{
    throw NotTaken{};
}

// Values of members the format does not define are passed over; nesting
// deeper than this is left to the other reading, and so are layouts deeper
// than this (far below the depth a layout may have).
constexpr int kMaxDepth = 64;

// The rest of a large list, read beside the reading in order: the sessions'
// list, about half of a large file, and the second half of the layouts'.
// Each reading takes its share of the new memory's first touches as well
// (a start with tens of thousands of sessions waits for this). Where a list
// or its middle element begins is looked for where the program writes it, a
// line of its own at the right depth, by the reading beside itself (the
// search passes over megabytes, which the reading in order need not wait
// for); that place is only a guess until the reading in order comes to an
// element of that list exactly there. Whichever reading comes to the place
// first takes the rest of the list: the one in order reads it itself when
// the other has not begun (so no reading ever waits for one that may not
// run), and else waits for it. The same code reads the same bytes either way.
template <typename Element>
class ListAhead {
public:
    using Guess = const char* (*)(std::string_view bytes);

    // No `guess`: nothing is read beside.
    ListAhead(std::string_view bytes, Guess guess) : m_bytes(bytes), m_guess(guess) {}

    // The reading beside: finds its place, then reads the elements from
    // there to the list's end unless the reading in order took them. A place
    // the reading in order has passed already is read in vain, never taken.
    void read();

    // The reading in order, at the start of an element of the list: true
    // when the rest was read beside (its failure is thrown here); it is
    // added to `elements`, and `at` is the place after the list.
    bool takeOver(const char*& at, std::vector<Element>& elements)
    {
        if (at != m_at.load(std::memory_order_acquire))
            return false;
        int free = kFree;
        if (m_state.compare_exchange_strong(free, kInOrder))
            return false;
        for (int state = m_state.load(); state != kDone; state = m_state.load())
            m_state.wait(state);
        if (m_failure)
            std::rethrow_exception(m_failure);
        m_whole = elements.empty();
        if (m_whole)
            elements = std::move(m_elements);
        else
            elements.insert(elements.end(), std::make_move_iterator(m_elements.begin()),
                            std::make_move_iterator(m_elements.end()));
        at = m_end;
        m_tookOver = true;
        return true;
    }

    // Whether the reading in order took the rest read beside: the guess hit.
    bool tookOver() const { return m_tookOver; }

    // The sessions' ids sorted, made beside, when the whole list was taken.
    std::optional<std::vector<Support::Uuid>> takeSortedIDs()
    {
        if (!m_whole)
            return std::nullopt;
        return std::move(m_sortedIDs);
    }

private:
    enum : int { kFree, kBeside, kInOrder, kDone };

    std::string_view m_bytes;
    Guess m_guess;
    // Null until the reading beside has found its place (the reading in
    // order is never at null).
    std::atomic<const char*> m_at{nullptr};
    std::atomic<int> m_state{kFree};
    std::vector<Element> m_elements;
    std::optional<std::vector<Support::Uuid>> m_sortedIDs;
    const char* m_end = nullptr;
    std::exception_ptr m_failure;
    bool m_whole = false;
    bool m_tookOver = false;
};

using SessionsAhead = ListAhead<WorkspaceSnapshot::SavedSession>;
using LayoutsAhead = ListAhead<WorkspaceSnapshot::SavedLayout>;

class OnePass {
public:
    explicit OnePass(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // `sessions`, `layouts`: the rest of those lists as other readings may
    // be taking it.
    WorkspaceSnapshot read(SessionsAhead* sessions = nullptr, LayoutsAhead* layouts = nullptr)
    {
        static constexpr std::string_view kNames[] = {"version",  "projects",        "sessions",
                                                      "layouts", "activeProjectID", "focusedSessionID"};
        WorkspaceSnapshot snapshot;
        record(kNames, 4, [&](std::size_t index) {
            switch (index) {
            case 0: snapshot.version = integer(); return;
            case 1: array([&] { snapshot.projects.push_back(project()); }); return;
            case 2:
                listTakenOver(sessions, snapshot.sessions, [&] { return session(); },
                              [&] { reserveSessions(snapshot.sessions); });
                return;
            case 3: listTakenOver(layouts, snapshot.layouts, [&] { return layout(); }, [] {}); return;
            case 4: snapshot.activeProjectID = optionalId(); return;
            default: snapshot.focusedSessionID = optionalId();
            }
        });
        skipSpace();
        if (m_at != m_end)
            notTaken();
        return snapshot;
    }

    // The elements from the cursor, an element's start, to the end of their
    // list (after its closing bracket).
    void restOfList(std::vector<WorkspaceSnapshot::SavedSession>& elements)
    {
        reserveSessions(elements);
        restOfList(elements, [&] { return session(); });
    }

    void restOfList(std::vector<WorkspaceSnapshot::SavedLayout>& elements)
    {
        restOfList(elements, [&] { return layout(); });
    }

    const char* at() const { return m_at; }

    // The sessions' ids sorted, not hashed: one block of memory instead of a
    // node for each of tens of thousands. A repeated id is not taken.
    static std::vector<Support::Uuid> sortedIDs(const std::vector<WorkspaceSnapshot::SavedSession>& sessions)
    {
        std::vector<Support::Uuid> ids;
        ids.reserve(sessions.size());
        for (const auto& session : sessions)
            ids.push_back(session.id);
        std::sort(ids.begin(), ids.end());
        if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
            notTaken();
        return ids;
    }

    // `sessionIDs`: sortedIDs(snapshot.sessions) when made already.
    static void check(const WorkspaceSnapshot& snapshot, std::optional<std::vector<Support::Uuid>> sessionIDs = {})
    {
        // What the other reading leaves out, and names: entries of projects
        // that are not in the file, a second entry with an id already read,
        // a file's view without its file, a second layout of a project, a
        // pane of a session that is not in the file. The lists may come in
        // any order.
        // Each project's place, and whether a layout was read for it.
        Support::UuidIndex projectIDs;
        projectIDs.reserve(snapshot.projects.size());
        for (std::size_t p = 0; p < snapshot.projects.size(); ++p)
            if (!projectIDs.emplace(snapshot.projects[p].id, p))
                notTaken();
        for (const auto& session : snapshot.sessions)
            if (!projectIDs.find(session.projectID) || (session.kind == SessionKind::File && !session.filePath))
                notTaken();
        if (!sessionIDs)
            sessionIDs = sortedIDs(snapshot.sessions);
        std::vector<bool> laidOut(snapshot.projects.size());
        const auto checkPanes = [&](const auto& self, const LayoutNode& node) -> void {
            if (node.isPane()) {
                if (!std::binary_search(sessionIDs->begin(), sessionIDs->end(), node.sessionID))
                    notTaken();
                return;
            }
            for (const LayoutNode& child : node.children)
                self(self, child);
        };
        for (const auto& layout : snapshot.layouts) {
            const auto project = projectIDs.find(layout.projectID);
            if (!project || laidOut[*project])
                notTaken();
            laidOut[*project] = true;
            checkPanes(checkPanes, layout.layout);
        }
    }

    // Room for the sessions the rest of the file can hold (each takes well
    // over this many bytes): growing the list step by step copies it each
    // time, and each copy touches new memory.
    void reserveSessions(std::vector<WorkspaceSnapshot::SavedSession>& sessions) const
    {
        constexpr std::size_t kLeastBytesPerSession = 200;
        sessions.reserve(Support::hugePageCapacity(static_cast<std::size_t>(m_end - m_at) / kLeastBytesPerSession,
                                                   sizeof(sessions[0])));
        Support::adviseHugePages(sessions.data(), sessions.capacity() * sizeof(sessions[0]));
    }

private:
    // From an element's start to the end of its list; from an element on
    // `ahead` may have read the rest.
    template <typename Element, typename Read>
    void restOfList(std::vector<Element>& elements, Read read, ListAhead<Element>* ahead = nullptr)
    {
        while (true) {
            elements.push_back(read());
            const char next = peek();
            if (next != ',' && next != ']')
                notTaken();
            ++m_at;
            if (next == ']')
                return;
            skipSpace();
            if (ahead && ahead->takeOver(m_at, elements))
                return;
        }
    }

    // A list at the cursor, read as array() reads it, whose rest from an
    // element on `ahead` may have read; `prepare` runs before this reading
    // reads its first element.
    template <typename Element, typename Read, typename Prepare>
    void listTakenOver(ListAhead<Element>* ahead, std::vector<Element>& elements, Read read, Prepare prepare)
    {
        expect('[');
        if (peek() == ']') {
            ++m_at;
            return;
        }
        if (ahead && ahead->takeOver(m_at, elements))
            return;
        prepare();
        restOfList(elements, read, ahead);
    }

    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    // The next character after white space, not consumed; NUL at the end.
    char peek()
    {
        skipSpace();
        return m_at == m_end ? '\0' : *m_at;
    }

    void expect(char c)
    {
        if (peek() != c)
            notTaken();
        ++m_at;
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // `open` element, element, … `close`, each element read by `element()`.
    template <typename Element>
    void list(char open, char close, Element element)
    {
        expect(open);
        if (peek() == close) {
            ++m_at;
            return;
        }
        while (true) {
            element();
            const char next = peek();
            if (next != ',' && next != close)
                notTaken();
            ++m_at;
            if (next == close)
                return;
        }
    }

    // `{ "key": value, … }`, each member read by `member(key)`, which returns
    // false to give up (a member given twice).
    template <typename Member>
    void object(Member member)
    {
        list('{', '}', [&] {
            const std::string_view key = text();
            expect(':');
            if (!member(key))
                notTaken();
        });
    }

    template <typename Element>
    void array(Element element)
    {
        list('[', ']', element);
    }

    char32_t hex4()
    {
        if (m_end - m_at < 4)
            notTaken();
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = Support::hexDigit(*m_at++);
            if (digit < 0)
                notTaken();
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    // One escape after its backslash, appended to m_unescaped.
    void escape()
    {
        if (m_at == m_end)
            notTaken();
        switch (*m_at++) {
        case '"': m_unescaped.push_back('"'); return;
        case '\\': m_unescaped.push_back('\\'); return;
        case '/': m_unescaped.push_back('/'); return;
        case 'b': m_unescaped.push_back('\b'); return;
        case 'f': m_unescaped.push_back('\f'); return;
        case 'n': m_unescaped.push_back('\n'); return;
        case 'r': m_unescaped.push_back('\r'); return;
        case 't': m_unescaped.push_back('\t'); return;
        case 'u': break;
        default: notTaken();
        }
        char32_t point = hex4();
        if (point >= 0xDC00 && point <= 0xDFFF)
            notTaken(); // a second half alone
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (!literal("\\u"))
                notTaken();
            const char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF)
                notTaken();
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        if (point == 0)
            notTaken(); // a NUL inside a text: never written by the program
        Text::appendUtf8(m_unescaped, point);
    }

    // A string at the cursor (its opening quote next), valid until the next
    // call: a view of the file where it holds no escape. Outside strings the
    // grammar takes ASCII alone, so the file is valid UTF-8 exactly when the
    // strings are: only those with bytes above ASCII are checked.
    std::string_view text()
    {
        if (peek() != '"')
            notTaken();
        const char* start = ++m_at;
        unsigned char bits = 0;
        while (m_at != m_end && *m_at != '"' && *m_at != '\\' && static_cast<unsigned char>(*m_at) >= 0x20)
            bits |= static_cast<unsigned char>(*m_at++);
        if (m_at == m_end || static_cast<unsigned char>(*m_at) < 0x20)
            notTaken();
        if (*m_at == '"') {
            const std::string_view view(start, static_cast<std::size_t>(m_at++ - start));
            if ((bits & 0x80) && !Text::isValidUtf8(view))
                notTaken();
            return view;
        }
        m_unescaped.assign(start, m_at);
        while (true) {
            if (m_at == m_end)
                notTaken();
            const char c = *m_at++;
            if (c == '"')
                break;
            if (c == '\\')
                escape();
            else if (static_cast<unsigned char>(c) < 0x20)
                notTaken();
            else
                m_unescaped.push_back(c);
            bits |= static_cast<unsigned char>(c);
        }
        // The file's bytes, escapes and all (escapes are ASCII).
        if ((bits & 0x80) && !Text::isValidUtf8(std::string_view(start, static_cast<std::size_t>(m_at - 1 - start))))
            notTaken();
        return m_unescaped;
    }

    std::string string() { return std::string(text()); }

    // Takes a null when one comes next.
    bool null() { return peek() == 'n' && literal("null"); }

    // A string, or null (nullopt).
    std::optional<std::string> optionalString()
    {
        if (null())
            return std::nullopt;
        return string();
    }

    Support::Uuid uuid()
    {
        auto id = Support::Uuid::parse(text());
        if (!id)
            notTaken();
        return *id;
    }

    bool boolean()
    {
        peek();
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        notTaken();
    }

    std::optional<bool> optionalBoolean()
    {
        if (null())
            return std::nullopt;
        return boolean();
    }

    // A plain integer as the program writes one: digits, no sign, no
    // leading zero, no fraction or exponent, well inside 64 bits.
    std::int64_t integer()
    {
        skipSpace();
        const char* start = m_at;
        std::int64_t value = 0;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
            if (m_at - start == 18)
                notTaken();
            value = value * 10 + (*m_at++ - '0');
        }
        const std::ptrdiff_t digits = m_at - start;
        if (digits == 0 || (digits > 1 && *start == '0'))
            notTaken();
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            notTaken();
        return value;
    }

    std::optional<Support::Uuid> optionalId()
    {
        if (null())
            return std::nullopt;
        return uuid();
    }

    // A value of a member the format does not define, checked and passed over.
    void skipValue(int depth)
    {
        if (depth > kMaxDepth)
            notTaken();
        switch (peek()) {
        case '"':
            text();
            return;
        case '{':
            object([&](std::string_view) {
                skipValue(depth + 1);
                return true;
            });
            return;
        case '[':
            array([&] { skipValue(depth + 1); });
            return;
        case 't':
        case 'f':
            boolean();
            return;
        case 'n':
            if (!literal("null"))
                notTaken();
            return;
        default:
            integer();
            return;
        }
    }

    // An object of the members `names`: `read(index)` reads the value of
    // names[index], other members are passed over. A member given twice, or
    // a required one (bit i of `required` for names[i]) missing, is not taken.
    template <std::size_t N, typename Read>
    void record(const std::array<std::string_view, N>& names, std::uint32_t required, Read read)
    {
        static_assert(N < 32);
        std::uint32_t members = 0;
        object([&](std::string_view key) {
            for (std::size_t index = 0; index < N; ++index)
                if (names[index] == key) {
                    const std::uint32_t bit = 1u << index;
                    if (members & bit)
                        return false;
                    members |= bit;
                    read(index);
                    return true;
                }
            skipValue(1);
            return true;
        });
        if ((members & required) != required)
            notTaken();
    }

    // The same, where the first `required` of `names` must be there.
    template <std::size_t N, typename Read>
    void record(const std::string_view (&names)[N], unsigned required, Read read)
    {
        record(std::to_array(names), (1u << required) - 1, read);
    }

    // A record the table `members` describes (WorkspaceFileRecords).
    template <typename Record, const auto& Members>
    Record described()
    {
        static constexpr auto kNames = WorkspaceFileRecords::names(Members);
        static constexpr std::uint32_t kRequired = WorkspaceFileRecords::requiredMask(Members);
        Record result;
        std::optional<std::string> digits;
        record(kNames, kRequired, [&](std::size_t index) {
            WorkspaceFileRecords::visitAt(Members, index, [&](const auto& each) {
                if constexpr (WorkspaceFileRecords::MemberOf<decltype(each)>::kForm == WorkspaceFileRecords::Form::HexBytes)
                    digits = optionalString();
                else
                    value(result.*each.field);
            });
        });
        // The name's bytes, when the file holds them, whatever the order.
        WorkspaceFileRecords::takeHexBytes(Members, result, digits);
        return result;
    }

    // A value of each kind a described member holds.
    void value(Support::Uuid& id) { id = uuid(); }
    void value(std::string& text) { text = string(); }
    void value(bool& flag) { flag = boolean(); }
    void value(SessionKind& kind)
    {
        if (auto raw = sessionKindFromRawValue(text()))
            kind = *raw;
        else
            notTaken();
    }
    void value(CommandButton::Target& target)
    {
        if (auto raw = CommandButton::targetFromRawValue(text()))
            target = *raw;
        else
            notTaken();
    }
    void value(Git::WorktreeRef& worktree) { worktree = described<Git::WorktreeRef, WorkspaceFileRecords::kWorktree>(); }
    void value(std::vector<CommandButton>& buttons)
    {
        array([&] { buttons.push_back(described<CommandButton, WorkspaceFileRecords::kButton>()); });
    }
    template <typename T>
    void value(std::optional<T>& optional)
    {
        if (null())
            optional.reset();
        else
            value(optional.emplace());
    }

    Project project() { return described<Project, WorkspaceFileRecords::kProject>(); }

    WorkspaceSnapshot::SavedSession session()
    {
        return described<WorkspaceSnapshot::SavedSession, WorkspaceFileRecords::kSession>();
    }

    LayoutNode node(int depth)
    {
        if (depth > kMaxDepth)
            notTaken();
        static constexpr std::string_view kNames[] = {"pane", "split"};
        std::optional<LayoutNode> result;
        record(kNames, 0, [&](std::size_t index) {
            if (result)
                notTaken(); // a pane and a split in one node
            result = index == 0 ? pane() : split(depth);
        });
        if (!result)
            notTaken();
        return std::move(*result);
    }

    LayoutNode pane()
    {
        static constexpr std::string_view kNames[] = {"_0"};
        Support::Uuid id;
        record(kNames, 1, [&](std::size_t) { id = uuid(); });
        return LayoutNode::pane(id);
    }

    LayoutNode split(int depth)
    {
        static constexpr std::string_view kNames[] = {"axis", "children"};
        SplitAxis axis = SplitAxis::Columns;
        // The children gather in a list kept for this depth, then move into
        // one of their exact size: a list grown child by child took five
        // blocks of memory for a split of ten, in thousands of layouts.
        std::vector<LayoutNode>& gathered = m_children.at(static_cast<std::size_t>(depth));
        gathered.clear();
        record(kNames, 2, [&](std::size_t index) {
            if (index == 1)
                array([&] { gathered.push_back(node(depth + 1)); });
            else if (auto raw = splitAxisFromRaw(text()))
                axis = *raw;
            else
                notTaken();
        });
        std::vector<LayoutNode> children(std::make_move_iterator(gathered.begin()), std::make_move_iterator(gathered.end()));
        return LayoutNode::split(axis, std::move(children));
    }

    WorkspaceSnapshot::SavedLayout layout()
    {
        static constexpr std::string_view kNames[] = {"projectID", "layout"};
        WorkspaceSnapshot::SavedLayout saved;
        record(kNames, 2, [&](std::size_t index) {
            if (index == 0)
                saved.projectID = uuid();
            else
                saved.layout = node(1);
        });
        return saved;
    }

    const char* m_at;
    const char* m_end;
    std::string m_unescaped;
    // By depth, see split(); never resized, so a list stays where it is
    // while the splits inside it are read.
    std::vector<std::vector<LayoutNode>> m_children = std::vector<std::vector<LayoutNode>>(kMaxDepth + 1);
};

template <typename Element>
void ListAhead<Element>::read()
{
    const char* at = m_guess ? m_guess(m_bytes) : nullptr;
    if (!at)
        return;
    // Published before the state changes: the reading in order compares
    // its place with it before it may claim the rest or wait for it.
    m_at.store(at, std::memory_order_release);
    int free = kFree;
    if (!m_state.compare_exchange_strong(free, kBeside))
        return;
    try {
        OnePass pass(m_bytes.substr(static_cast<std::size_t>(at - m_bytes.data())));
        pass.restOfList(m_elements);
        m_end = pass.at();
        if constexpr (std::is_same_v<Element, WorkspaceSnapshot::SavedSession>)
            m_sortedIDs = OnePass::sortedIDs(m_elements);
    } catch (...) {
        m_failure = std::current_exception();
    }
    m_state.store(kDone);
    m_state.notify_all();
}

// Where the program writes a member of the file's object: a line of its
// own at the first level. Null when it is not there. (glibc's memmem took
// 40-110 ms to pass the 10 MB of deeply indented layouts before the
// sessions, its needle's line break and spaces matching at every line; a
// search from each line break, as string_view's, takes 2.)
const char* memberGuess(std::string_view bytes, std::string_view line, const char* from = nullptr)
{
    const std::size_t start = from ? static_cast<std::size_t>(from - bytes.data()) : 0;
    const std::size_t found = bytes.find(line, start);
    return found != std::string_view::npos ? bytes.data() + found : nullptr;
}

// The first element of the sessions' list, as the program writes it.
const char* sessionsGuess(std::string_view bytes)
{
    static constexpr std::string_view kLine = "\n  \"sessions\": [\n    {";
    const char* found = memberGuess(bytes, kLine);
    return found ? found + kLine.size() - 1 : nullptr;
}

// An element about halfway down the layouts' list, as the program writes
// them (an object at the second level), when the list is long.
const char* layoutsGuess(std::string_view bytes)
{
    static constexpr std::string_view kList = "\n  \"layouts\": [";
    static constexpr std::string_view kElement = "\n    {\n      \"";
    const char* list = memberGuess(bytes, kList);
    if (!list)
        return nullptr;
    // The list ends where the program writes the member after it. Looked for
    // by name: a search for any line at the first level stops to look at
    // every indented line (7 ms for 2,000 layouts), and a wrong end only
    // moves the guess, which is checked where it is taken.
    const char* end = bytes.data() + bytes.size();
    for (std::string_view next : {std::string_view("\n  \"projects\": ["), std::string_view("\n  \"sessions\": [")})
        if (const char* found = memberGuess(bytes, next, list + kList.size()); found && found < end)
            end = found;
    if (static_cast<std::size_t>(end - list) < kLayoutsBesideFrom)
        return nullptr;
    const char* element = memberGuess(bytes.substr(0, static_cast<std::size_t>(end - bytes.data())), kElement,
                                      list + (end - list) / 2);
    return element ? element + std::string_view("\n    ").size() : nullptr;
}

} // namespace

std::optional<WorkspaceSnapshot> decodeInOnePass(std::string_view bytes, Support::Executor& executor,
                                                 ReadBeside* readBeside)
{
    // A small file is read in order alone: no guesses, so the readings
    // beside have nothing to read.
    const bool beside = bytes.size() >= kBesideFrom && executor.concurrency() > 1;
    try {
        SessionsAhead sessions(bytes, beside ? sessionsGuess : nullptr);
        LayoutsAhead layouts(bytes, beside ? layoutsGuess : nullptr);
        std::optional<WorkspaceSnapshot> snapshot;
        (beside ? executor : Support::inlineExecutor()).forEach(3, [&](std::size_t job) {
            if (job == 0)
                snapshot = OnePass(bytes).read(&sessions, &layouts);
            else if (job == 1)
                sessions.read();
            else
                layouts.read();
        });
        OnePass::check(*snapshot, sessions.takeSortedIDs());
        if (readBeside)
            *readBeside = {sessions.tookOver(), layouts.tookOver()};
        return snapshot;
    } catch (const NotTaken&) {
        return std::nullopt;
    }
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
