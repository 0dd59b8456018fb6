// The workspace file streamed, for a file too large to hold.
//
// A newer version, or another tool, may keep large data of its own in the
// file (a member of tens of megabytes the program does not know). Holding
// the whole file to parse it would make such a file cost the workspace; this
// reader keeps memory to what the format defines: it walks the text once, a
// buffer at a time, copies the members the shapes name (as compact JSON, for
// decode to read as it reads any file) and passes over the rest while only
// checking it is JSON. Inside a value passed over, the nesting is one bit per
// level (object or array); strings, numbers and names are never stored.
//
// What is copied follows the document reading (KnownMembers) exactly: a
// value of the wrong kind at a known place stands as an empty one, a value
// nested past kMaxBuiltDepth as null, a member given twice twice (the
// document keeps the last). So decode gives for the copy what it gives for
// the whole text; the fuzz target holds the two to that.

#include "TalvoCore/Workspace/WorkspaceFileDecoder.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoCore/Text/Unicode.h"
#include "TalvoCore/Workspace/WorkspaceFileShapes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace TalvoCore::Workspace::WorkspaceFileDecoder {

namespace {

// Thrown where reading ends early; caught once, at the top.
struct StreamStop {
    Streamed::Outcome outcome;
};

// Names longer than this are no name the format defines; this much of them
// names a member passed over.
constexpr std::size_t kNameKept = 120;
// Distinct names counted one by one; members of further names are counted
// together.
constexpr std::size_t kNamesCounted = 256;
// A read a buffer: few enough calls for hundreds of megabytes.
constexpr std::size_t kStreamBuffer = 64u << 10;

class KnownMemberStream {
public:
    KnownMemberStream(const ReadFunction& read, std::size_t maxKnown)
        : m_read(read), m_maxKnown(maxKnown), m_buffer(new char[kStreamBuffer]), m_at(m_buffer.get()), m_end(m_at)
    {
    }

    Streamed run()
    {
        Streamed result;
        try {
            byteOrderMark();
            value(&shapes().root, 0);
            skipSpace();
            if (peek() != kEnd)
                stop(Streamed::Outcome::NotJson);
            result.outcome = Streamed::Outcome::Read;
            result.known = std::move(m_known);
            result.skipped = skippedMembers();
        } catch (const StreamStop& stopped) {
            result.outcome = stopped.outcome;
        }
        return result;
    }

private:
    static constexpr int kEnd = -1;

    [[noreturn]] static void stop(Streamed::Outcome outcome) { throw StreamStop{outcome}; }
    [[noreturn]] static void notJson() { stop(Streamed::Outcome::NotJson); }

    // ---- Input ----------------------------------------------------------

    bool refill()
    {
        if (m_finished)
            return false;
        m_consumedBefore += static_cast<std::uint64_t>(m_end - m_buffer.get());
        std::ptrdiff_t count = m_read(m_buffer.get(), kStreamBuffer);
        if (count < 0)
            stop(Streamed::Outcome::ReadError);
        m_at = m_buffer.get();
        m_end = m_at + std::min<std::size_t>(static_cast<std::size_t>(count), kStreamBuffer);
        m_finished = count == 0;
        return count > 0;
    }

    // The next byte, not consumed; kEnd at the end.
    int peek()
    {
        if (m_at == m_end && !refill())
            return kEnd;
        return static_cast<unsigned char>(*m_at);
    }

    int take()
    {
        const int c = peek();
        if (c != kEnd)
            ++m_at;
        return c;
    }

    std::uint64_t position() const { return m_consumedBefore + static_cast<std::uint64_t>(m_at - m_buffer.get()); }

    void skipSpace()
    {
        for (int c = peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = peek())
            ++m_at;
    }

    void expect(char wanted)
    {
        skipSpace();
        if (take() != static_cast<unsigned char>(wanted))
            notJson();
    }

    // A UTF-8 byte order mark at the very start is passed over, as the
    // document reading does.
    void byteOrderMark()
    {
        if (peek() != 0xEF)
            return;
        ++m_at;
        if (take() != 0xBB || take() != 0xBF)
            notJson();
    }

    // ---- Output ---------------------------------------------------------

    void emit(std::string_view text)
    {
        if (text.size() > m_maxKnown - std::min(m_maxKnown, m_known.size()))
            stop(Streamed::Outcome::TooMuchKnown);
        m_known.append(text);
    }

    void emit(char c) { emit(std::string_view(&c, 1)); }

    // ---- Scalars ----------------------------------------------------------

    int hexDigitTaken()
    {
        const int digit = Support::hexDigit(static_cast<char>(take()));
        if (digit < 0)
            notJson();
        return digit;
    }

    char32_t escapedUnit()
    {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i)
            unit = unit * 16 + static_cast<char32_t>(hexDigitTaken());
        return unit;
    }

    // One escape after its backslash; its text goes to `copy` as written
    // (when given) and its character to `name` (when given, up to kNameKept).
    void escape(bool copy, std::string* name)
    {
        const int c = take();
        char decoded = 0;
        switch (c) {
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        case '/': decoded = '/'; break;
        case 'b': decoded = '\b'; break;
        case 'f': decoded = '\f'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        case 'u': break;
        default: notJson();
        }
        if (c != 'u') {
            if (copy) {
                const char text[2] = {'\\', static_cast<char>(c)};
                emit(std::string_view(text, 2));
            }
            if (name && name->size() <= kNameKept)
                name->push_back(decoded);
            return;
        }
        char32_t point = escapedUnit();
        if (point >= 0xDC00 && point <= 0xDFFF)
            notJson(); // a second half alone
        char32_t low = 0;
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (take() != '\\' || take() != 'u')
                notJson();
            low = escapedUnit();
            if (low < 0xDC00 || low > 0xDFFF)
                notJson();
        }
        if (copy) {
            char text[13];
            const auto unit = [](char* at, char32_t value) {
                static constexpr char kDigits[] = "0123456789abcdef";
                at[0] = '\\';
                at[1] = 'u';
                for (int i = 0; i < 4; ++i)
                    at[2 + i] = kDigits[(value >> (12 - 4 * i)) & 0xF];
            };
            unit(text, point);
            if (low)
                unit(text + 6, low);
            emit(std::string_view(text, low ? 12 : 6));
        }
        if (low)
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        if (name && name->size() <= kNameKept)
            Text::appendUtf8(*name, point);
    }

    // A string at the cursor. Any byte from 0x20 up stands for itself (the
    // document reading repairs UTF-8 before it parses).
    void string(bool copy, std::string* name = nullptr)
    {
        if (take() != '"')
            notJson();
        if (copy)
            emit('"');
        while (true) {
            if (m_at == m_end && !refill())
                notJson();
            const char* start = m_at;
            while (m_at != m_end && *m_at != '"' && *m_at != '\\' && static_cast<unsigned char>(*m_at) >= 0x20)
                ++m_at;
            const std::string_view run(start, static_cast<std::size_t>(m_at - start));
            if (copy)
                emit(run);
            if (name && name->size() <= kNameKept)
                name->append(run.substr(0, kNameKept + 1 - name->size()));
            if (m_at == m_end)
                continue;
            const char c = *m_at++;
            if (c == '"')
                break;
            if (c != '\\')
                notJson(); // a raw control character
            escape(copy, name);
        }
        if (copy)
            emit('"');
    }

    void digits(bool copy, bool atLeastOne)
    {
        bool any = false;
        for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
            ++m_at;
            any = true;
            if (copy)
                emit(static_cast<char>(c));
        }
        if (atLeastOne && !any)
            notJson();
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    void number(bool copy)
    {
        if (peek() == '-') {
            ++m_at;
            if (copy)
                emit('-');
        }
        const int first = take();
        if (first < '0' || first > '9')
            notJson();
        if (copy)
            emit(static_cast<char>(first));
        if (first != '0')
            digits(copy, false);
        if (peek() == '.') {
            ++m_at;
            if (copy)
                emit('.');
            digits(copy, true);
        }
        if (peek() == 'e' || peek() == 'E') {
            if (copy)
                emit(static_cast<char>(peek()));
            ++m_at;
            if (peek() == '+' || peek() == '-') {
                if (copy)
                    emit(static_cast<char>(peek()));
                ++m_at;
            }
            digits(copy, true);
        }
    }

    void word(std::string_view expected, bool copy)
    {
        for (char c : expected)
            if (take() != static_cast<unsigned char>(c))
                notJson();
        if (copy)
            emit(expected);
    }

    void scalar(bool copy)
    {
        skipSpace();
        switch (peek()) {
        case '"': string(copy); return;
        case 't': word("true", copy); return;
        case 'f': word("false", copy); return;
        case 'n': word("null", copy); return;
        default: number(copy);
        }
    }

    // ---- Values passed over ----------------------------------------------

    // An object's next member name and its colon.
    void memberName()
    {
        skipSpace();
        string(false);
        expect(':');
    }

    // A whole value checked and passed over; the open containers are one bit
    // each (true: an object).
    void skipValue()
    {
        m_open.clear();
        do {
            skipSpace();
            const int c = peek();
            if (c == '{' || c == '[') {
                ++m_at;
                skipSpace();
                if (peek() == (c == '{' ? '}' : ']')) {
                    ++m_at;
                } else {
                    m_open.push_back(c == '{');
                    if (c == '{')
                        memberName();
                    continue; // its first value follows
                }
            } else {
                scalar(false);
            }
            // A whole value has been read: close what ends after it, up to
            // the comma before the next value.
            while (!m_open.empty()) {
                skipSpace();
                const int next = take();
                if (next == ',') {
                    if (m_open.back())
                        memberName();
                    break;
                }
                if (next != (m_open.back() ? '}' : ']'))
                    notJson();
                m_open.pop_back();
            }
        } while (!m_open.empty());
    }

    // ---- Values kept -------------------------------------------------------

    void value(const Shape* shape, std::size_t depth)
    {
        skipSpace();
        const int c = peek();
        if (c != '{' && c != '[') {
            scalar(true);
            return;
        }
        const Shape::Kind kind = c == '{' ? Shape::Kind::Object : Shape::Kind::Array;
        if (depth >= kMaxBuiltDepth || shape->kind != kind) {
            emit(depth >= kMaxBuiltDepth ? "null" : c == '{' ? "{}" : "[]");
            skipValue();
            return;
        }
        ++m_at;
        emit(static_cast<char>(c));
        if (kind == Shape::Kind::Object)
            object(*shape, depth + 1);
        else
            array(*shape, depth + 1);
    }

    void object(const Shape& shape, std::size_t depth)
    {
        skipSpace();
        if (peek() == '}') {
            ++m_at;
            emit('}');
            return;
        }
        bool first = true;
        std::string name;
        while (true) {
            skipSpace();
            const std::uint64_t start = position();
            name.clear();
            string(false, &name);
            expect(':');
            const Shape* member = name.size() <= kNameKept ? shape.member(name) : nullptr;
            if (member) {
                if (!first)
                    emit(',');
                first = false;
                emit('"');
                emit(name);
                emit("\":");
                value(member, depth);
            } else {
                skipValue();
                skipped(shape, name, position() - start);
            }
            skipSpace();
            const int next = take();
            if (next == '}')
                break;
            if (next != ',')
                notJson();
        }
        emit('}');
    }

    void array(const Shape& shape, std::size_t depth)
    {
        skipSpace();
        if (peek() == ']') {
            ++m_at;
            emit(']');
            return;
        }
        while (true) {
            value(shape.element, depth);
            skipSpace();
            const int next = take();
            if (next == ']')
                break;
            if (next != ',')
                notJson();
            emit(',');
        }
        emit(']');
    }

    // ---- What was passed over ------------------------------------------------

    void skipped(const Shape& shape, const std::string& name, std::uint64_t bytes)
    {
        std::string shown = name.size() > kNameKept ? name.substr(0, kNameKept) + "…" : name;
        auto key = std::make_pair(&shape, std::move(shown));
        auto found = m_skipped.find(key);
        if (found == m_skipped.end()) {
            if (m_skipped.size() >= kNamesCounted) {
                ++m_otherCount;
                m_otherBytes += bytes;
                return;
            }
            found = m_skipped.emplace(std::move(key), SkippedMembers{}).first;
        }
        ++found->second.count;
        found->second.bytes += bytes;
    }

    std::vector<SkippedMembers> skippedMembers() const
    {
        std::vector<SkippedMembers> list;
        for (const auto& [key, members] : m_skipped) {
            SkippedMembers named = members;
            named.name = "pole „" + Text::decodeUtf8Lossy(key.second) + "” " + std::string(key.first->where);
            list.push_back(std::move(named));
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const SkippedMembers& a, const SkippedMembers& b) { return a.bytes > b.bytes; });
        if (m_otherCount > 0)
            list.push_back(SkippedMembers{"inne pola", m_otherCount, m_otherBytes});
        return list;
    }

    const ReadFunction& m_read;
    const std::size_t m_maxKnown;
    std::unique_ptr<char[]> m_buffer;
    const char* m_at;
    const char* m_end;
    std::uint64_t m_consumedBefore = 0;
    bool m_finished = false;
    std::string m_known;
    std::vector<bool> m_open;
    std::map<std::pair<const Shape*, std::string>, SkippedMembers> m_skipped;
    std::uint64_t m_otherCount = 0;
    std::uint64_t m_otherBytes = 0;
};

} // namespace

Streamed readKnownMembers(const ReadFunction& read, std::size_t maxKnown)
{
    return KnownMemberStream(read, maxKnown).run();
}

} // namespace TalvoCore::Workspace::WorkspaceFileDecoder
