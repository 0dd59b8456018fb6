// The guard's state machine follows libvterm's parser (ESC, CSI, OSC and DCS
// strings) closely enough to know where each of its sequences begins and
// ends. Bytes go on in runs of the caller's buffer; a CSI sequence that must
// change, or whose beginning lies in an earlier write, is written anew from
// what was read of it, and a string's controls are cut out of the run.

#include "Terminal/TerminalInputGuard.h"

#include "Terminal/TerminalCell.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint32_t kLargestNumber = 999999999; // below libvterm's flag bit and its "missing"
constexpr std::size_t kMaximumMarkers = 2;          // private markers or intermediates of a CSI

bool isControl(unsigned char c) { return c < 0x20; }
bool isText(unsigned char c) { return c >= 0x20 && c != 0x7f; } // a UTF-8 character's bytes included
bool cancels(unsigned char c) { return c == 0x18 || c == 0x1a; }

void appendNumber(std::string& bytes, std::uint32_t value)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (length > 0)
        bytes += digits[--length];
}

} // namespace

void TerminalInputGuard::startCsi()
{
    const int used = std::min(m_count, kMaximumSgrParameters);
    std::fill(m_parameters.begin(), m_parameters.begin() + std::max(used, 1), Parameter{});
    m_count = 0;
    m_canonical = false;
    m_invalid = false;
    m_capped = false;
    m_subParameters = false;
    m_digits = false;
    m_leader.clear();
    m_csiIntermediates.clear();
}

void TerminalInputGuard::write(const char* bytes, std::size_t length)
{
    std::size_t passFrom = 0;      // bytes from here on go on as they are
    std::size_t sequenceStart = 0; // the ESC of the sequence being read, when it is in this write
    std::size_t i = 0;
    // Flushes the run before the sequence being read, which is then held back.
    auto holdSequence = [&] {
        out(bytes + passFrom, sequenceStart - passFrom);
        passFrom = sequenceStart;
    };
    // Drops the escape read so far in this write: only the controls in it
    // (executed as they came) go on.
    auto dropEscape = [&] {
        holdSequence();
        for (std::size_t at = sequenceStart + 1; at < i; ++at)
            if (isControl(static_cast<unsigned char>(bytes[at])) && bytes[at] != 0x1b)
                out(bytes + at, 1);
        passFrom = i;
    };
    auto beginEscape = [&](std::size_t at) {
        m_repeatable = m_textBefore;
        m_textBefore = false;
        m_state = State::Escape;
        m_intermediates = 0;
        m_held.clear();
        sequenceStart = at;
    };
    while (i < length) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (m_state) {
        case State::Ground: {
            const void* escape = std::memchr(bytes + i, 0x1b, length - i);
            const std::size_t end = escape == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(escape) - bytes);
            if (end > i)
                m_textBefore = isText(static_cast<unsigned char>(bytes[end - 1]));
            i = end;
            if (escape == nullptr)
                continue;
            beginEscape(i);
            ++i;
            continue;
        }
        case State::Escape: {
            const bool held = !m_held.empty(); // its ESC came in an earlier write
            // The escape (and the byte ending it, unless `keepByte`) goes nowhere.
            auto drop = [&](State next, bool keepByte) {
                if (held)
                    out(bytes + passFrom, i - passFrom);
                else
                    dropEscape();
                passFrom = keepByte ? i : i + 1;
                m_held.clear();
                m_state = next;
            };
            // The escape goes on as it came, from the byte ending it on.
            auto release = [&](State next) {
                if (held) {
                    out(bytes + passFrom, i - passFrom);
                    out(m_held.data(), m_held.size());
                    passFrom = i;
                    m_held.clear();
                }
                m_state = next;
            };
            if (c == 0x1b) {
                // libvterm starts again; so do we, and it never sees the
                // escape left unfinished.
                if (held)
                    out(bytes + passFrom, i - passFrom);
                else
                    dropEscape();
                passFrom = i;
                beginEscape(i);
            } else if (cancels(c)) {
                m_held.clear();
                m_state = State::Ground;
            } else if (isControl(c) || c == 0x7f) {
                // Executed (or ignored) there and then; the escape goes on.
            } else if (c >= 0x20 && c <= 0x2f) {
                ++m_intermediates;
                if (held) {
                    out(bytes + passFrom, i - passFrom);
                    passFrom = i + 1;
                    if (m_held.size() < 16)
                        m_held += static_cast<char>(c);
                }
            } else if (m_intermediates > 0 && (c == '[' || c == ']' || c == 'P')) {
                // libvterm would open a sequence here, xterm does not.
                drop(State::Ground, false);
            } else if (c == '[') {
                startCsi();
                if (held) {
                    out(bytes + passFrom, i - passFrom);
                    passFrom = i + 1;
                    m_held.clear();
                    m_canonical = true;
                }
                m_state = State::Csi;
            } else if (m_intermediates == 0 && (c == ']' || c == 'P')) {
                m_dcs = c == 'P';
                release(State::String);
            } else if (m_intermediates == 0 && (c == '_' || c == '^' || c == 'X')) {
                // APC, PM, SOS: libvterm 0.1.4 would print their contents.
                drop(State::Ignore, false);
            } else if (c >= 0x30 && c <= 0x7e) {
                release(State::Ground);
            } else {
                // Not an escape after all: dropped, the byte read as text.
                drop(State::Ground, true);
                continue;
            }
            ++i;
            continue;
        }
        case State::Csi: {
            if (c >= '0' && c <= '9') {
                if (!m_csiIntermediates.empty()) {
                    m_invalid = true;
                } else {
                    if (m_count == 0)
                        m_count = 1;
                    m_digits = true;
                    if (m_count <= kMaximumSgrParameters) {
                        Parameter& parameter = m_parameters[static_cast<std::size_t>(m_count - 1)];
                        parameter.missing = false;
                        if (parameter.value > kLargestNumber / 10) {
                            parameter.value = kLargestNumber;
                            m_capped = true;
                        } else {
                            parameter.value = parameter.value * 10 + (c - '0');
                        }
                    }
                }
            } else if (c == ';' || c == ':') {
                if (!m_csiIntermediates.empty()) {
                    m_invalid = true;
                } else {
                    if (m_count == 0)
                        m_count = 1;
                    m_digits = true;
                    m_subParameters = m_subParameters || c == ':';
                    if (m_count <= kMaximumSgrParameters)
                        m_parameters[static_cast<std::size_t>(m_count - 1)].colon = c == ':';
                    if (m_count < kMaximumSgrParameters + 1)
                        ++m_count;
                    else
                        m_capped = true;
                }
            } else if (c >= 0x3c && c <= 0x3f) {
                if (m_digits || !m_csiIntermediates.empty() || m_leader.size() >= kMaximumMarkers)
                    m_invalid = true;
                else
                    m_leader += static_cast<char>(c);
            } else if (c >= 0x20 && c <= 0x2f) {
                if (m_csiIntermediates.size() >= kMaximumMarkers)
                    m_invalid = true;
                else
                    m_csiIntermediates += static_cast<char>(c);
            } else if (c >= 0x40 && c <= 0x7e) {
                finishCsi(bytes, i, passFrom, sequenceStart, static_cast<char>(c));
                m_state = State::Ground;
                ++i;
                continue;
            } else if (c == 0x1b || cancels(c)) {
                // libvterm drops the sequence; it may already hold too many
                // parameters, so it never sees them.
                if (!m_canonical)
                    holdSequence();
                passFrom = i;
                if (c == 0x1b)
                    beginEscape(i);
                else
                    m_state = State::Ground;
                ++i;
                continue;
            } else if (isControl(c)) {
                // Executed in the middle of the sequence, as libvterm and
                // xterm do; the sequence is then written anew.
                if (!m_canonical) {
                    holdSequence();
                    m_canonical = true;
                }
                out(bytes + i, 1);
            } else if (c >= 0x80) {
                m_invalid = true;
            }
            if (m_canonical)
                passFrom = i + 1;
            ++i;
            continue;
        }
        case State::String:
            if (c == 0x1b) {
                m_state = State::StringEscape;
            } else if (cancels(c) || (c == 0x07 && !m_dcs)) {
                m_state = State::Ground;
            } else if (isControl(c) || c == 0x7f) {
                // Part of the string, never acted on (a DCS ends with ST alone).
                // DEL goes too: libvterm 0.1.4 read past the end of a write
                // that ended in ESC after one.
                out(bytes + passFrom, i - passFrom);
                passFrom = i + 1;
            }
            ++i;
            continue;
        case State::StringEscape:
            if (c == '\\' || cancels(c)) {
                m_state = State::Ground;
            } else if (isControl(c)) {
                out(bytes + passFrom, i - passFrom);
                passFrom = i + 1;
            } else {
                // The string is abandoned and the ESC begins a sequence of
                // its own; libvterm is told to drop the string.
                out(bytes + passFrom, i - passFrom);
                out("\x18", 1);
                passFrom = i;
                beginEscape(i);
                m_held = "\x1b";
                continue;
            }
            ++i;
            continue;
        case State::Ignore:
            if (c == 0x1b)
                m_state = State::IgnoreEscape;
            else if (cancels(c))
                m_state = State::Ground;
            passFrom = cancels(c) ? i : i + 1;
            ++i;
            continue;
        case State::IgnoreEscape:
            if (c == '\\') {
                m_state = State::Ground;
                passFrom = i + 1;
            } else if (cancels(c)) {
                m_state = State::Ground;
                passFrom = i;
            } else if (c == 0x1b || !isControl(c)) {
                passFrom = i;
                beginEscape(i);
                m_held = "\x1b";
                continue;
            } else {
                passFrom = i + 1;
            }
            ++i;
            continue;
        }
    }
    // What is left of a sequence waits for the next write.
    if (m_state == State::Escape && m_held.empty()) {
        holdSequence();
        for (std::size_t at = sequenceStart; at < length; ++at) {
            const auto c = static_cast<unsigned char>(bytes[at]);
            if (c == 0x1b || (c >= 0x20 && c <= 0x2f && m_held.size() < 16))
                m_held += static_cast<char>(c);
            else if (isControl(c))
                out(bytes + at, 1);
        }
        passFrom = length;
    } else if (m_state == State::Csi && !m_canonical) {
        holdSequence();
        m_canonical = true;
        passFrom = length;
    }
    out(bytes + passFrom, length - passFrom);
}

void TerminalInputGuard::finishCsi(const char* bytes, std::size_t at, std::size_t& passFrom,
                                   std::size_t sequenceStart, char final)
{
    if (m_count == 0)
        m_count = 1;
    auto flushBefore = [&] {
        if (!m_canonical)
            out(bytes + passFrom, sequenceStart - passFrom);
        passFrom = at + 1;
    };
    if (m_invalid) {
        flushBefore();
        return;
    }
    const bool overlong = m_count > kMaximumParameters || m_capped;
    if (final == 'm' && m_leader.empty() && m_csiIntermediates.empty()) {
        // sgr() writes the sequence when it must change; the run before it
        // goes first.
        const bool rewrite = m_canonical || overlong
            || std::any_of(m_parameters.begin(), m_parameters.begin() + std::min(m_count, kMaximumSgrParameters),
                           [](const Parameter& p) { return p.colon || (!p.missing && (p.value == 58 || p.value == 59)); });
        if (rewrite)
            flushBefore();
        const std::uint32_t before = m_underlineColor;
        const bool report = sgr(rewrite);
        if (report && !rewrite) {
            // The pen changes here: what came before is drawn with the old one.
            out(bytes + passFrom, at + 1 - passFrom);
            passFrom = at + 1;
        }
        if (report || (rewrite && before != m_underlineColor))
            m_underline(m_user, m_underlineColor);
        return;
    }
    if (m_subParameters) {
        // Sub-parameters belong to SGR; xterm ignores any other sequence
        // that has them. libvterm would act on its first numbers (a scroll
        // region beyond the screen that the model never saw, and a crash at
        // the next resize).
        flushBefore();
        return;
    }
    if (final == 'b' && m_leader.empty() && m_csiIntermediates.empty()) {
        flushBefore();
        if (m_repeatable) {
            const Parameter& count = m_parameters[0];
            m_repeat(m_user, count.missing || count.value == 0 ? 1 : std::min(count.value, kMaximumRepeats));
            m_textBefore = true; // a REP may follow
        }
        return;
    }
    if ((final == 'h' || final == 'l') && m_count > 1 && m_csiIntermediates.empty()
        && (m_leader.empty() || m_leader == "?")) {
        // libvterm sets or resets only the first mode of a list: one
        // sequence each.
        flushBefore();
        m_scratch.clear();
        for (int k = 0; k < std::min(m_count, kMaximumParameters); ++k) {
            const Parameter& parameter = m_parameters[static_cast<std::size_t>(k)];
            if (parameter.missing)
                continue;
            m_scratch += "\x1b[";
            m_scratch += m_leader;
            appendNumber(m_scratch, parameter.value);
            m_scratch += final;
        }
        out(m_scratch.data(), m_scratch.size());
        return;
    }
    if (!m_canonical && !overlong)
        return;
    flushBefore();
    m_scratch.assign("\x1b[");
    m_scratch += m_leader;
    appendParameters(m_scratch, 0, std::min(m_count, kMaximumParameters));
    m_scratch += m_csiIntermediates;
    m_scratch += final;
    out(m_scratch.data(), m_scratch.size());
}

void TerminalInputGuard::appendParameters(std::string& bytes, int from, int to) const
{
    for (int k = from; k < to; ++k) {
        const Parameter& parameter = m_parameters[static_cast<std::size_t>(k)];
        if (!parameter.missing)
            appendNumber(bytes, parameter.value);
        if (k + 1 < to)
            bytes += parameter.colon ? ':' : ';';
    }
}

// Reads the SGR's parameters group by group (a colour with its numbers is one
// group), takes out the underline colour and, when `mustRewrite`, writes the
// rest as SGR sequences of at most 16 parameters each, colours in the form
// libvterm reads. Returns whether the underline colour must be reported.
bool TerminalInputGuard::sgr(bool mustRewrite)
{
    using namespace TerminalCellCodes;
    const int count = std::min(m_count, kMaximumSgrParameters);
    auto value = [&](int k) {
        return k < count && !m_parameters[static_cast<std::size_t>(k)].missing ? m_parameters[static_cast<std::size_t>(k)].value
                                                                               : 0u;
    };
    auto channel = [&](int k) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(value(k), 255)); };
    bool report = false;
    std::uint32_t underline = m_underlineColor;
    int inSequence = 0;
    m_scratch.clear();
    auto begin = [&](int parameters) {
        if (inSequence > 0 && inSequence + parameters > kMaximumParameters) {
            m_scratch += 'm';
            inSequence = 0;
        }
        m_scratch += inSequence == 0 ? "\x1b[" : ";";
        inSequence += parameters;
    };
    for (int i = 0; i < count;) {
        const Parameter& first = m_parameters[static_cast<std::size_t>(i)];
        int end = i + 1;
        while (end < count && m_parameters[static_cast<std::size_t>(end - 1)].colon)
            ++end;
        const bool colonForm = end - i > 1;
        const std::uint32_t code = first.missing ? 0 : first.value;
        if (!first.missing && (code == 38 || code == 48 || code == 58)) {
            std::uint32_t color = 0;
            bool whole = false;
            const std::uint32_t kind = value(i + 1);
            if (colonForm) {
                const int numbers = end - i - 2;
                if (kind == 5 && numbers >= 1 && value(i + 2) <= 255) {
                    color = indexed(static_cast<std::uint8_t>(value(i + 2)));
                    whole = true;
                } else if (kind == 2 && numbers >= 3) {
                    const int red = numbers >= 4 ? i + 3 : i + 2; // after the colour space, when given
                    color = rgb(channel(red), channel(red + 1), channel(red + 2));
                    whole = true;
                }
            } else {
                end = std::min(i + (kind == 5 ? 3 : kind == 2 ? 5 : 2), count);
                if (kind == 5 && i + 2 < count) {
                    color = indexed(channel(i + 2));
                    whole = true;
                } else if (kind == 2 && i + 4 < count) {
                    color = rgb(channel(i + 2), channel(i + 3), channel(i + 4));
                    whole = true;
                }
            }
            if (code == 58) {
                if (whole) {
                    underline = color;
                    report = true;
                }
            } else if (mustRewrite && !colonForm) {
                // As it came, whole or cut short by the end: libvterm reads
                // it right (and what there is of it).
                begin(end - i);
                appendParameters(m_scratch, i, end);
            } else if (mustRewrite && whole) {
                begin((color & kTagMask) == kRgbTag ? 5 : 3);
                appendNumber(m_scratch, code);
                if ((color & kTagMask) == kRgbTag) {
                    m_scratch += ";2;";
                    appendNumber(m_scratch, (color >> 16) & 0xFF);
                    m_scratch += ';';
                    appendNumber(m_scratch, (color >> 8) & 0xFF);
                    m_scratch += ';';
                    appendNumber(m_scratch, color & 0xFF);
                } else {
                    m_scratch += ";5;";
                    appendNumber(m_scratch, color & 0xFF);
                }
            }
        } else if (code == 59 && !first.missing && !colonForm) {
            underline = 0;
            report = true;
        } else {
            if (code == 0 && !colonForm) {
                // A reset matters only when an underline colour may be set.
                report = report || underline != 0;
                underline = 0;
            }
            if (mustRewrite) {
                const int kept = std::min(end, i + kMaximumParameters);
                begin(kept - i);
                appendParameters(m_scratch, i, kept);
            }
        }
        i = end;
    }
    if (mustRewrite && inSequence > 0) {
        m_scratch += 'm';
        out(m_scratch.data(), m_scratch.size());
    }
    m_underlineColor = underline;
    return report;
}
