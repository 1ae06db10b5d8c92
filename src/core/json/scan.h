// src/core/json/scan.h — finding the end of a plain run of string text, eight bytes at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace trv::json {

/// True for a byte that ends a plain run: '"', '\\' or a control byte.
constexpr bool ends_plain_run(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

/// First byte in [p, e) that ends a plain run of string text, or e.
inline const char* scan_plain(const char* p, const char* e) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (;;) {
    while (e - p >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      std::uint64_t q = v ^ (kOnes * '"');
      std::uint64_t b = v ^ (kOnes * '\\');
      std::uint64_t hit = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((v - kOnes * 0x20) & ~v);
      if (hit & kHighs) break;
      p += 8;
    }
    const char* stop = e - p >= 8 ? p + 8 : e;
    for (; p != stop; ++p) {
      if (ends_plain_run(static_cast<unsigned char>(*p))) return p;
    }
    if (p == e) return p;
  }
}

}  // namespace trv::json
