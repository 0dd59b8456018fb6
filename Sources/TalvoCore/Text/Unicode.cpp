#include "TalvoCore/Text/Unicode.h"

#include "TalvoCore/Text/GraphemeClusters.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace TalvoCore::Text {

namespace {

// Decodes one code point at `i`, advancing it; invalid input gives U+FFFD
// and consumes one maximal invalid subpart, as U8_NEXT_OR_FFFD does.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    UChar32 c;
    int32_t index = static_cast<int32_t>(i);
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), index,
                    static_cast<int32_t>(text.size()), c);
    i = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80)
            ++count;
    return count;
}

// General_Category Zs, which has been these code points since Unicode 6.3;
// written out so that trimming (the hook's status-line command) needs no ICU.
bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

template <typename Predicate>
std::string trimmed(std::string_view text, Predicate drop)
{
    std::u32string points = toCodePoints(text);
    std::size_t begin = 0;
    std::size_t end = points.size();
    while (begin < end && drop(points[begin]))
        ++begin;
    while (end > begin && drop(points[end - 1]))
        --end;
    if (begin == 0 && end == points.size() && isValidUtf8(text))
        return std::string(text);
    return fromCodePoints(std::u32string_view(points).substr(begin, end - begin));
}

// True for code points that form a grapheme cluster of their own next to any
// other code point of this kind: ASCII but CR (which joins a following LF) and
// U+00A0–U+02FF (Latin-1 letters, Latin Extended, IPA, spacing modifiers),
// none of which extends, prepends to or joins a neighbour.
bool isStandaloneCluster(char32_t c) { return (c < 0x80 && c != U'\r') || (c >= 0xA0 && c < 0x300); }

// When the first `count` code points are all standalone clusters, the byte
// offset after the first `keep` of them (keep < count); nullopt otherwise.
// Most text is like that, and it then needs no break iterator.
std::optional<std::size_t> standalonePrefixEnd(std::string_view text, std::size_t count, std::size_t keep)
{
    std::size_t i = 0;
    std::size_t keptEnd = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        if (n == keep)
            keptEnd = i;
        if (!isStandaloneCluster(nextCodePoint(text, i)))
            return std::nullopt;
    }
    return keptEnd;
}

// Byte offset after the first `count` clusters (text.size() when it has fewer).
// A standalone code point followed by another (or by the end) is a cluster of
// its own, so the cluster rules start only where that stops holding.
std::size_t clusterBoundary(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    std::size_t n = 0;
    std::size_t next = 0;
    bool standalone = !text.empty() && isStandaloneCluster(nextCodePoint(text, next));
    while (standalone && n < count) {
        std::size_t after = next;
        if (next < text.size() && !isStandaloneCluster(nextCodePoint(text, after)))
            break; // the code point at `end` may join the next one
        end = next;
        ++n;
        standalone = end < text.size();
        next = after;
    }
    for (; n < count && end < text.size(); ++n)
        end = nextClusterEnd(text, end);
    return end;
}

// Valid UTF-8 without the white space at its end: a view, where trimming in
// general decodes the whole text.
std::string_view withoutTrailingWhitespace(std::string_view valid)
{
    std::size_t end = valid.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(valid[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        if (!isWhitespace(nextCodePoint(valid, next)))
            break;
        end = start;
    }
    return valid.substr(0, end);
}

// prefixCharacters of text known to be valid UTF-8.
std::string validPrefixCharacters(std::string_view valid, std::size_t count)
{
    if (codePointCount(valid) <= count)
        return std::string(valid);
    return std::string(valid.substr(0, clusterBoundary(valid, count)));
}

} // namespace

std::size_t characterCount(std::string_view text)
{
    // Most text is standalone code points only, one cluster each.
    std::size_t codePoints = 0;
    for (std::size_t i = 0; i < text.size(); ++codePoints) {
        if (!isStandaloneCluster(nextCodePoint(text, i))) {
            codePoints = std::string_view::npos;
            break;
        }
    }
    if (codePoints != std::string_view::npos)
        return codePoints;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i = nextClusterEnd(text, i))
        ++count;
    return count;
}

std::string prefixCharacters(std::string_view text, std::size_t count)
{
    std::string valid = isValidUtf8(text) ? std::string(text) : decodeUtf8Lossy(text);
    // Fewer code points than the limit means fewer clusters too: no ICU needed.
    if (codePointCount(valid) <= count)
        return valid;
    return valid.substr(0, clusterBoundary(valid, count));
}

std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> clusters;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = nextClusterEnd(text, i);
        clusters.push_back(text.substr(i, end - i));
        i = end;
    }
    return clusters;
}

std::string truncateWithEllipsis(std::string_view text, std::size_t limit)
{
    std::string valid = isValidUtf8(text) ? std::string(text) : decodeUtf8Lossy(text);
    if (codePointCount(valid) <= limit)
        return valid;
    if (limit == 0)
        return {};
    // More than `limit` code points, and the first limit + 1 of them clusters
    // of their own: the text is too long, and the cut is a code point count.
    if (auto end = standalonePrefixEnd(valid, limit + 1, limit - 1))
        return valid.substr(0, *end) + "…";
    if (characterCount(valid) <= limit)
        return valid;
    return valid.substr(0, clusterBoundary(valid, limit - 1)) + "…";
}

std::string trimWhitespaceAndNewlines(std::string_view text) { return trimmed(text, isWhitespace); }

std::string trimSpacesAndTabs(std::string_view text) { return trimmed(text, isSpaceOrTab); }

std::string trimmedPrefixCharacters(std::string_view text, std::size_t count)
{
    if (!isValidUtf8(text))
        return prefixCharacters(trimWhitespaceAndNewlines(text), count);
    std::size_t begin = 0;
    for (std::size_t next = 0; begin < text.size() && isWhitespace(nextCodePoint(text, next));)
        begin = next;
    const std::string_view rest = text.substr(begin);
    // Only a window is handed to ICU; it doubles when the clusters fill it,
    // because a boundary at the window's end may not be one in the text.
    std::string_view cut = rest;
    for (std::size_t window = std::max<std::size_t>(4096, count * 8); window < rest.size(); window *= 2) {
        std::size_t end = window;
        while (end > 0 && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80)
            --end;
        const std::string_view part = rest.substr(0, end);
        const std::size_t boundary = codePointCount(part) <= count ? part.size() : clusterBoundary(part, count);
        if (boundary < part.size()) {
            cut = part.substr(0, boundary);
            break;
        }
    }
    // `rest` is valid and starts with no white space: trimming is cutting its end.
    if (cut.size() == rest.size())
        return validPrefixCharacters(withoutTrailingWhitespace(rest), count);
    // White space after the prefix is trimmed away only when nothing else follows.
    for (std::size_t i = cut.size(); i < rest.size();) {
        if (!isWhitespace(nextCodePoint(rest, i)))
            return std::string(cut);
    }
    return validPrefixCharacters(withoutTrailingWhitespace(cut), count);
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = nextCodePoint(text, i);
        if (isLineBreak(c)) {
            if (!current.empty())
                lines.push_back(std::move(current));
            current.clear();
        } else if (c == 0xFFFD && !(i - start == 3 && static_cast<unsigned char>(text[start]) == 0xEF)) {
            appendUtf8(current, 0xFFFD);
        } else {
            current.append(text.substr(start, i - start));
        }
    }
    if (!current.empty())
        lines.push_back(std::move(current));
    return lines;
}

std::string decodeUtf8Lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = nextCodePoint(bytes, i);
        if (c == 0xFFFD && !(i - start == 3 && static_cast<unsigned char>(bytes[start]) == 0xEF))
            appendUtf8(out, 0xFFFD);
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    while (at < end) {
        // Runs of ASCII, 16 bytes at a time: most of a prompt.
        while (end - at >= 16) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, at, 8);
            std::memcpy(&b, at + 8, 8);
            if (((a | b) & 0x8080808080808080ull) != 0)
                break;
            at += 16;
        }
        if (at == end)
            break;
        const int length = utf8SequenceLength(at, end);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::u32string toCodePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
        out.push_back(nextCodePoint(text, i));
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string fromCodePoints(std::u32string_view codePoints)
{
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints)
        appendUtf8(out, c);
    return out;
}

icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string removingDiacritics(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString decomposed = nfd->normalize(toUnicode(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    icu::UnicodeString composed = nfc->normalize(kept, status);
    if (U_FAILURE(status))
        return toUtf8(kept);
    return toUtf8(composed);
}

std::string searchFold(std::string_view text)
{
    icu::UnicodeString unicode = toUnicode(removingDiacritics(text));
    unicode.foldCase();
    icu::UnicodeString out;
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        out.append(c == 0x0142 /* ł */ ? UChar32('l') : c);
        i += U16_LENGTH(c);
    }
    return toUtf8(out);
}

} // namespace TalvoCore::Text
