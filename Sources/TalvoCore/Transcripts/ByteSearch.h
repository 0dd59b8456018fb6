#pragma once

// Exact byte-pattern search for transcript lines, 16 bytes at a time: the
// candidates are the positions where three bytes of the pattern match (its
// second, second-to-last and last), each confirmed with a full compare, so
// the result equals memmem's. A quote inside JSON string content always
// follows a backslash, so a letter right before the closing quote is rare
// there.

#include <cstddef>
#include <cstdint>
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

// Hands the candidates of one block at `i` over in order of offset: the
// quoted pairs in `pairs` to `visit`, and with Lines the line feeds in
// `feeds` to `lineFeed`. False when one of them asked to stop.
template <bool Lines, typename Visit, typename LineFeed>
[[gnu::always_inline]] inline bool visitBlock(std::size_t i, std::uint64_t pairs, std::uint64_t feeds, Visit& visit,
                                              LineFeed& lineFeed)
{
    if constexpr (!Lines) {
        (void)feeds;
        (void)lineFeed;
        for (; pairs != 0; pairs &= pairs - 1) {
            if (!visit(i + static_cast<std::size_t>(__builtin_ctzll(pairs))))
                return false;
        }
    } else {
        for (std::uint64_t all = pairs | feeds; all != 0; all &= all - 1) {
            const unsigned low = static_cast<unsigned>(__builtin_ctzll(all));
            const std::size_t at = i + low;
            if (!(((feeds >> low) & 1u) != 0 ? lineFeed(at) : visit(at)))
                return false;
        }
    }
    return true;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TALVO_BYTE_SEARCH_AVX2 1
// Whole 32-byte blocks from `i`; returns where it stopped, or npos when
// `visit` asked to stop. The pairs' bytes are spread into registers once, not
// per block: the visit may write anywhere, so the compiler would read them
// again.
template <bool Lines, std::size_t N, typename Visit, typename LineFeed>
__attribute__((target("avx2"))) std::size_t quotedPairBlocks32(std::string_view text, const char (&pairs)[N],
                                                                 std::size_t i, Visit& visit, LineFeed& lineFeed)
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
    const __m256i feed = _mm256_set1_epi8('\n');
    const char* s = text.data();
    for (; i + 2 + 32 <= text.size(); i += 32) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
        const __m256i x2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 2));
        __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kPairs; ++k)
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(x1, first[k]), _mm256_cmpeq_epi8(x2, second[k])));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(any, _mm256_cmpeq_epi8(x0, quote))));
        const unsigned feeds = Lines ? static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, feed))) : 0u;
        if (!visitBlock<Lines>(i, mask, feeds, visit, lineFeed))
            return std::string_view::npos;
    }
    return i;
}

// The same with AVX-512 (and its byte permutes) where the processor has it:
// 64 bytes a block, and the pairs found by two table lookups whatever their
// number. Pair k sets bit k in the table of first bytes and in that of
// second bytes; a byte pair is one of them when the two entries share a bit.
// A byte from 0x80 would read the tables as its low seven bits: it is masked.
template <bool Lines, std::size_t N, typename Visit, typename LineFeed>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t
quotedPairBlocks64(std::string_view text, const char (&pairs)[N], std::size_t i, Visit& visit, LineFeed& lineFeed)
{
    static_assert(N / 2 <= 8, "one bit per pair in a byte");
    alignas(64) unsigned char firstTable[128] = {};
    alignas(64) unsigned char secondTable[128] = {};
    for (std::size_t k = 0; k < N / 2; ++k) {
        if (static_cast<unsigned char>(pairs[2 * k]) >= 0x80 || static_cast<unsigned char>(pairs[2 * k + 1]) >= 0x80)
            return i; // not ASCII: the other passes take it
        firstTable[static_cast<unsigned char>(pairs[2 * k])] |= static_cast<unsigned char>(1u << k);
        secondTable[static_cast<unsigned char>(pairs[2 * k + 1])] |= static_cast<unsigned char>(1u << k);
    }
    const __m512i first0 = _mm512_load_si512(firstTable);
    const __m512i first1 = _mm512_load_si512(firstTable + 64);
    const __m512i second0 = _mm512_load_si512(secondTable);
    const __m512i second1 = _mm512_load_si512(secondTable + 64);
    const __m512i quote = _mm512_set1_epi8('"');
    const __m512i feed = _mm512_set1_epi8('\n');
    const char* s = text.data();
    for (; i + 2 + 64 <= text.size(); i += 64) {
        const __m512i x0 = _mm512_loadu_si512(s + i);
        const __m512i x1 = _mm512_loadu_si512(s + i + 1);
        const __m512i x2 = _mm512_loadu_si512(s + i + 2);
        const __mmask64 ascii = ~(_mm512_movepi8_mask(x1) | _mm512_movepi8_mask(x2));
        const __mmask64 quotes = _mm512_mask_cmpeq_epi8_mask(ascii, x0, quote);
        const __m512i firsts = _mm512_permutex2var_epi8(first0, x1, first1);
        const __m512i seconds = _mm512_permutex2var_epi8(second0, x2, second1);
        const std::uint64_t any = _mm512_mask_test_epi8_mask(quotes, firsts, seconds);
        const std::uint64_t feeds = Lines ? static_cast<std::uint64_t>(_mm512_cmpeq_epi8_mask(x0, feed)) : 0u;
        if (!visitBlock<Lines>(i, any, feeds, visit, lineFeed))
            return std::string_view::npos;
    }
    return i;
}
#endif

// The widest blocks the pass may take, where the processor has them; a
// narrower choice lets every processor check the narrower passes too.
enum class BlockWidth { Bytes64, Bytes32, Bytes16, Bytes1 };

template <bool Lines, std::size_t N, typename Visit, typename LineFeed>
inline void forEachQuotedPair(std::string_view text, const char (&pairs)[N], Visit& visit, LineFeed& lineFeed,
                              BlockWidth widest = BlockWidth::Bytes64)
{
    const char* s = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
#ifdef TALVO_BYTE_SEARCH_AVX2
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                               && __builtin_cpu_supports("avx512vbmi");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512 && widest == BlockWidth::Bytes64) {
        i = quotedPairBlocks64<Lines>(text, pairs, i, visit, lineFeed);
        if (i == std::string_view::npos)
            return;
    }
    if (avx2 && widest <= BlockWidth::Bytes32) {
        i = quotedPairBlocks32<Lines>(text, pairs, i, visit, lineFeed);
        if (i == std::string_view::npos)
            return;
    }
#endif
#ifdef __SSE2__
    // Blocks whose loads (each quote and the two bytes after it) stay inside the text.
    for (; widest <= BlockWidth::Bytes16 && i + 2 + 16 <= size; i += 16) {
        const unsigned feeds =
            Lines ? static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), _mm_set1_epi8('\n'))))
                  : 0u;
        if (!visitBlock<Lines>(i, quotedPairMask16(s + i, pairs), feeds, visit, lineFeed))
            return;
    }
#endif
    for (; i < size; ++i) {
        if (Lines && s[i] == '\n') {
            if (!lineFeed(i))
                return;
            continue;
        }
        if (s[i] != '"' || i + 2 >= size)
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

} // namespace Detail

/// Calls `visit(at)`, in order, for each offset `at` where `text` holds a
/// quote followed by one of the byte pairs in `pairs` (concatenated); stops
/// when `visit` returns false. One pass for all patterns that start with a
/// quote, however many: the caller confirms each candidate. With AVX2 where
/// the processor has it. `pairs` is a literal: its comparisons are unrolled.
template <std::size_t N, typename Visit>
inline void forEachQuotedPair(std::string_view text, const char (&pairs)[N], Visit&& visit)
{
    auto none = [](std::size_t) { return true; };
    Detail::forEachQuotedPair<false>(text, pairs, visit, none);
}

/// The same pass, also calling `lineFeed(at)` for each line feed, all in
/// order of offset: lines and what they hold are found by one read of the
/// bytes. Stops when either returns false.
template <std::size_t N, typename Visit, typename LineFeed>
inline void forEachQuotedPairAndLineFeed(std::string_view text, const char (&pairs)[N], Visit&& visit,
                                         LineFeed&& lineFeed)
{
    Detail::forEachQuotedPair<true>(text, pairs, visit, lineFeed);
}

} // namespace TalvoCore::Transcripts
