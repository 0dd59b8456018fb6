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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

namespace Detail {

// Candidates of forEachQuotedPair in the 16 or 32 bytes from `s`: bit j set
// when s[j] is a quote and s[j + 1], s[j + 2] one of the pairs. Without a
// branch per block: in JSON lines a quote is in most blocks, and a branch on
// it is a guess the processor often loses.
template <std::size_t N>
inline unsigned quotedPairMask16(const char* s, const char (&pairs)[N])
{
#ifdef __SSE2__
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2));
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 16
    for (std::size_t k = 0; k + 1 < N; k += 2)
        any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(x1, _mm_set1_epi8(pairs[k])),
                                              _mm_cmpeq_epi8(x2, _mm_set1_epi8(pairs[k + 1]))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(any, _mm_cmpeq_epi8(x0, _mm_set1_epi8('"')))));
#else
    (void)s;
    (void)pairs;
    return 0;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TALVO_BYTE_SEARCH_AVX2 1
// Whole 32-byte blocks from `i`; returns where it stopped, or npos when
// `visit` asked to stop. The pairs' bytes are spread into registers once, not
// per block: the visit may write anywhere, so the compiler would read them
// again.
template <std::size_t N, typename Visit>
__attribute__((target("avx2"))) std::size_t quotedPairBlocks32(std::string_view text, const char (&pairs)[N],
                                                                 std::size_t i, Visit& visit)
{
    constexpr std::size_t kPairs = N / 2;
    __m256i first[kPairs];
    __m256i second[kPairs];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < kPairs; ++k) {
        first[k] = _mm256_set1_epi8(pairs[2 * k]);
        second[k] = _mm256_set1_epi8(pairs[2 * k + 1]);
    }
    const __m256i quote = _mm256_set1_epi8('"');
    const char* s = text.data();
    for (; i + 2 + 32 <= text.size(); i += 32) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
        const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 2));
        __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kPairs; ++k)
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(x1, first[k]), _mm256_cmpeq_epi8(x2, second[k])));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(any, _mm256_cmpeq_epi8(x0, quote))));
        for (; mask != 0; mask &= mask - 1) {
            if (!visit(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return std::string_view::npos;
        }
    }
    return i;
}
#endif

} // namespace Detail

/// Calls `visit(at)`, in order, for each offset `at` where `text` holds a
/// quote followed by one of the byte pairs in `pairs` (concatenated); stops when `visit` returns false. One pass for all patterns
/// that start with a quote, however many: the caller confirms each
/// candidate. With AVX2 where the processor has it. `pairs` is a literal: its
/// comparisons are unrolled.
template <std::size_t N, typename Visit>
inline void forEachQuotedPair(std::string_view text, const char (&pairs)[N], Visit&& visit)
{
    const char* s = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#ifdef TALVO_BYTE_SEARCH_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        i = Detail::quotedPairBlocks32(text, pairs, i, visit);
        if (i == std::string_view::npos)
            return;
    }
#endif
#ifdef __SSE2__
    // Blocks whose loads (each quote and the two bytes after it) stay inside the text.
    for (; i + 2 + 16 <= size; i += 16) {
        for (unsigned mask = Detail::quotedPairMask16(s + i, pairs); mask != 0; mask &= mask - 1) {
            if (!visit(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return;
        }
    }
#endif
    for (; i + 2 < size; ++i) {
        if (s[i] != '"')
            continue;
        for (std::size_t k = 0; k + 1 < N; k += 2) {
            if (s[i + 1] == pairs[k] && s[i + 2] == pairs[k + 1]) {
                if (!visit(i))
                    return;
                break;
            }
        }
    }
}

} // namespace TalvoCore::Transcripts
