// src/core/url/encode.h — percent-encode sets and byte classes shared by the URL parser's files (internal).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace trv::url::detail {

// One bit per percent-encode set; a byte is encoded when its bit for the set is on.
enum EncodeSet : std::uint8_t {
  kC0Control = 1,
  kFragment = 2,
  kQuery = 4,
  kSpecialQuery = 8,
  kPath = 16,
  kUserinfo = 32,
  kForm = 64,     // application/x-www-form-urlencoded (space handled by the caller)
  kSegment = 128, // everything but ALPHA / DIGIT / "-" / "." / "_" / "~"
};

// Starts each byte from the C0-control set, then layers each larger set's extra characters on top
// with `add`, which only ORs bits in, so no later step clears an earlier one.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t bits) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= bits;
  };
  for (int b = 0; b < 256; ++b) {
    std::uint8_t v = 0;
    if (b < 0x20 || b > 0x7E) v = kC0Control | kFragment | kQuery | kSpecialQuery | kPath | kUserinfo;
    bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    // Any non-alphanumeric byte starts in both of these sets; the loops at the end take the listed
    // marks back out.
    if (!alnum) v |= kForm | kSegment;
    t[b] = v;
  }
  add(" \"<>`", kFragment);
  add(" \"#<>", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?^`{}", kPath | kUserinfo);
  add("/:;=@[\\]^|", kUserinfo);
  for (char c : std::string_view("*-._")) t[static_cast<unsigned char>(c)] &= static_cast<std::uint8_t>(~kForm);
  for (char c : std::string_view("-._~")) t[static_cast<unsigned char>(c)] &= static_cast<std::uint8_t>(~kSegment);
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char b, EncodeSet set) noexcept { return (kEncodeTable[b] & set) != 0; }

// Emits upper-case hex, high nibble first: 0x20 becomes "%20" and 0x7F becomes "%7F".
inline void append_pct(std::string& out, unsigned char b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  char buf[3] = {'%', kHex[b >> 4], kHex[b & 15]};
  out.append(buf, 3);
}

/// Appends `s` with every byte of `set` percent-encoded.
inline void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  // `run` is where the pending stretch of unencoded bytes begins, so each stretch is appended with
  // one call and not byte by byte.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (in_set(b, set)) {
      // With `kQuery`, "a b" appends "a" here, then "%20", and sets `run` to 2.
      out.append(s.data() + run, i - run);
      append_pct(out, b);
      run = i + 1;
    }
  }
  // Flushes the tail; for "a b" this appends "b", giving "a%20b".
  out.append(s.data() + run, s.size() - run);
}

inline bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char c) noexcept {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character already accepted by `is_ascii_hex`; anything else is handled by the
// upper-case branch.
inline int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace trv::url::detail
