// src/core/json/scan.h — finding the end of a plain run of string text, sixteen or eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv::json {

/// True for a byte that ends a plain run: '"', '\\' or a control byte.
constexpr bool ends_plain_run(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

/// First byte in [p, e) that ends a plain run of string text, or e.
inline const char* scan_plain(const char* p, const char* e) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i ctl = _mm_set1_epi8(0x1f);
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(v, ctl), v));  // v <= 0x1f
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (e - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    std::uint64_t q = v ^ (kOnes * '"');
    std::uint64_t b = v ^ (kOnes * '\\');
    // The lowest flagged byte is always a real hit (a borrow only starts at one), and on a little-endian
    // machine the lowest byte comes first.
    std::uint64_t hit = (((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v)) & kHighs;
    if (hit != 0) {
      if constexpr (std::endian::native == std::endian::little) return p + (__builtin_ctzll(hit) >> 3);
      break;
    }
    p += 8;
  }
  for (; p != e; ++p) {
    if (ends_plain_run(static_cast<unsigned char>(*p))) return p;
  }
  return p;
}

}  // namespace trv::json
