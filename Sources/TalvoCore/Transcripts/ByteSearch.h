#pragma once

// Exact byte-pattern search for transcript lines, 16 bytes at a time: the
// candidates are the positions where three bytes of the pattern match (its
// second, second-to-last and last), each confirmed with a full compare, so
// the result equals memmem's. A quote inside JSON string content always
// follows a backslash, so a letter right before the closing quote is rare
// there.

#include <cstddef>
#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace TalvoCore::Transcripts {

/// The first occurrence of `pattern` (at least 4 bytes) in `text`, or nullptr.
inline const char* findBytes(std::string_view text, std::string_view pattern)
{
    const std::size_t n = pattern.size();
    if (text.size() < n)
        return nullptr;
    std::size_t i = 0;
#ifdef __SSE2__
    if (n >= 4) {
        const __m128i a = _mm_set1_epi8(pattern[1]);
        const __m128i b = _mm_set1_epi8(pattern[n - 2]);
        const __m128i c = _mm_set1_epi8(pattern[n - 1]);
        const char* s = text.data();
        // Blocks whose loads all stay inside the text.
        for (; i + n - 1 + 16 <= text.size(); i += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + n - 2));
            __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + n - 1));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b)), _mm_cmpeq_epi8(z, c))));
            while (mask != 0) {
                std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                if (at + n <= text.size() && std::memcmp(s + at, pattern.data(), n) == 0)
                    return s + at;
                mask &= mask - 1;
            }
        }
    }
#endif
    const void* found = ::memmem(text.data() + i, text.size() - i, pattern.data(), n);
    return static_cast<const char*>(found);
}

/// Calls `visit(at)`, in order, for each offset `at` of a quote in `text`
/// whose next byte is one of `next` (at most 8 bytes); stops when `visit`
/// returns false. One pass for every pattern that starts with a quote: most
/// 16-byte blocks of a transcript line hold no quote at all.
template <typename Visit>
inline void forEachQuoteBefore(std::string_view text, std::string_view next, Visit&& visit)
{
    const char* s = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#ifdef __SSE2__
    if (next.size() <= 8) {
        const __m128i quote = _mm_set1_epi8('"');
        __m128i letters[8];
        for (std::size_t k = 0; k < next.size(); ++k)
            letters[k] = _mm_set1_epi8(next[k]);
        // Blocks whose loads (each quote and the byte after it) stay inside the text.
        for (; i + 17 <= size; i += 16) {
            __m128i quotes = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), quote);
            if (_mm_movemask_epi8(quotes) == 0)
                continue;
            __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            __m128i wanted = _mm_setzero_si128();
            for (std::size_t k = 0; k < next.size(); ++k)
                wanted = _mm_or_si128(wanted, _mm_cmpeq_epi8(after, letters[k]));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(quotes, wanted)));
            while (mask != 0) {
                if (!visit(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                    return;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; i + 1 < size; ++i) {
        if (s[i] == '"' && next.find(s[i + 1]) != std::string_view::npos && !visit(i))
            return;
    }
}

} // namespace TalvoCore::Transcripts
