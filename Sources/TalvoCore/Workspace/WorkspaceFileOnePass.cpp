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
#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoCore/Text/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>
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

class OnePass;

// A large file's sessions, about half of it, read beside the rest: each
// reading takes half the new memory's first touches as well (a start with
// tens of thousands of sessions waits for this). The list is looked for
// where the program writes it, a line of its own at the first level; that
// place is only a guess until the reading in order comes to the sessions'
// member exactly there. Whichever reading comes to the list first takes it:
// the one in order reads it itself when the other has not begun (so no
// reading ever waits for one that may not run), and else waits for it. The
// same code reads the same bytes either way.
class SessionsAhead {
public:
    SessionsAhead(std::string_view bytes, const char* at) : m_bytes(bytes), m_at(at) {}

    // The reading beside: reads the list unless the reading in order took it.
    void read();

    // The reading in order, at the sessions' member: true when the list was
    // read beside (its failure is thrown here, and `sessions` and `at` are
    // the list and the place after it); false when it is to be read here.
    bool takeOver(const char*& at, std::vector<WorkspaceSnapshot::SavedSession>& sessions)
    {
        if (at != m_at)
            return false;
        int free = kFree;
        if (m_state.compare_exchange_strong(free, kInOrder))
            return false;
        for (int state = m_state.load(); state != kDone; state = m_state.load())
            m_state.wait(state);
        if (m_failure)
            std::rethrow_exception(m_failure);
        sessions = std::move(m_sessions);
        at = m_end;
        m_taken = true;
        return true;
    }

    // The ids of the list read beside, sorted, when it was taken.
    std::optional<std::vector<Support::Uuid>> takeSortedIDs()
    {
        if (!m_taken)
            return std::nullopt;
        return std::move(m_sortedIDs);
    }

private:
    enum : int { kFree, kBeside, kInOrder, kDone };

    std::string_view m_bytes;
    const char* m_at;
    std::atomic<int> m_state{kFree};
    std::vector<WorkspaceSnapshot::SavedSession> m_sessions;
    std::optional<std::vector<Support::Uuid>> m_sortedIDs;
    const char* m_end = nullptr;
    std::exception_ptr m_failure;
    bool m_taken = false;
};

class OnePass {
public:
    explicit OnePass(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // `ahead`: the sessions' list as another reading may be taking it.
    WorkspaceSnapshot read(SessionsAhead* ahead = nullptr)
    {
        static constexpr std::string_view kNames[] = {"version",  "projects",        "sessions",
                                                      "layouts", "activeProjectID", "focusedSessionID"};
        WorkspaceSnapshot snapshot;
        record(kNames, 4, [&](std::size_t index) {
            switch (index) {
            case 0: snapshot.version = integer(); return;
            case 1: array([&] { snapshot.projects.push_back(project()); }); return;
            case 2:
                skipSpace();
                if (ahead && ahead->takeOver(m_at, snapshot.sessions))
                    return;
                reserveSessions(snapshot.sessions);
                array([&] { snapshot.sessions.push_back(session()); });
                return;
            case 3: array([&] { snapshot.layouts.push_back(layout()); }); return;
            case 4: snapshot.activeProjectID = optionalId(); return;
            default: snapshot.focusedSessionID = optionalId();
            }
        });
        skipSpace();
        if (m_at != m_end)
            notTaken();
        return snapshot;
    }

    // The sessions' list at the cursor, alone.
    std::vector<WorkspaceSnapshot::SavedSession> sessionList()
    {
        std::vector<WorkspaceSnapshot::SavedSession> sessions;
        reserveSessions(sessions);
        array([&] { sessions.push_back(session()); });
        return sessions;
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
        std::unordered_set<Support::Uuid, Support::UuidHash> projectIDs;
        for (const Project& project : snapshot.projects)
            if (!projectIDs.insert(project.id).second)
                notTaken();
        for (const auto& session : snapshot.sessions)
            if (!projectIDs.count(session.projectID) || (session.kind == SessionKind::File && !session.filePath))
                notTaken();
        if (!sessionIDs)
            sessionIDs = sortedIDs(snapshot.sessions);
        std::unordered_set<Support::Uuid, Support::UuidHash> laidOut;
        for (const auto& layout : snapshot.layouts) {
            if (!projectIDs.count(layout.projectID) || !laidOut.insert(layout.projectID).second)
                notTaken();
            for (const Support::Uuid& id : layout.layout.paneIDs())
                if (!std::binary_search(sessionIDs->begin(), sessionIDs->end(), id))
                    notTaken();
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
    // one of the first `required` (those must be there) missing, is not taken.
    template <std::size_t N, typename Read>
    void record(const std::string_view (&names)[N], unsigned required, Read read)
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
        const std::uint32_t all = (1u << required) - 1;
        if ((members & all) != all)
            notTaken();
    }

    Git::WorktreeRef worktree()
    {
        static constexpr std::string_view kNames[] = {"repo", "branch", "base"};
        Git::WorktreeRef ref;
        record(kNames, 3, [&](std::size_t index) {
            (index == 0 ? ref.repo : index == 1 ? ref.branch : ref.base) = string();
        });
        return ref;
    }

    CommandButton button()
    {
        static constexpr std::string_view kNames[] = {"id", "name", "text", "target"};
        CommandButton button;
        record(kNames, 4, [&](std::size_t index) {
            switch (index) {
            case 0: button.id = uuid(); return;
            case 1: button.name = string(); return;
            case 2: button.text = string(); return;
            default:
                if (auto target = CommandButton::targetFromRawValue(text()))
                    button.target = *target;
                else
                    notTaken();
            }
        });
        return button;
    }

    Project project()
    {
        static constexpr std::string_view kNames[] = {"id", "name", "path", "worktree", "buttons"};
        Project project;
        record(kNames, 3, [&](std::size_t index) {
            switch (index) {
            case 0: project.id = uuid(); return;
            case 1: project.name = string(); return;
            case 2: project.path = string(); return;
            case 3:
                if (!null())
                    project.worktree = worktree();
                return;
            default:
                if (!null()) {
                    project.buttons.emplace();
                    array([&] { project.buttons->push_back(button()); });
                }
            }
        });
        return project;
    }

    WorkspaceSnapshot::SavedSession session()
    {
        static constexpr std::string_view kNames[] = {"id",    "projectID",       "kind",     "title",         "titleIsCustom",
                                                      "claudeSessionID", "filePath", "filePathBytes", "showDiff"};
        WorkspaceSnapshot::SavedSession session;
        std::optional<std::string> filePathBytes;
        record(kNames, 5, [&](std::size_t index) {
            switch (index) {
            case 0: session.id = uuid(); return;
            case 1: session.projectID = uuid(); return;
            case 2:
                if (auto kind = sessionKindFromRawValue(text()))
                    session.kind = *kind;
                else
                    notTaken();
                return;
            case 3: session.title = string(); return;
            case 4: session.titleIsCustom = boolean(); return;
            case 5: session.claudeSessionID = optionalString(); return;
            case 6: session.filePath = optionalString(); return;
            case 7: filePathBytes = optionalString(); return;
            default: session.showDiff = optionalBoolean();
            }
        });
        // The name's bytes, when the file holds them, whatever the order.
        if (filePathBytes)
            if (auto bytes = WorkspaceSnapshot::SavedSession::bytesFromHex(*filePathBytes))
                session.filePath = std::move(*bytes);
        return session;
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
        gathered.clear();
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

void SessionsAhead::read()
{
    int free = kFree;
    if (!m_state.compare_exchange_strong(free, kBeside))
        return;
    try {
        OnePass pass(m_bytes.substr(static_cast<std::size_t>(m_at - m_bytes.data())));
        m_sessions = pass.sessionList();
        m_end = pass.at();
        m_sortedIDs = OnePass::sortedIDs(m_sessions);
    } catch (...) {
        m_failure = std::current_exception();
    }
    m_state.store(kDone);
    m_state.notify_all();
}

// Where the program writes the sessions' list: a line of its own at the
// first level. Any other place is found by reading in order.
const char* sessionsGuess(std::string_view bytes)
{
    static constexpr std::string_view kMark = "\n  \"sessions\": [";
    const void* found = ::memmem(bytes.data(), bytes.size(), kMark.data(), kMark.size());
    return found ? static_cast<const char*>(found) + kMark.size() - 1 : nullptr;
}

} // namespace

std::optional<WorkspaceSnapshot> decodeInOnePass(std::string_view bytes, Support::Executor& executor)
{
    static constexpr std::size_t kBesideFrom = std::size_t(1) << 20;
    const char* guess = bytes.size() >= kBesideFrom && executor.concurrency() > 1 ? sessionsGuess(bytes) : nullptr;
    try {
        if (!guess) {
            WorkspaceSnapshot snapshot = OnePass(bytes).read();
            OnePass::check(snapshot);
            return snapshot;
        }
        SessionsAhead ahead(bytes, guess);
        std::optional<WorkspaceSnapshot> snapshot;
        executor.forEach(2, [&](std::size_t job) {
            if (job == 0)
                snapshot = OnePass(bytes).read(&ahead);
            else
                ahead.read();
        });
        OnePass::check(*snapshot, ahead.takeSortedIDs());
        return snapshot;
    } catch (const NotTaken&) {
        return std::nullopt;
    }
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
