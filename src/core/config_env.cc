// src/core/config_env.cc — SdkFullConfig from the TRV_SDK__ variables of an environment block.
//
// Collecting: every NAME=value whose lowercased name starts with "trv_sdk__" gives one key path (the rest of
// the name split at "__") and one typed value. Reading: the key tree is walked along the record tables.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"

namespace trv {
namespace {

// Compared against the lowercased variable name, so TRV_SDK__, Trv_Sdk__ and trv_sdk__ all match.
constexpr std::string_view kPrefix = "trv_sdk__";
// Splits the rest of a name into key levels. For example, TRV_SDK__HTTP__TIMEOUT_SECS gives http,
// then timeout_secs.
constexpr std::string_view kSeparator = "__";

// ==== UTF-8 ====

/// Decodes one scalar value at s[i]; returns its length (1..4) or 0 for an ill-formed sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) noexcept {
  // Byte k of the current sequence. Callers guarantee i < s.size(), and continuation bytes are
  // read only after the length check below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are not accepted as leads, since their two-byte forms could only encode ASCII
  // (overlong).
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
    // After E0 the first continuation must be at least A0, which rejects overlong three-byte
    // forms.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
    // After F0 the floor is 90, against overlong forms; after F4 the cap is 8F, so nothing decodes
    // above U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length check comes before any continuation byte is read, so a truncated sequence at the
  // end of `s` returns 0 instead of reading past it.
  if (s.size() - i < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char t = b(k);
    // Only the first continuation uses the narrowed lo..hi bounds; later ones use the plain 80..BF
    // range. Example: E2 82 AC gives cp 0x2, then 0x2<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  return n;
}

// Walks whole sequences, and any ill-formed one fails the string; empty text is valid.
bool valid_utf8(std::string_view s) noexcept {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_utf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Picks 1 to 4 bytes by magnitude and assumes `cp` is a scalar value. For example, 0xE9 is below
// 0x800 and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// ==== Lowercasing ====

/// Code points first..last (every `stride`-th one) lowercase to cp + delta.
struct LowerRun {
  // Bounds are inclusive. A stride-2 run covers alternating upper/lower pairs, for example
  // 0x100..0x12E.
  char32_t first, last;
  std::int32_t delta;
  std::uint8_t stride;
};

// Unicode 14 lowercase mappings of one code point to one code point, as runs (U+0130 is handled apart).
constexpr LowerRun kLowerRuns[] = {
    {0x41, 0x5A, 32, 1}, {0xC0, 0xD6, 32, 1}, {0xD8, 0xDE, 32, 1}, {0x100, 0x12E, 1, 2}, {0x132, 0x136, 1, 2},
    {0x139, 0x147, 1, 2}, {0x14A, 0x176, 1, 2}, {0x178, 0x178, -121, 1}, {0x179, 0x17D, 1, 2},
    {0x181, 0x181, 210, 1}, {0x182, 0x184, 1, 2}, {0x186, 0x186, 206, 1}, {0x187, 0x187, 1, 1},
    {0x189, 0x18A, 205, 1}, {0x18B, 0x18B, 1, 1}, {0x18E, 0x18E, 79, 1}, {0x18F, 0x18F, 202, 1},
    {0x190, 0x190, 203, 1}, {0x191, 0x191, 1, 1}, {0x193, 0x193, 205, 1}, {0x194, 0x194, 207, 1},
    {0x196, 0x196, 211, 1}, {0x197, 0x197, 209, 1}, {0x198, 0x198, 1, 1}, {0x19C, 0x19C, 211, 1},
    {0x19D, 0x19D, 213, 1}, {0x19F, 0x19F, 214, 1}, {0x1A0, 0x1A4, 1, 2}, {0x1A6, 0x1A6, 218, 1},
    {0x1A7, 0x1A7, 1, 1}, {0x1A9, 0x1A9, 218, 1}, {0x1AC, 0x1AC, 1, 1}, {0x1AE, 0x1AE, 218, 1},
    {0x1AF, 0x1AF, 1, 1}, {0x1B1, 0x1B2, 217, 1}, {0x1B3, 0x1B5, 1, 2}, {0x1B7, 0x1B7, 219, 1},
    {0x1B8, 0x1B8, 1, 1}, {0x1BC, 0x1BC, 1, 1}, {0x1C4, 0x1C4, 2, 1}, {0x1C5, 0x1C5, 1, 1}, {0x1C7, 0x1C7, 2, 1},
    {0x1C8, 0x1C8, 1, 1}, {0x1CA, 0x1CA, 2, 1}, {0x1CB, 0x1DB, 1, 2}, {0x1DE, 0x1EE, 1, 2}, {0x1F1, 0x1F1, 2, 1},
    {0x1F2, 0x1F4, 1, 2}, {0x1F6, 0x1F6, -97, 1}, {0x1F7, 0x1F7, -56, 1}, {0x1F8, 0x21E, 1, 2},
    {0x220, 0x220, -130, 1}, {0x222, 0x232, 1, 2}, {0x23A, 0x23A, 10795, 1}, {0x23B, 0x23B, 1, 1},
    {0x23D, 0x23D, -163, 1}, {0x23E, 0x23E, 10792, 1}, {0x241, 0x241, 1, 1}, {0x243, 0x243, -195, 1},
    {0x244, 0x244, 69, 1}, {0x245, 0x245, 71, 1}, {0x246, 0x24E, 1, 2}, {0x370, 0x372, 1, 2}, {0x376, 0x376, 1, 1},
    {0x37F, 0x37F, 116, 1}, {0x386, 0x386, 38, 1}, {0x388, 0x38A, 37, 1}, {0x38C, 0x38C, 64, 1},
    {0x38E, 0x38F, 63, 1}, {0x391, 0x3A1, 32, 1}, {0x3A3, 0x3AB, 32, 1}, {0x3CF, 0x3CF, 8, 1},
    {0x3D8, 0x3EE, 1, 2}, {0x3F4, 0x3F4, -60, 1}, {0x3F7, 0x3F7, 1, 1}, {0x3F9, 0x3F9, -7, 1},
    {0x3FA, 0x3FA, 1, 1}, {0x3FD, 0x3FF, -130, 1}, {0x400, 0x40F, 80, 1}, {0x410, 0x42F, 32, 1},
    {0x460, 0x480, 1, 2}, {0x48A, 0x4BE, 1, 2}, {0x4C0, 0x4C0, 15, 1}, {0x4C1, 0x4CD, 1, 2}, {0x4D0, 0x52E, 1, 2},
    {0x531, 0x556, 48, 1}, {0x10A0, 0x10C5, 7264, 1}, {0x10C7, 0x10C7, 7264, 1}, {0x10CD, 0x10CD, 7264, 1},
    {0x13A0, 0x13EF, 38864, 1}, {0x13F0, 0x13F5, 8, 1}, {0x1C90, 0x1CBA, -3008, 1}, {0x1CBD, 0x1CBF, -3008, 1},
    {0x1E00, 0x1E94, 1, 2}, {0x1E9E, 0x1E9E, -7615, 1}, {0x1EA0, 0x1EFE, 1, 2}, {0x1F08, 0x1F0F, -8, 1},
    {0x1F18, 0x1F1D, -8, 1}, {0x1F28, 0x1F2F, -8, 1}, {0x1F38, 0x1F3F, -8, 1}, {0x1F48, 0x1F4D, -8, 1},
    {0x1F59, 0x1F5F, -8, 2}, {0x1F68, 0x1F6F, -8, 1}, {0x1F88, 0x1F8F, -8, 1}, {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1}, {0x1FB8, 0x1FB9, -8, 1}, {0x1FBA, 0x1FBB, -74, 1}, {0x1FBC, 0x1FBC, -9, 1},
    {0x1FC8, 0x1FCB, -86, 1}, {0x1FCC, 0x1FCC, -9, 1}, {0x1FD8, 0x1FD9, -8, 1}, {0x1FDA, 0x1FDB, -100, 1},
    {0x1FE8, 0x1FE9, -8, 1}, {0x1FEA, 0x1FEB, -112, 1}, {0x1FEC, 0x1FEC, -7, 1}, {0x1FF8, 0x1FF9, -128, 1},
    {0x1FFA, 0x1FFB, -126, 1}, {0x1FFC, 0x1FFC, -9, 1}, {0x2126, 0x2126, -7517, 1}, {0x212A, 0x212A, -8383, 1},
    {0x212B, 0x212B, -8262, 1}, {0x2132, 0x2132, 28, 1}, {0x2160, 0x216F, 16, 1}, {0x2183, 0x2183, 1, 1},
    {0x24B6, 0x24CF, 26, 1}, {0x2C00, 0x2C2F, 48, 1}, {0x2C60, 0x2C60, 1, 1}, {0x2C62, 0x2C62, -10743, 1},
    {0x2C63, 0x2C63, -3814, 1}, {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2}, {0x2C6D, 0x2C6D, -10780, 1},
    {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1}, {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},
    {0x2C75, 0x2C75, 1, 1}, {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2}, {0x2CEB, 0x2CED, 1, 2},
    {0x2CF2, 0x2CF2, 1, 1}, {0xA640, 0xA66C, 1, 2}, {0xA680, 0xA69A, 1, 2}, {0xA722, 0xA72E, 1, 2},
    {0xA732, 0xA76E, 1, 2}, {0xA779, 0xA77B, 1, 2}, {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},
    {0xA78B, 0xA78B, 1, 1}, {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2}, {0xA796, 0xA7A8, 1, 2},
    {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1}, {0xA7AC, 0xA7AC, -42315, 1},
    {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1}, {0xA7B4, 0xA7C2, 1, 2},
    {0xA7C4, 0xA7C4, -48, 1}, {0xA7C5, 0xA7C5, -42307, 1}, {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2},
    {0xA7D0, 0xA7D0, 1, 1}, {0xA7D6, 0xA7D8, 1, 2}, {0xA7F5, 0xA7F5, 1, 1}, {0xFF21, 0xFF3A, 32, 1},
    {0x10400, 0x10427, 40, 1}, {0x104B0, 0x104D3, 40, 1}, {0x10570, 0x1057A, 39, 1}, {0x1057C, 0x1058A, 39, 1},
    {0x1058C, 0x10592, 39, 1}, {0x10594, 0x10595, 39, 1}, {0x10C80, 0x10CB2, 64, 1}, {0x118A0, 0x118BF, 32, 1},
    {0x16E40, 0x16E5F, 32, 1}, {0x1E900, 0x1E921, 34, 1},
};

// upper_bound finds the first run starting after `cp`, so the run before it is the only candidate;
// the table must stay sorted by `first`. Example: 0x101 falls in {0x100,0x12E,1,2}, but
// (0x101-0x100)%2 is 1, so it is unchanged; 0x102 becomes 0x103.
char32_t lower_one(char32_t cp) noexcept {
  const auto* end = std::end(kLowerRuns);
  const auto* it = std::upper_bound(std::begin(kLowerRuns), end, cp,
                                    [](char32_t c, const LowerRun& r) { return c < r.first; });
  // `cp` lies below the first run's start, so there is no mapping.
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& r = *(it - 1);
  if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
  // delta may be negative: 0x178 - 121 = 0xFF.
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + r.delta);
}

/// Lowercases valid UTF-8 text code point by code point, without context rules (U+0130 becomes "i\u0307").
std::string lowercase(std::string_view s) {
  // Reserves the input size, though the output can be longer: U+0130 takes two bytes in and three
  // out.
  std::string out;
  out.reserve(s.size());
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    // The input must already be valid UTF-8, as load_config_from_env checks first, because the
    // loop relies on n being nonzero to advance.
    const std::size_t n = decode_utf8(s, i, cp);
    // ASCII takes a direct path and skips the table search.
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    } else if (cp == 0x130) {
      out += "i\xCC\x87";
    } else {
      append_utf8(out, lower_one(cp));
    }
    i += n;
  }
  return out;
}

// Only `s` is folded, so `lower` must already be lowercase ASCII. equals_ascii_lower("TRUE",
// "true") holds, but not with the arguments swapped.
bool equals_ascii_lower(std::string_view s, std::string_view lower) noexcept {
  return s.size() == lower.size() && std::equal(s.begin(), s.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         });
}

// ==== Quoting ====

/// `s` in double quotes with \" \\ \t \r \n \0 escaped, other control characters as \u{hex} and bytes that
/// are not UTF-8 as \xHH.
std::string quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kHexUpper[] = "0123456789ABCDEF";
  std::string out = "\"";
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = decode_utf8(s, i, cp);
    // A byte that starts no valid sequence is escaped on its own, and scanning resumes at the next
    // byte.
    if (n == 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHexUpper[b >> 4];
      out += kHexUpper[b & 0xF];
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          out += "\\u{";
          if (cp >= 0x10) out += kHex[cp >> 4];
          out += kHex[cp & 0xF];
          out += '}';
        } else {
          // Any other sequence is copied byte for byte, so multi-byte characters stay intact.
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out += '"';
  return out;
}

// ==== Typed values ====

/// A variable's value after typing: boolean, integer, float or the text itself.
using EnvValue = std::variant<bool, std::int64_t, double, std::string>;

/// Optional sign and ASCII digits only, within the 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) noexcept {
  const bool neg = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // A lone sign fails here, because stripping it leaves nothing.
  if (s.empty()) return std::nullopt;
  std::uint64_t mag = 0;
  // A negative number may reach one more in magnitude, 2^63, so -9223372036854775808 parses.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Overflow is tested before multiplying, so mag*10+d never passes `limit`.
    if (mag > (limit - d) / 10) return std::nullopt;
    mag = mag * 10 + d;
  }
  // Negation wraps modulo 2^64 in unsigned arithmetic, and C++20 defines the conversion, so a
  // magnitude of 2^63 yields INT64_MIN.
  return neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
}

/// Sign, then inf, infinity or nan in any case, or digits with a fraction, an exponent or both (at least one
/// digit before the exponent); out-of-range magnitudes give infinity or zero. Digits alone are no float: those
/// beyond the 64-bit range stay text.
std::optional<double> parse_f64(std::string_view s) noexcept {
  const bool neg = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const double sign = neg ? -1.0 : 1.0;
  // The words are matched after the sign is stripped, so "-INF" gives negative infinity.
  if (equals_ascii_lower(s, "inf") || equals_ascii_lower(s, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  // copysign carries the sign onto the NaN, so "-nan" keeps it.
  if (equals_ascii_lower(s, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

  const auto digits_end = [&](std::size_t i) {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i;
  };
  const std::size_t int_end = digits_end(0);
  std::size_t frac_begin = int_end, frac_end = int_end;
  if (int_end < s.size() && s[int_end] == '.') {
    frac_begin = int_end + 1;
    frac_end = digits_end(frac_begin);
  }
  // There must be a digit before or after the point. "" and "." fail here, while ".5" and "5."
  // pass this check.
  if (int_end == 0 && frac_end == frac_begin) return std::nullopt;
  std::size_t i = frac_end;
  std::int64_t exp = 0;
  const bool has_exp = i < s.size() && (s[i] == 'e' || s[i] == 'E');
  // A pure run of digits never becomes a float. In type_value it only gets here after parse_i64
  // has failed, so "99999999999999999999" stays text.
  if (int_end == s.size()) return std::nullopt;  // digits alone
  if (has_exp) {
    ++i;
    const bool exp_neg = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_end = digits_end(i);
    if (exp_end == i) return std::nullopt;
    // Exponent digits are clamped at 1e9 so long exponents cannot overflow; only their size
    // matters below.
    for (; i < exp_end; ++i) exp = std::min<std::int64_t>(exp * 10 + (s[i] - '0'), 1'000'000'000);
    if (exp_neg) exp = -exp;
  }
  // Anything left over, as in "1.5x" or "1e5 ", rejects the whole text.
  if (i != s.size()) return std::nullopt;

  double v = 0;
  // from_chars sees the text without its sign; the sign is applied at the end.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // place counts the digits before the point after applying the exponent. For 1e400 it is 1+400 =
  // 401, giving infinity. For 0.001e-400 it is -400-2 = -402, giving zero.
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range either way: the place of the first significant digit tells which.
    const std::string_view int_part = s.substr(0, int_end);
    const std::string_view frac_part = s.substr(frac_begin, frac_end - frac_begin);
    std::int64_t place;
    if (const auto nz = int_part.find_first_not_of('0'); nz != std::string_view::npos) {
      place = static_cast<std::int64_t>(int_part.size() - nz) + exp;
    } else {
      place = exp - static_cast<std::int64_t>(frac_part.find_first_not_of('0'));
    }
    v = place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return sign * v;
}

// The order of these checks decides ties. Booleans in any case come first, then integers, then
// floats, and otherwise the raw text: "1" is an integer, "1.0" a float, "yes" text.
EnvValue type_value(std::string_view s) {
  if (equals_ascii_lower(s, "true")) return true;
  if (equals_ascii_lower(s, "false")) return false;
  if (auto i = parse_i64(s)) return *i;
  if (auto f = parse_f64(s)) return *f;
  return std::string(s);
}

/// Shortest decimal text that reads back as `v`, never in exponent notation: 1.5, 100000, -0, inf, NaN.
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  // to_chars without a precision gives the shortest round-trip digits; the scientific form is
  // reshaped below into plain decimal.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));  // [-]d[.ddd]e(+|-)dd
  const std::size_t e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  std::string out;
  if (mant[0] == '-') {
    out += '-';
    mant.remove_prefix(1);
  }
  std::string digits(mant.substr(0, 1));
  // Drops the point after the first digit, so "1.5" gives digits "15"; a lone digit has no point
  // to drop.
  if (mant.size() > 2) digits.append(mant.substr(2));
  int exp = 0;
  // Skips the 'e' and also a '+', which from_chars does not accept; a '-' is parsed as part of the
  // number.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  const int point = exp + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  // 1.5e-03 has point -2 and gives 0.0015. 1e+05 has point 6 past one digit and gives 100000.
  // -0e+00 gives -0.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

// Strings come back unchanged, but numbers are reprinted from their typed value. So "007" read
// into a string member becomes "7", and "1.50" becomes "1.5".
std::string as_text(const EnvValue& v) {
  struct Visitor {
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double f) const { return float_text(f); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, v);
}

/// The value as the deserializer's "unexpected" text: string "x", integer `5`, boolean `true`,
/// floating point `1.0`.
std::string unexpected_text(const EnvValue& v) {
  struct Visitor {
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
    std::string operator()(double f) const {
      std::string t = float_text(f);
      // Finite whole floats get ".0" so 1.0 does not print like an integer; inf and NaN are left
      // as they are.
      if (std::isfinite(f) && t.find('.') == std::string::npos) t += ".0";
      return "floating point `" + t + "`";
    }
    std::string operator()(const std::string& s) const { return "string " + quoted(s); }
  };
  return std::visit(Visitor{}, v);
}

// ==== Key tree ====

/// One key: a value, or nested keys. Only two levels are kept: below a settings member nothing is read, so a
/// deeper name only marks that member as holding nested keys.
struct Node {
  std::string key;
  // Marks a node that holds nested keys; its `value` is then reset and not read.
  bool table = false;
  EnvValue value;
  std::vector<Node> children;
};

// Two levels: the top-level config members and the fields inside them.
constexpr std::size_t kKeptDepth = 2;

// Linear search keeps keys in first-seen order, and a repeated key reuses its node.
Node& find_or_add(std::vector<Node>& level, std::string_view key) {
  for (Node& n : level) {
    if (n.key == key) return n;
  }
  // The reference is used before any later insertion into this vector, since emplace_back can move
  // its elements.
  Node& n = level.emplace_back();
  n.key = key;
  return n;
}

const Node* find(const std::vector<Node>& level, std::string_view key) noexcept {
  for (const Node& n : level) {
    if (n.key == key) return &n;
  }
  return nullptr;
}

/// Sets the key path of `name` (the name after the prefix) to `value`; what was there before is replaced.
void assign(std::vector<Node>& top, std::string_view name, EnvValue value) {
  std::vector<Node>* level = &top;
  for (std::size_t depth = 0;; ++depth) {
    const std::size_t cut = name.find(kSeparator);
    Node& n = find_or_add(*level, name.substr(0, cut));
    // A leaf replaces whatever was there, including a table. With both TRV_SDK__HTTP__TIMEOUT_SECS
    // and TRV_SDK__HTTP set, whichever comes later in the environment wins.
    if (cut == std::string_view::npos) {
      n.table = false;
      n.value = std::move(value);
      n.children.clear();
      return;
    }
    // Turning a leaf into a table drops its value; an existing table keeps its children.
    if (!n.table) {
      n.table = true;
      n.value = EnvValue{};
    }
    // At the second level, a further separator only marks the node as a table.
    // "http__timeout_secs__x" makes timeout_secs a map, which the reader then rejects with
    // "invalid type: map".
    if (depth + 1 == kKeptDepth) return;
    name.remove_prefix(cut + kSeparator.size());
    level = &n.children;
  }
}

// ==== Reading into records ====

/// The message of a failed read; empty when the read succeeded.
using Failure = std::optional<std::string>;

// Only the failure on unparseable text passes in_env as true.
std::string type_error(std::string_view unexpected, std::string_view expected, std::string_view key, bool in_env) {
  std::string m = "invalid type: ";
  m += unexpected;
  m += ", expected ";
  m += expected;
  m += " for key `";
  m += key;
  m += '`';
  if (in_env) m += " in the environment";
  return m;
}

// Rounds half away from zero, then clamps. NaN reads as 0 and values at or beyond ±2^63 saturate:
// 2.5 becomes 3, and 1e300 becomes INT64_MAX.
std::int64_t round_to_i64(double f) noexcept {
  const double r = std::round(f);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

Failure read_integer(const Node& n, std::string_view key, std::int64_t& out) {
  if (n.table) return type_error("map", "an integer", key, false);
  // Booleans read as 1 and 0. Text also accepts on/yes and off/no in any case, and floats are
  // rounded, so TIMEOUT_SECS=2.5 reads as 3.
  if (const auto* b = std::get_if<bool>(&n.value)) {
    out = *b ? 1 : 0;
  } else if (const auto* i = std::get_if<std::int64_t>(&n.value)) {
    out = *i;
  } else if (const auto* f = std::get_if<double>(&n.value)) {
    out = round_to_i64(*f);
  } else {
    const auto& s = std::get<std::string>(n.value);
    if (equals_ascii_lower(s, "on") || equals_ascii_lower(s, "yes")) {
      out = 1;
    } else if (equals_ascii_lower(s, "off") || equals_ascii_lower(s, "no")) {
      out = 0;
    } else if (auto i = parse_i64(s)) {
      out = *i;
    } else {
      return type_error(unexpected_text(n.value), "an integer", key, true);
    }
  }
  return std::nullopt;
}

std::string dotted(std::string_view path, std::string_view key) {
  std::string k(path);
  if (!k.empty()) k += '.';
  k += key;
  return k;
}

// Declared ahead because read_member and read_record call each other for nested records.
Failure read_record(const RecordDesc& rec, void* out, const std::vector<Node>& keys, std::string_view path);

/// Reads one member of storage type `t` at `out` from the key `n`; `key` is its dotted name.
Failure read_member(const TypeDesc& t, void* out, const Node& n, const std::string& key) {
  switch (t.kind) {
    case Kind::Optional:
      // Reads the inner type into the storage that t.ops.emplace returns for `out`.
      return read_member(*t.inner, t.ops.emplace(out), n, key);
    case Kind::Str:
      if (n.table) return type_error("map", "a string", key, false);
      *static_cast<std::string*>(out) = as_text(n.value);
      return std::nullopt;
    case Kind::I64:
      return read_integer(n, key, *static_cast<std::int64_t*>(out));
    case Kind::I32: {
      std::int64_t i = 0;
      if (Failure f = read_integer(n, key, i)) return f;
      // The range check follows the 64-bit read, so 3000000000 fails with a message naming it as a
      // 64-bit integer.
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
        return type_error("64-bit integer `" + std::to_string(i) + "`", "an signed 32 bit integer", key, false);
      }
      *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(i);
      return std::nullopt;
    }
    case Kind::Record:
      // A record member needs nested keys, so TRV_SDK__HTTP=1 fails because http is a struct.
      if (!n.table) return type_error(unexpected_text(n.value), "struct " + std::string(t.record->name), key, false);
      return read_record(*t.record, out, n.children, key);
    default:
      return "unsupported member type for key `" + key + "`";
  }
}

/// Reads the present members of a record, then reports the first required member that was absent.
Failure read_record(const RecordDesc& rec, void* out, const std::vector<Node>& keys, std::string_view path) {
  // Keys that match no member are ignored. Only the members found in `keys` are read, each under
  // its dotted name, such as http.timeout_secs.
  for (const MemberDesc& m : rec.members) {
    if (const Node* n = find(keys, m.wire)) {
      if (Failure f = read_member(*m.type, m.get(out), *n, dotted(path, m.wire))) return f;
    }
  }
  // The required check runs only after every present member has been read without error, so a type
  // error is reported ahead of a missing field.
  for (const MemberDesc& m : rec.members) {
    if (m.presence == Presence::Required && find(keys, m.wire) == nullptr) {
      // With no TRV_SDK__API_KEY, for example, the message is: missing configuration field
      // "api_key".
      return "missing configuration field " + quoted(dotted(path, m.wire));
    }
  }
  return std::nullopt;
}

}  // namespace

Result<SdkFullConfig> load_config_from_env(char** environ_ptr) {
  std::vector<Node> top;
  // A null block reads as empty, and the loop stops at the terminating null entry.
  for (char** p = environ_ptr; p != nullptr && *p != nullptr; ++p) {
    const std::string_view entry(*p);
    // The name is non-empty and may itself start with '='; entries without a separator are skipped.
    const std::size_t eq = entry.empty() ? std::string_view::npos : entry.find('=', 1);
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    const std::string_view value = entry.substr(eq + 1);
    // A name that is not UTF-8 is skipped without error, while a bad value under a matching name
    // fails the whole load.
    if (!valid_utf8(name)) continue;
    // The whole name is lowercased, so TRV_SDK__HTTP__Timeout_Secs reaches http.timeout_secs.
    std::string key = lowercase(name);
    if (!key.starts_with(kPrefix)) continue;
    key.erase(0, kPrefix.size());
    if (!valid_utf8(value)) {
      return unexpected(
          SdkError::config("env variable " + quoted(key) + " contains non-Unicode data: " + quoted(value)));
    }
    // Values are typed here before the record shape is known; the reader then converts each one to
    // its member's type.
    assign(top, key, type_value(value));
  }
  SdkFullConfig cfg;
  // Reading starts at the top-level record with an empty path, so dotted names have no leading
  // dot.
  if (Failure f = read_record(kSdkFullConfig, &cfg, top, "")) return unexpected(SdkError::config(std::move(*f)));
  return cfg;
}

}  // namespace trv
