// src/core/url/host.cc — host parsing: domain to ASCII (UTS #46 through ICU), IPv4, IPv6 and opaque hosts.
#include "core/url/host.h"

#include <unicode/uidna.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <array>
#include <atomic>
#include <cstdint>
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

bool is_ascii(std::string_view s) noexcept {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_xn(std::string_view s) noexcept {
  return s.size() >= 4 && ascii_lower(s[0]) == 'x' && ascii_lower(s[1]) == 'n' && s[2] == '-' && s[3] == '-';
}

/// True when a label of `domain` begins with "xn--" in any case: such a domain goes through IDNA even when it is
/// all ASCII, so its A-labels are checked.
bool has_a_label(std::string_view domain) noexcept {
  while (true) {
    if (starts_with_xn(domain)) return true;
    const std::size_t dot = domain.find('.');
    if (dot == std::string_view::npos) return false;
    domain.remove_prefix(dot + 1);
  }
}

// UTS #46 processing as URL hosts use it: nontransitional, CheckBidi and CheckJoiners on; STD3 rules off.
// CheckHyphens and VerifyDnsLength are off as well: ICU always reports those findings, and they are dropped
// from the errors below. Opened on first use, and again while it cannot be (out of memory): null until then.
const UIDNA* uts46() noexcept {
  static std::atomic<const UIDNA*> idna{nullptr};
  if (const UIDNA* p = idna.load(std::memory_order_acquire)) return p;
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                 UIDNA_NONTRANSITIONAL_TO_UNICODE,
                             &status);
  if (U_FAILURE(status)) {
    if (p != nullptr) uidna_close(p);
    return nullptr;
  }
  const UIDNA* none = nullptr;
  if (idna.compare_exchange_strong(none, p, std::memory_order_acq_rel)) return p;
  uidna_close(p);  // another thread's came first
  return none;
}

constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Longest domain handed to ICU (its lengths are 32-bit); longer ones fail.
constexpr std::size_t kMaxIdnaInput = std::size_t{1} << 24;

using IdnaCall = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// Runs `call` (ToASCII or ToUnicode) over `name` into `out`; false on any error that counts.
bool run_idna(IdnaCall call, std::string_view name, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || name.size() > kMaxIdnaInput) return false;
  out.resize(name.size() * 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = call(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                           static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

// Checks ICU leaves to the caller: a Punycode label must decode to a label that is not empty, not all ASCII,
// and (hyphens not being checked) does not itself begin with "xn--".
bool punycode_labels_valid(std::string_view domain, std::string_view ascii) {
  if (ascii.find("xn--") == std::string_view::npos) return true;
  std::string unicode;
  if (!run_idna(&uidna_nameToUnicodeUTF8, domain, unicode)) return false;
  std::string_view u = unicode;
  while (true) {
    const std::size_t a_dot = ascii.find('.');
    const std::size_t u_dot = u.find('.');
    if ((a_dot == std::string_view::npos) != (u_dot == std::string_view::npos)) return false;
    const std::string_view a_label = ascii.substr(0, a_dot);
    const std::string_view u_label = u.substr(0, u_dot);
    if (starts_with_xn(a_label) && (u_label.empty() || is_ascii(u_label) || starts_with_xn(u_label))) return false;
    if (a_dot == std::string_view::npos) return true;
    ascii.remove_prefix(a_dot + 1);
    u.remove_prefix(u_dot + 1);
  }
}

#if U_ICU_VERSION_MAJOR_NUM < 74
// ICU before 74 carries the UTS #46 table of Unicode 15.0. Unicode 15.1 turned these code points from
// disallowed into ignored or mapped characters (and mapped U+1E9E to U+00DF instead of "ss"); they are
// rewritten before ICU sees them. Their new targets are valid under the older table. (U+1806 became valid
// then, which no rewrite can express: it stays refused.)
struct Remap {
  char32_t first, last;
  char32_t to;  // the mapping of `first`, the rest of the range following it; 0: ignored
};
constexpr Remap kUnicode151[] = {
    {0x04C0, 0x04C0, 0x04CF},   {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},        {0x17B4, 0x17B5, 0},
    {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},   {0x2061, 0x2063, 0},        {0x206A, 0x206F, 0},
    {0x2132, 0x2132, 0x214E},   {0x2183, 0x2183, 0x2184},   {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},      {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53}, {0x2F91F, 0x2F91F, 0x243AB},
    {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

const Remap* find_remap(char32_t c) noexcept {
  for (const Remap& r : kUnicode151) {
    if (c >= r.first && c <= r.last) return &r;
  }
  return nullptr;
}

// `domain` with the code points above rewritten; nothing when it holds none. Ill-formed UTF-8 is copied as it
// is (ICU refuses it).
std::optional<std::string> remap_unicode_15_1(std::string_view domain) {
  std::optional<std::string> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(domain.data());
  const auto n = static_cast<std::int32_t>(domain.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    const Remap* r = c >= 0x0480 ? find_remap(static_cast<char32_t>(c)) : nullptr;
    if (r == nullptr) {
      if (out) out->append(domain.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      continue;
    }
    if (!out) out.emplace(domain.substr(0, static_cast<std::size_t>(at)));
    if (r->to != 0) {
      char buf[U8_MAX_LENGTH];
      std::int32_t len = 0;
      U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(r->to + (static_cast<char32_t>(c) - r->first)));
      out->append(buf, static_cast<std::size_t>(len));
    }
  }
  return out;
}
#endif

Expected<Unit, ParseError> unicode_domain_to_ascii(std::string_view domain, std::string& out) {
#if U_ICU_VERSION_MAJOR_NUM < 74
  const std::optional<std::string> remapped = remap_unicode_15_1(domain);
  if (remapped) domain = *remapped;
#endif
  std::string ascii;
  if (!run_idna(&uidna_nameToASCII_UTF8, domain, ascii) || !punycode_labels_valid(domain, ascii)) {
    return unexpected(ParseError::IdnaError);
  }
  out.append(ascii);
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
  if (is_ascii(domain) && !has_a_label(domain)) {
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
  if (plain && !has_a_label(input)) {
    // Fast path: ASCII without escapes or A-labels only needs lower-casing.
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
