// The state machine, a byte at a time, with a short way for printable ASCII
// in the ground state (the bulk of any output): it goes straight into the
// run handed to print(). Every other byte goes through the UTF-8 decoder
// first; ESC, CAN and SUB act in every state, as on the DEC terminals: ESC
// begins a new sequence (ending a string, which is handed over), CAN and SUB
// abandon what was being read.

#include "TalvoTerminalModel/TerminalParser.h"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1a;
constexpr unsigned char kBell = 0x07;

// Printable ASCII from `data` into `run`, sixteen bytes at a time where the
// processor can compare and widen them at once; a byte at a time otherwise.
// Stops before `end` or the first other byte; returns how many it took.
std::size_t printableAscii(const unsigned char* data, std::size_t end, char32_t* run)
{
    // The first few a byte at a time: between the letters of other scripts
    // (Polish, say) ASCII comes in stretches of a byte or two.
    constexpr std::size_t kFirst = 4;
    std::size_t at = 0;
    for (; at < end && at < kFirst; ++at) {
        if (data[at] < 0x20 || data[at] >= 0x7f)
            return at;
        run[at] = data[at];
    }
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (at + 16 <= end) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        // Signed: bytes from 0x80 on compare as negative.
        const __m128i printable =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7f)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF) {
            const std::size_t taken = static_cast<std::size_t>(std::countr_one(mask));
            for (std::size_t i = 0; i < taken; ++i)
                run[at + i] = data[at + i];
            return at + taken;
        }
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto* out = reinterpret_cast<__m128i*>(run + at);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
        at += 16;
    }
#endif
    for (; at < end && data[at] >= 0x20 && data[at] < 0x7f; ++at)
        run[at] = data[at];
    return at;
}

bool isFinal(unsigned char value)
{
    return value >= 0x40 && value <= 0x7e;
}

bool isIntermediate(unsigned char value)
{
    return value >= 0x20 && value <= 0x2f;
}

bool isMarker(unsigned char value)
{
    return value >= 0x3c && value <= 0x3f;
}

// What a UTF-8 sequence's first byte says: the bytes that follow it, its
// bits of the value, and the smallest value its length may encode. No bytes
// follow a byte that cannot begin a sequence.
struct Utf8Lead {
    int following = 0;
    char32_t value = 0;
    char32_t minimum = 0;
};

// Not overlong, not a surrogate, not past Unicode's last code point.
inline bool validUtf8(char32_t decoded, char32_t minimum)
{
    return decoded >= minimum && decoded <= 0x10ffff && (decoded < 0xd800 || decoded > 0xdfff);
}

inline Utf8Lead utf8Lead(unsigned char value)
{
    if (value >= 0xc2 && value <= 0xdf)
        return {1, char32_t(value & 0x1f), 0x80};
    if (value >= 0xe0 && value <= 0xef)
        return {2, char32_t(value & 0x0f), 0x800};
    if (value >= 0xf0 && value <= 0xf4)
        return {3, char32_t(value & 0x07), 0x10000};
    return {};
}

} // namespace

void TerminalParser::feed(std::string_view bytes, TerminalParserActions& actions)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    while (at < size) {
        if (m_state == State::Ground && m_utf8Left == 0 && data[at] >= 0x20 && data[at] != 0x7f) {
            at = groundText(data, at, size, actions);
            if (at == size)
                break;
        } else if (m_utf8Left == 0 && (m_state == State::CsiParameter || m_state == State::CsiEntry)) {
            at = csiParameters(data, at, size);
            if (at == size)
                break;
        }
        const unsigned char value = data[at++];
        if (value == kEscape && m_state == State::Ground && m_utf8Left == 0 && at < size && data[at] == '[') {
            at = shortCsi(data, at + 1, size, actions);
            continue;
        }
        if (m_utf8Left == 0 && value < 0x80)
            byte(value, actions);
        else
            decodeInto(value, actions);
    }
    flush(actions);
}

// Printable ASCII and whole, valid UTF-8 characters in the ground state,
// straight into the run: what the decoder and the state machine would make
// of them, without their states. Anything else (a control, a character cut
// by the end of the feed, a broken or overlong sequence, a C1 control in
// UTF-8) is left to them. Returns where it stopped.
std::size_t TerminalParser::groundText(const unsigned char* data, std::size_t at, std::size_t size,
                                       TerminalParserActions& actions)
{
    while (at < size) {
        if (m_runLength == kRun)
            flush(actions);
        // A character takes at least a byte: the run has room for all that
        // begin before `end`.
        const std::size_t end = std::min(size, at + (kRun - m_runLength));
        char32_t* const first = m_run.data() + m_runLength;
        char32_t* run = first;
        bool stopped = false;
        while (at < end) {
            const std::size_t ascii = printableAscii(data + at, end - at, run);
            run += ascii;
            at += ascii;
            if (at == end)
                break;
            const unsigned char value = data[at];
            if (value < 0xc2) { // a control, or a byte that begins no character
                stopped = true;
                break;
            }
            // Two and three bytes, most text past ASCII, decoded at once;
            // what they cannot take (C1 controls, surrogates, a cut or
            // broken character) is judged below.
            if (value < 0xe0 && at + 1 < size && (data[at + 1] & 0xc0) == 0x80) {
                const char32_t decoded = (char32_t(value & 0x1f) << 6) | (data[at + 1] & 0x3fu);
                if (decoded >= 0xa0) {
                    *run++ = decoded;
                    at += 2;
                    continue;
                }
            } else if (value >= 0xe0 && value < 0xf0 && at + 2 < size && (data[at + 1] & 0xc0) == 0x80
                       && (data[at + 2] & 0xc0) == 0x80) {
                const char32_t decoded =
                    (char32_t(value & 0x0f) << 12) | (char32_t(data[at + 1] & 0x3f) << 6) | (data[at + 2] & 0x3fu);
                if (decoded >= 0x800 && (decoded < 0xd800 || decoded > 0xdfff)) {
                    *run++ = decoded;
                    at += 3;
                    continue;
                }
            }
            // Four bytes: emoji and the planes past the first, decoded
            // at once as well.
            if (value >= 0xf0 && value < 0xf5 && at + 3 < size && (data[at + 1] & 0xc0) == 0x80
                && (data[at + 2] & 0xc0) == 0x80 && (data[at + 3] & 0xc0) == 0x80) {
                const char32_t decoded = (char32_t(value & 0x07) << 18) | (char32_t(data[at + 1] & 0x3f) << 12)
                    | (char32_t(data[at + 2] & 0x3f) << 6) | (data[at + 3] & 0x3fu);
                if (decoded >= 0x10000 && decoded <= 0x10ffff) {
                    *run++ = decoded;
                    at += 4;
                    continue;
                }
            }
            const Utf8Lead lead = utf8Lead(value);
            const std::size_t length = static_cast<std::size_t>(lead.following) + 1;
            char32_t decoded = lead.value;
            // Below 0xA0: C1 controls, which the ground state ignores.
            const char32_t minimum = std::max<char32_t>(lead.minimum, 0xa0);
            bool whole = lead.following > 0 && at + length <= size;
            for (std::size_t i = 1; whole && i < length; ++i) {
                const unsigned char next = data[at + i];
                whole = (next & 0xc0) == 0x80;
                decoded = (decoded << 6) | (next & 0x3f);
            }
            if (!whole || !validUtf8(decoded, minimum)) {
                stopped = true;
                break;
            }
            *run++ = decoded;
            at += length;
        }
        m_runLength += static_cast<std::size_t>(run - first);
        if (stopped)
            break;
    }
    return at;
}

// ESC [ in the ground state, its parameters and, when it comes next, its
// final byte: the common CSI read without the byte-by-byte states. Anything
// else (a marker, an intermediate, the end of the feed) leaves the state
// machine where the sequence got to. Returns where reading goes on.
std::size_t TerminalParser::shortCsi(const unsigned char* data, std::size_t at, std::size_t size,
                                     TerminalParserActions& actions)
{
    flush(actions);
    clearSequence();
    m_state = State::CsiEntry;
    at = csiParameters(data, at, size);
    if (at < size && isFinal(data[at])) {
        m_state = State::Ground;
        if (m_sequence.count > TerminalSequence::kMaximumParameters)
            m_sequence.count = TerminalSequence::kMaximumParameters;
        m_sequence.final = static_cast<char>(data[at]);
        actions.csi(m_sequence);
        ++at;
    }
    return at;
}

// Digits and separators of a CSI's parameters, the bulk of a colourful
// stream, read in a loop of their own. Returns where they end.
std::size_t TerminalParser::csiParameters(const unsigned char* data, std::size_t at, std::size_t size)
{
    TerminalSequence& sequence = m_sequence;
    const std::size_t start = at;
    while (at < size) {
        const unsigned char value = data[at];
        if (value >= '0' && value <= '9') {
            if (sequence.count == 0) {
                sequence.count = 1;
                sequence.values[0] = 0;
            }
            // The number in a register, stored once it ends.
            const bool kept = sequence.count <= TerminalSequence::kMaximumParameters;
            const std::size_t index = kept ? static_cast<std::size_t>(sequence.count - 1) : 0;
            int number = kept ? sequence.values[index] : 0;
            do {
                number = std::min(number * 10 + (data[at] - '0'), TerminalSequence::kMaximumValue);
                ++at;
            } while (at < size && data[at] >= '0' && data[at] <= '9');
            if (kept)
                sequence.values[index] = number;
            continue;
        } else if (value == ';') {
            if (sequence.count == 0) {
                sequence.count = 1;
                sequence.values[0] = 0;
            }
            if (sequence.count < TerminalSequence::kMaximumParameters)
                sequence.values[static_cast<std::size_t>(sequence.count++)] = 0;
            else
                sequence.count = TerminalSequence::kMaximumParameters + 1;
        } else if (value == ':') {
            parameter(value);
        } else {
            break;
        }
        ++at;
    }
    if (at > start)
        m_state = State::CsiParameter;
    return at;
}

void TerminalParser::flush(TerminalParserActions& actions)
{
    if (m_runLength == 0)
        return;
    const std::size_t length = m_runLength;
    m_runLength = 0;
    actions.print(m_run.data(), length);
}

// A byte through the UTF-8 decoder: ASCII passes as itself, a whole
// character as its code point, anything broken as U+FFFD (a byte that cuts
// a character short is read again on its own).
void TerminalParser::decodeInto(unsigned char value, TerminalParserActions& actions)
{
    if (m_utf8Left > 0) {
        if ((value & 0xc0) == 0x80) {
            m_utf8Value = (m_utf8Value << 6) | (value & 0x3f);
            if (--m_utf8Left == 0) {
                const char32_t decoded = m_utf8Value;
                codePoint(validUtf8(decoded, m_utf8Minimum) ? decoded : kReplacement, actions);
            }
            return;
        }
        m_utf8Left = 0;
        codePoint(kReplacement, actions);
    }
    if (value < 0x80) {
        byte(value, actions);
    } else if (const Utf8Lead lead = utf8Lead(value); lead.following > 0) {
        m_utf8Left = lead.following;
        m_utf8Value = lead.value;
        m_utf8Minimum = lead.minimum;
    } else {
        codePoint(kReplacement, actions);
    }
}

void TerminalParser::printOne(char32_t value, TerminalParserActions& actions)
{
    if (m_runLength == kRun)
        flush(actions);
    m_run[m_runLength++] = value;
}

// A character beyond ASCII: printed in the ground state, kept in a string,
// ignored inside a control sequence.
void TerminalParser::codePoint(char32_t value, TerminalParserActions& actions)
{
    if (value >= 0x80 && value <= 0x9f)
        return;
    switch (m_state) {
    case State::Ground:
        printOne(value, actions);
        return;
    case State::OscString:
    case State::DcsPassthrough:
    case State::String:
        appendCodePoint(value);
        return;
    default:
        return;
    }
}

// Only what a sequence reads before it writes: the values are zeroed as
// their parameters begin.
void TerminalParser::clearSequence()
{
    m_sequence.count = 0;
    if (m_sequence.subParameters.any())
        m_sequence.subParameters.reset();
    m_sequence.marker = 0;
    m_sequence.intermediateCount = 0;
    m_sequence.final = 0;
    m_tooMany = false;
}

void TerminalParser::collect(unsigned char value)
{
    if (m_sequence.intermediateCount < static_cast<int>(m_sequence.intermediates.size()))
        m_sequence.intermediates[static_cast<std::size_t>(m_sequence.intermediateCount++)] = static_cast<char>(value);
    else
        m_tooMany = true;
}

void TerminalParser::parameter(unsigned char value)
{
    TerminalSequence& sequence = m_sequence;
    if (sequence.count == 0) {
        sequence.count = 1;
        sequence.values[0] = 0;
    }
    if (value == ';' || value == ':') {
        if (sequence.count < TerminalSequence::kMaximumParameters) {
            if (value == ':')
                sequence.subParameters.set(static_cast<std::size_t>(sequence.count));
            sequence.values[static_cast<std::size_t>(sequence.count++)] = 0;
        } else {
            // Past the last kept parameter: whatever follows is dropped.
            sequence.count = TerminalSequence::kMaximumParameters + 1;
        }
        return;
    }
    if (sequence.count > TerminalSequence::kMaximumParameters)
        return;
    int& number = sequence.values[static_cast<std::size_t>(sequence.count - 1)];
    number = std::min(number * 10 + (value - '0'), TerminalSequence::kMaximumValue);
}

void TerminalParser::appendString(unsigned char value)
{
    if (m_string.size() < kMaximumString)
        m_string.push_back(static_cast<char>(value));
    else
        m_stringCut = true;
}

void TerminalParser::appendCodePoint(char32_t value)
{
    char bytes[4];
    std::size_t length = 0;
    if (value < 0x800) {
        bytes[length++] = static_cast<char>(0xc0 | (value >> 6));
    } else if (value < 0x10000) {
        bytes[length++] = static_cast<char>(0xe0 | (value >> 12));
        bytes[length++] = static_cast<char>(0x80 | ((value >> 6) & 0x3f));
    } else {
        bytes[length++] = static_cast<char>(0xf0 | (value >> 18));
        bytes[length++] = static_cast<char>(0x80 | ((value >> 12) & 0x3f));
        bytes[length++] = static_cast<char>(0x80 | ((value >> 6) & 0x3f));
    }
    bytes[length++] = static_cast<char>(0x80 | (value & 0x3f));
    if (m_string.size() + length <= kMaximumString)
        m_string.append(bytes, length);
    else
        m_stringCut = true;
}

// The string being read is whole: handed over (by BEL, or by the ESC that
// begins its ST or another sequence).
void TerminalParser::endString(TerminalParserActions& actions, bool bel)
{
    const std::string_view body(m_string);
    switch (m_state) {
    case State::OscString:
        actions.osc(body, bel, m_stringCut);
        break;
    case State::DcsPassthrough:
        if (!m_tooMany && m_sequence.count <= TerminalSequence::kMaximumParameters)
            actions.dcs(m_sequence, body, m_stringCut);
        break;
    case State::String:
        actions.string(m_stringKind, body, m_stringCut);
        break;
    default:
        break;
    }
    m_string.clear();
    m_stringCut = false;
}

void TerminalParser::byte(unsigned char value, TerminalParserActions& actions)
{
    if (value == kEscape) {
        flush(actions);
        if (m_state == State::OscString || m_state == State::DcsPassthrough || m_state == State::String)
            endString(actions, false);
        clearSequence();
        m_state = State::Escape;
        return;
    }
    if (value == kCancel || value == kSubstitute) {
        flush(actions);
        m_string.clear();
        m_stringCut = false;
        m_state = State::Ground;
        return;
    }
    switch (m_state) {
    case State::Ground:
        if (value < 0x20) {
            flush(actions);
            actions.execute(value);
        } else if (value < 0x7f) {
            printOne(value, actions);
        }
        return;
    case State::Escape:
    case State::EscapeIntermediate:
        escapeByte(value, actions);
        return;
    case State::CsiEntry:
    case State::CsiParameter:
    case State::CsiIntermediate:
    case State::CsiIgnore:
        csiByte(value, actions);
        return;
    case State::DcsEntry:
    case State::DcsParameter:
    case State::DcsIntermediate:
    case State::DcsIgnore:
        dcsByte(value, actions);
        return;
    case State::DcsPassthrough:
    case State::String:
        // Controls inside the string do nothing; BEL does not end it.
        if (value >= 0x20 && value < 0x7f)
            appendString(value);
        return;
    case State::OscString:
        if (value == kBell) {
            endString(actions, true);
            m_state = State::Ground;
        } else if (value >= 0x20 && value < 0x7f) {
            appendString(value);
        }
        return;
    }
}

void TerminalParser::escapeByte(unsigned char value, TerminalParserActions& actions)
{
    if (value < 0x20) {
        actions.execute(value);
        return;
    }
    if (isIntermediate(value)) {
        collect(value);
        m_state = State::EscapeIntermediate;
        return;
    }
    if (value == 0x7f)
        return;
    if (m_state == State::Escape) {
        switch (value) {
        case '[':
            m_state = State::CsiEntry;
            return;
        case ']':
            m_state = State::OscString;
            return;
        case 'P':
            m_state = State::DcsEntry;
            return;
        case 'X':
        case '^':
        case '_':
            m_stringKind = static_cast<char>(value);
            m_state = State::String;
            return;
        default:
            break;
        }
    }
    escapeDispatch(value, actions);
}

void TerminalParser::escapeDispatch(unsigned char final, TerminalParserActions& actions)
{
    m_state = State::Ground;
    if (m_tooMany)
        return;
    m_sequence.final = static_cast<char>(final);
    actions.escape(m_sequence);
}

void TerminalParser::csiByte(unsigned char value, TerminalParserActions& actions)
{
    if (value < 0x20) {
        actions.execute(value);
        return;
    }
    if (value == 0x7f)
        return;
    if (m_state == State::CsiIgnore) {
        if (isFinal(value))
            m_state = State::Ground;
        return;
    }
    if (isFinal(value)) {
        m_state = State::Ground;
        if (m_tooMany)
            return;
        if (m_sequence.count > TerminalSequence::kMaximumParameters)
            m_sequence.count = TerminalSequence::kMaximumParameters;
        m_sequence.final = static_cast<char>(value);
        actions.csi(m_sequence);
        return;
    }
    if (isIntermediate(value)) {
        collect(value);
        m_state = State::CsiIntermediate;
        return;
    }
    headerParameter(value, State::CsiEntry, State::CsiIntermediate, State::CsiIgnore);
}

// A parameter byte of a CSI sequence or a DCS header: a marker only first,
// nothing after an intermediate.
void TerminalParser::headerParameter(unsigned char value, State entry, State intermediate, State ignore)
{
    const auto parameterState = static_cast<State>(static_cast<int>(entry) + 1);
    if (m_state == intermediate) {
        m_state = ignore;
    } else if (isMarker(value)) {
        if (m_state == entry) {
            m_sequence.marker = static_cast<char>(value);
            m_state = parameterState;
        } else {
            m_state = ignore;
        }
    } else {
        parameter(value);
        m_state = parameterState;
    }
}

void TerminalParser::dcsByte(unsigned char value, TerminalParserActions& actions)
{
    (void)actions;
    if (value < 0x20 || value == 0x7f || m_state == State::DcsIgnore)
        return;
    if (isFinal(value)) {
        m_sequence.final = static_cast<char>(value);
        m_state = State::DcsPassthrough;
        return;
    }
    if (isIntermediate(value)) {
        collect(value);
        m_state = State::DcsIntermediate;
        return;
    }
    headerParameter(value, State::DcsEntry, State::DcsIntermediate, State::DcsIgnore);
}
