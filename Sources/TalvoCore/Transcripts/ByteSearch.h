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

} // namespace TalvoCore::Transcripts
