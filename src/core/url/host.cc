// src/core/url/host.cc — host parsing: domain to ASCII (libidn2), IPv4, IPv6 and opaque hosts.
#include "core/url/host.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/url/encode.h"

namespace trv::url::detail {
namespace {

// ==== byte classes

constexpr std::array<std::uint8_t, 256> make_host_table() {
  std::array<std::uint8_t, 256> t{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) t[static_cast<unsigned char>(c)] = 3;
  for (int b = 0; b < 0x20; ++b) t[b] |= 2;
  t['%'] |= 2;
  t[0x7F] |= 2;
  return t;
}

// Flag 1: forbidden host code point; flag 2: forbidden domain code point.
constexpr std::array<std::uint8_t, 256> kHostTable = make_host_table();

bool is_forbidden_host(unsigned char c) noexcept { return (kHostTable[c] & 1) != 0; }
bool is_forbidden_domain(unsigned char c) noexcept { return (kHostTable[c] & 2) != 0; }

// ==== IPv6

Expected<HostKind, ParseError> parse_ipv6(std::string_view in, std::string& out) {
  const auto fail = unexpected(ParseError::InvalidIpv6Address);
  std::array<std::uint16_t, 8> a{};
  int slot = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> char { return i < n ? in[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++slot;
  }
  while (p < n) {
    if (slot == 8) return fail;
    if (in[p] == ':') {
      if (compress != -1) return fail;
      ++p;
      compress = ++slot;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_ascii_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < n && in[p] == '.') {
      if (length == 0) return fail;
      p -= static_cast<std::size_t>(length);
      if (slot > 6) return fail;
      int numbers_seen = 0;
      while (p < n) {
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (p >= n || !is_ascii_digit(in[p])) return fail;
        int v4 = -1;
        while (p < n && is_ascii_digit(in[p])) {
          int d = in[p] - '0';
          if (v4 == -1) {
            v4 = d;
          } else if (v4 == 0) {
            return fail;
          } else {
            v4 = v4 * 10 + d;
          }
          if (v4 > 255) return fail;
          ++p;
        }
        a[slot] = static_cast<std::uint16_t>(a[slot] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++slot;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (p < n && in[p] == ':') {
      ++p;
      if (p >= n) return fail;
    } else if (p < n) {
      return fail;
    }
    a[slot] = static_cast<std::uint16_t>(value);
    ++slot;
  }
  if (compress != -1) {
    int swaps = slot - compress;
    slot = 7;
    while (slot != 0 && swaps > 0) {
      std::swap(a[slot], a[compress + swaps - 1]);
      --slot;
      --swaps;
    }
  } else if (slot != 8) {
    return fail;
  }

  // Serialise: compress the first longest run of two or more zero groups.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out.append(i == 0 ? "::" : ":");
      i += best_len - 1;
      continue;
    }
    unsigned v = a[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return HostKind::Ipv6;
}

// ==== IPv4

// Parses one IPv4 part (decimal, 0x hex or 0 octal); values past 2^32 saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = static_cast<unsigned>(hex_value(c));
    } else {
      if (c < '0' || c >= static_cast<char>('0' + radix)) return std::nullopt;
      d = static_cast<unsigned>(c - '0');
    }
    v = v * radix + d;
    if (v > (std::uint64_t{1} << 33)) v = std::uint64_t{1} << 33;
  }
  return v;
}

bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;
  }
  std::size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(c);
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

Expected<HostKind, ParseError> parse_ipv4(std::string_view s, std::string& out) {
  const auto fail = unexpected(ParseError::InvalidIpv4Address);
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::array<std::uint64_t, 4> nums{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return fail;
    auto v = parse_ipv4_number(part);
    if (!v) return fail;
    nums[count++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (nums[i] > 255) return fail;
  }
  std::uint64_t last = nums[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail;
  std::uint64_t addr = last;
  for (std::size_t i = 0; i + 1 < count; ++i) addr += nums[i] << (8 * (3 - i));
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((addr >> (8 * i)) & 255));
    if (i != 0) out.push_back('.');
  }
  return HostKind::Ipv4;
}

// ==== IDNA

// Decodes the Punycode text after "xn--" into UTF-8; false when it is not valid Punycode.
bool punycode_to_utf8(std::string_view in, std::string& out) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  std::u32string cps;
  std::size_t b = in.rfind('-');
  if (b != std::string_view::npos) {
    for (std::size_t i = 0; i < b; ++i) {
      if (static_cast<unsigned char>(in[i]) >= 0x80) return false;
      cps.push_back(static_cast<unsigned char>(in[i]));
    }
    ++b;
  } else {
    b = 0;
  }
  std::uint32_t n = 128, i = 0, bias = 72;
  for (std::size_t p = b; p < in.size();) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (p >= in.size()) return false;
      char c = in[p++];
      std::uint32_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0' + 26);
      } else {
        return false;
      }
      if (digit > (0xFFFFFFFFu - i) / w) return false;
      i += digit * w;
      std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (w > 0xFFFFFFFFu / (kBase - t)) return false;
      w *= kBase - t;
    }
    std::uint32_t len = static_cast<std::uint32_t>(cps.size()) + 1;
    std::uint32_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    delta += delta / len;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    if (i / len > 0x10FFFFu - n) return false;
    n += i / len;
    i %= len;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    cps.insert(cps.begin() + i, n);
    ++i;
  }
  for (char32_t c : cps) {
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
  return true;
}

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_xn(std::string_view s) noexcept {
  return s.size() >= 4 && ascii_lower(s[0]) == 'x' && ascii_lower(s[1]) == 'n' && s[2] == '-' && s[3] == '-';
}

// UTS #46 ToASCII of one label holding non-ASCII code points. libidn2 always applies the hyphen rules, so
// hyphens travel as '+' (same bidi class, same joining type, also valid without STD3 rules) and are restored
// in the ASCII result.
bool label_to_ascii(std::string_view label, std::string& out) {
  std::string buf(label);
  std::size_t hyphens = 0;
  if (buf.find('+') == std::string::npos) {
    for (char& c : buf) {
      if (c == '-') {
        c = '+';
        ++hyphens;
      }
    }
  }
  uint8_t* res = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(buf.c_str()), &res,
                          IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  if (rc != IDN2_OK) {
    std::free(res);
    return false;
  }
  std::string r(reinterpret_cast<const char*>(res));
  std::free(res);
  if (hyphens != 0) {
    // Restore '+' in ASCII labels and in the basic part (before the last '-') of A-labels.
    std::size_t restored = 0;
    std::size_t start = 0;
    while (start <= r.size()) {
      std::size_t dot = r.find('.', start);
      std::size_t end = dot == std::string::npos ? r.size() : dot;
      std::size_t stop = end;
      if (starts_with_xn(std::string_view(r).substr(start, end - start))) {
        std::size_t last = r.rfind('-', end - 1);
        stop = last > start + 3 ? last : start + 4;
        start += 4;
      }
      for (std::size_t i = start; i < stop; ++i) {
        if (r[i] == '+') {
          r[i] = '-';
          ++restored;
        }
      }
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (restored != hyphens) return false;
  }
  out.append(r);
  return true;
}

// Length of the label separator at `s[i]`: '.', U+3002, U+FF0E or U+FF61; 0 when none.
std::size_t separator_len(std::string_view s, std::size_t i) noexcept {
  if (s[i] == '.') return 1;
  if (i + 2 >= s.size()) return 0;
  auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]),
       b2 = static_cast<unsigned char>(s[i + 2]);
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x82) return 3;  // U+3002
  if (b0 == 0xEF && b1 == 0xBC && b2 == 0x8E) return 3;  // U+FF0E
  if (b0 == 0xEF && b1 == 0xBD && b2 == 0xA1) return 3;  // U+FF61
  return 0;
}

Expected<Unit, ParseError> unicode_domain_to_ascii(std::string_view domain, std::string& out) {
  std::size_t start = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t sep = i < domain.size() ? separator_len(domain, i) : 0;
    if (i < domain.size() && sep == 0) {
      ++i;
      continue;
    }
    std::string_view label = domain.substr(start, i - start);
    if (!is_ascii(label)) {
      // An A-label is ASCII by definition.
      if (starts_with_xn(label) || !label_to_ascii(label, out)) return unexpected(ParseError::IdnaError);
    } else if (starts_with_xn(label)) {
      // An A-label must decode to a label that maps to itself.
      std::string lower;
      for (char c : label) lower.push_back(ascii_lower(c));
      std::string decoded, again;
      if (!punycode_to_utf8(std::string_view(lower).substr(4), decoded) || is_ascii(decoded) ||
          !label_to_ascii(decoded, again) || again != lower) {
        return unexpected(ParseError::IdnaError);
      }
      out.append(lower);
    } else {
      for (char c : label) out.push_back(ascii_lower(c));
    }
    if (i >= domain.size()) break;
    out.push_back('.');
    i += sep;
    start = i;
  }
  return Unit{};
}

std::string percent_decode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      r.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

Expected<Unit, ParseError> parse_domain_slow(std::string_view input, std::string& out);

}  // namespace

Expected<Unit, ParseError> domain_to_ascii(std::string_view domain, std::string& out) {
  std::size_t before = out.size();
  if (is_ascii(domain)) {
    for (char c : domain) out.push_back(ascii_lower(c));
  } else {
    auto r = unicode_domain_to_ascii(domain, out);
    if (!r) return r;
  }
  if (out.size() == before) return unexpected(ParseError::EmptyHost);
  return Unit{};
}

Expected<HostKind, ParseError> parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return unexpected(ParseError::InvalidIpv6Address);
    return parse_ipv6(input.substr(1, input.size() - 2), out);
  }
  if (!special) {
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return unexpected(ParseError::InvalidDomainCharacter);
    }
    append_encoded(out, input, kC0Control);
    return HostKind::Opaque;
  }
  const std::size_t start = out.size();
  bool plain = true;
  for (char c : input) {
    if (c == '%' || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    // Fast path: ASCII without escapes only needs lower-casing.
    out.append(input);
    for (std::size_t i = start; i < out.size(); ++i) {
      if (is_forbidden_domain(static_cast<unsigned char>(out[i]))) {
        return unexpected(ParseError::InvalidDomainCharacter);
      }
      out[i] = ascii_lower(out[i]);
    }
  } else {
    auto r = parse_domain_slow(input, out);
    if (!r) return unexpected(r.error());
  }
  std::string_view ascii = std::string_view(out).substr(start);
  if (ends_in_a_number(ascii)) {
    std::string tmp(ascii);
    out.resize(start);
    return parse_ipv4(tmp, out);
  }
  return HostKind::Domain;
}

namespace {

Expected<Unit, ParseError> parse_domain_slow(std::string_view input, std::string& out) {
  std::string decoded_buf;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded_buf = percent_decode(input);
    domain = decoded_buf;
  }
  // NUL would survive domain to ASCII and cannot travel through libidn2's C strings.
  if (domain.find('\0') != std::string_view::npos) return unexpected(ParseError::InvalidDomainCharacter);
  const std::size_t start = out.size();
  auto r = domain_to_ascii(domain, out);
  if (!r) return r;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain(static_cast<unsigned char>(out[i]))) return unexpected(ParseError::InvalidDomainCharacter);
  }
  return Unit{};
}

}  // namespace
}  // namespace trv::url::detail
