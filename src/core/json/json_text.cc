// src/core/json/json_text.cc — canonical compact text of generic JSON values; number and debug-string
// renderings for reader messages.
#include "json/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/writer.h"

namespace trv::json::detail {
namespace {

/// Shortest round-trip decimal digits of a finite nonzero |v| and the decimal exponent of the first one.
struct Digits {
  char d[32];
  int n = 0;
  int exp10 = 0;
};

// Reads the shortest round-trip scientific form that std::to_chars gives without a precision,
// keeping the digits without the point and parsing the exponent. For example, 123.45 gives
// "1.2345e+02", so d holds "12345", n is 5 and exp10 is 2.
Digits shortest_digits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  for (; p != r.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.d[out.n++] = *p;
  }
  // The exponent always carries a sign, as in printf's %e, so two skips land on its first digit.
  ++p;  // 'e'
  bool neg = *p == '-';
  ++p;  // sign
  int e = 0;
  for (; p != r.ptr; ++p) e = e * 10 + (*p - '0');
  out.exp10 = neg ? -e : e;
  return out;
}

/// Positional digits: integer part padded with zeros, then the fraction when there is one.
void append_positional(std::string& out, const Digits& g, bool force_fraction) {
  // For example, d "12345" with exp10 2 gives int_len 3 and "123.45". d "1" with exp10 3 gives
  // "1000", plus ".0" when forced. d "123" with exp10 -3 gives "0.00123".
  if (g.exp10 >= 0) {
    int int_len = g.exp10 + 1;
    if (g.n <= int_len) {
      out.append(g.d, g.n);
      out.append(static_cast<std::size_t>(int_len - g.n), '0');
      if (force_fraction) out += ".0";
    } else {
      out.append(g.d, int_len);
      out += '.';
      out.append(g.d + int_len, g.n - int_len);
    }
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-g.exp10 - 1), '0');
    out.append(g.d, g.n);
  }
}

// Code points a debug string shows as \u{..}, as sorted inclusive ranges.
constexpr std::uint32_t kDebugEscapes[][2] = {
#include "json/debug_escape.inc"
};

// upper_bound finds the first range starting above cp, so only the range before it can hold cp.
// This needs the ranges sorted by start and not overlapping.
bool debug_escaped(std::uint32_t cp) {
  const auto* end = std::end(kDebugEscapes);
  const auto* it = std::upper_bound(std::begin(kDebugEscapes), end, cp,
                                    [](std::uint32_t c, const std::uint32_t(&r)[2]) { return c < r[0]; });
  return it != std::begin(kDebugEscapes) && cp <= (it - 1)[0][1];
}

/// Decodes one UTF-8 sequence at s[i]; an ill-formed byte reads as U+FFFD of length 1.
std::uint32_t decode_utf8(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The lead byte's high bits give the length: 0xxxxxxx gives 1, 110 gives 2, 1110 gives 3 and
  // 11110 gives 4. A lone continuation byte or an invalid lead gives 0.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return c < 0x80 ? c : 0xFFFD;
  }
  std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

// signbit writes the '-' of -0.0, so it renders "-0.0". Exponents from -5 to 15 stay positional:
// 1e15 gives "1000000000000000.0", while 1e16 gives "1e+16" and 1.5e-7 gives "1.5e-7".
void append_canonical_double(std::string& out, double v) {
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  Digits g = shortest_digits(v);
  if (g.exp10 >= -5 && g.exp10 <= 15) {
    append_positional(out, g, true);
    return;
  }
  out += g.d[0];
  if (g.n > 1) {
    out += '.';
    out.append(g.d + 1, g.n - 1);
  }
  out += 'e';
  out += g.exp10 < 0 ? '-' : '+';
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, std::abs(g.exp10));
  out.append(buf, r.ptr);
}

// Always positional, so a large exponent such as 1e300 writes every zero of its integer part.
void append_display_double(std::string& out, double v) {
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  append_positional(out, shortest_digits(v), true);
}

void append_debug_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    std::uint32_t cp = decode_utf8(s, i);
    switch (cp) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (debug_escaped(cp)) {
      out += "\\u{";
      int shift = 20;
      while (shift > 0 && ((cp >> shift) & 0xF) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
      out += '}';
    } else if (cp == 0xFFFD && i - at == 1 && static_cast<unsigned char>(s[at]) >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  out += '"';
}

// ==== CanonicalText ====

void CanonicalText::before_value() {
  // At the top level no separator is written. In an array the first value has count 0, so it gets
  // no comma.
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.object) return;  // the key wrote the separator
  if (f.count++) out_ += ',';
}

void CanonicalText::null() {
  before_value();
  out_ += "null";
}

void CanonicalText::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void CanonicalText::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void CanonicalText::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void CanonicalText::f64(double v) {
  before_value();
  append_canonical_double(out_, v);
}

void CanonicalText::big_integer(std::string_view digits) {
  before_value();
  out_ += digits;
}

void CanonicalText::string(std::string_view decoded) {
  before_value();
  write_string(out_, decoded);
}

void CanonicalText::begin_array() {
  before_value();
  out_ += '[';
  frames_.push_back({false, 0, out_.size(), 0, 0});
}

void CanonicalText::end_array() {
  out_ += ']';
  frames_.pop_back();
}

void CanonicalText::begin_object() {
  before_value();
  out_ += '{';
  // The frame records the output offset just past '{' and the current sizes of entries_ and keys_,
  // so end_object can see and discard only this object's members.
  frames_.push_back({true, 0, out_.size(), entries_.size(), keys_.size()});
}

void CanonicalText::key(std::string_view decoded) {
  Frame& f = frames_.back();
  if (f.count++) out_ += ',';
  // start is the output offset after the comma, where this member's key text begins. keys_ keeps
  // the decoded key, so members are ordered by decoded bytes, not by escaped text.
  entries_.push_back({keys_.size(), decoded.size(), out_.size()});
  keys_.append(decoded);
  write_string(out_, decoded);
  out_ += ':';
}

void CanonicalText::end_object() {
  // The frame is copied because it is popped before use.
  const Frame f = frames_.back();
  frames_.pop_back();
  std::size_t n = entries_.size() - f.entry_base;
  if (n > 1) {
    bool sorted = true;
    for (std::size_t i = f.entry_base + 1; i < entries_.size() && sorted; ++i) {
      // The test is strict, so a duplicate key also goes to sort_members, which drops the earlier
      // ones. Nested objects have already trimmed their own entries, so every entry here belongs
      // to this object.
      sorted = key_of(entries_[i - 1]) < key_of(entries_[i]);
    }
    if (!sorted) sort_members(f);
  }
  entries_.resize(f.entry_base);
  keys_.resize(f.key_base);
  out_ += '}';
}

void CanonicalText::sort_members(const Frame& f) {
  const Entry* e = entries_.data() + f.entry_base;
  std::size_t n = entries_.size() - f.entry_base;
  // Each member ends at the comma just before the next member's start. The last ends at
  // out_.size(), because '}' is not yet written. For example, {"b":1,"a":2} has members at offsets
  // 1 and 7 past the brace and is rewritten as "a":2,"b":1.
  auto end_of = [&](std::size_t i) { return i + 1 < n ? e[i + 1].start - 1 : out_.size(); };
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // stable_sort keeps equal keys in their given order, so the last given of each run comes last.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return key_of(e[a]) < key_of(e[b]); });
  std::string body;
  body.reserve(out_.size() - f.body);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = order[k];
    // Of equal keys the last given is kept: skip this one when the next in order has the same key.
    if (k + 1 < n && key_of(e[i]) == key_of(e[order[k + 1]])) continue;
    if (!body.empty()) body += ',';
    body.append(out_, e[i].start, end_of(i) - e[i].start);
  }
  out_.resize(f.body);
  out_ += body;
}

}  // namespace trv::json::detail
