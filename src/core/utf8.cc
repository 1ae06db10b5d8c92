// src/core/utf8.cc — UTF-8 decoding with U+FFFD for each maximal ill-formed subpart.
#include "utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trv {

// This returns the 1–4 byte length of a well-formed sequence or 0; p[0] is read unconditionally,
// so n must be at least 1. On failure, bad is 1 for an invalid lead byte, else the bytes accepted
// before the mismatch or the end. The narrowed second-byte range rejects overlong forms,
// surrogates and values above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) noexcept {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    // Truncation counts as a failure: a three-byte lead with only one valid continuation left
    // gives bad = 2.
    if (i >= n) {
      bad = i;
      return 0;
    }
    unsigned char b = p[i];
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      bad = i;
      return 0;
    }
  }
  return need;
}

// The return value is the length of the longest well-formed prefix. Blocks with no high bit set
// are skipped wholesale, and the first failing sequence stops the scan.
std::size_t utf8_valid_prefix(const char* text, std::size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  // ASCII 64 (or eight) bytes at a time, then well-formed sequences.
  while (i < n) {
#if defined(__SSE2__)
    if (n - i >= 64) {
      const auto* v = reinterpret_cast<const __m128i*>(p + i);
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                       _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
      // OR-ing four 16-byte loads leaves a high bit set only if one of the 64 bytes has it.
      if (_mm_movemask_epi8(any) == 0) {
        i += 64;
        continue;
      }
    }
#endif
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    std::size_t len = utf8_sequence(p + i, n - i, bad);
    if (len == 0) break;
    i += len;
  }
  return i;
}

void utf8_replace_invalid(std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  // When the whole string is valid, it is returned untouched without building a copy.
  std::size_t i = utf8_valid_prefix(s.data(), n);
  if (i == n) return;
  std::string out;
  out.reserve(n + 16);
  out.append(s, 0, i);
  while (i < n) {
    std::size_t bad = 0;
    std::size_t len = utf8_sequence(p + i, n - i, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  s = std::move(out);
}

}  // namespace trv
