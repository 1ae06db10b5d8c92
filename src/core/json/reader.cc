// src/core/json/reader.cc — the pull parser: decodes JSON text straight into records through their tables.
//
// Positions follow one convention: an error found at a byte just consumed reports the offset after it; an
// error found by looking at the next byte reports the offset after that byte ("peek"). Record-level errors
// (missing, duplicate, length) are reported after the whitespace that follows, and after the record's
// closing bracket when that comes next.
#include "json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <limits>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "json/scan.h"
#include "utf8.h"

namespace trv::json {
namespace {

using detail::CanonicalText;

constexpr int kDepthLimit = 128;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxListGuess = std::size_t{1} << 20;  // elements reserved ahead at most

enum class Code : std::uint8_t {
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  ControlChar,
  KeyMustBeString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimit,
};

std::string_view code_text(Code c) {
  switch (c) {
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::EofValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedIdent: return "expected ident";
    case Code::ExpectedValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::ControlChar: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimit: return "recursion limit exceeded";
  }
  return {};
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr int hex_value(unsigned char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  char b[4];
  int n;
  if (cp < 0x80) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

/// `s` = [b, b + n), in storage no larger than the text needs (assign may leave room to spare).
inline void set_exact(std::string& s, const char* b, std::size_t n) {
  if (n > s.capacity()) {
    s = std::string(b, n);
  } else {
    s.assign(b, n);
  }
}

template <class Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

/// A parsed JSON number: unsigned or negative integer when it fits, else a double; or, where asked for, an
/// integer outside both 64-bit ranges kept as its digits (the text the number was read from).
struct Num {
  enum Kind : std::uint8_t { U64, I64, F64, BigInt } kind = U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

/// An expectation in a message, as a head and a tail ("struct " and the record name).
struct Expect {
  std::string_view head;
  std::string_view tail = {};
};

void append_found(std::string& out, const Num& n) {
  switch (n.kind) {
    case Num::U64: out += "integer `"; append_int(out, n.u); break;
    case Num::I64: out += "integer `"; append_int(out, n.i); break;
    case Num::F64: out += "floating point `"; detail::append_display_double(out, n.f); break;
    case Num::BigInt: break;  // only kept text asks for it
  }
  out += '`';
}

/// " or "/"one of " list of names in backticks.
void append_one_of(std::string& out, std::span<const std::string_view> names) {
  if (names.size() == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    return;
  }
  if (names.size() != 1) out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out.append("`").append(names[i]).append("`");
  }
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string m = "unknown variant `";
  m.append(found).append("`, ");
  if (names.empty()) {
    m += "there are no variants";
  } else {
    m += "expected ";
    append_one_of(m, names);
  }
  return m;
}

std::size_t find_word(std::span<const std::string_view> words, std::string_view s) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == s) return i;
  }
  return kNone;
}

/// memcmp(a, b, n) == 0, inline: keys are short, and a library call per candidate costs more than the compare.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8) {
    std::uint64_t x, y;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);  // the last eight bytes, overlapping what was compared
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    std::uint32_t x, y, u, w;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&u, a + n - 4, 4);
    std::memcpy(&w, b + n - 4, 4);
    return x == y && u == w;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool is_union_type(const TypeDesc& t) {
  return t.kind == Kind::Union || (t.kind == Kind::Optional && t.inner->kind == Kind::Union);
}

const UnionDesc& union_of(const TypeDesc& t) { return t.kind == Kind::Union ? *t.uni : *t.inner->uni; }

bool has_union_member(const RecordDesc& d) {
  for (const MemberDesc& m : d.members) {
    if (is_union_type(*m.type)) return true;
  }
  return false;
}

/// Bit set of the members already read from one object.
class Seen {
 public:
  explicit Seen(std::size_t n) {
    if (n > kInline * 64) {
      heap_.assign((n + 63) / 64, 0);
      w_ = heap_.data();
    }
  }
  bool test(std::size_t i) const { return (w_[i / 64] >> (i % 64)) & 1; }
  void set(std::size_t i) { w_[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  static constexpr std::size_t kInline = 4;
  std::uint64_t inline_[kInline] = {};
  std::vector<std::uint64_t> heap_;
  std::uint64_t* w_ = inline_;
};

/// Where the tag and content keys of the flattened unions of one object were met.
struct UnionSlots {
  static constexpr std::size_t kMaxUnions = 4;
  struct Occ {
    bool content;
    const char* begin;
    const char* end;
  };
  struct Slot {
    std::size_t member;
    std::size_t count;
    Occ occ[3];
  };
  Slot slots[kMaxUnions];
  std::size_t n = 0;

  void add(std::size_t member, bool content, const char* begin, const char* end) {
    Slot* s = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      if (slots[i].member == member) s = &slots[i];
    }
    if (!s) {
      if (n == kMaxUnions) return;  // beyond the supported count: the union stays absent
      s = &slots[n++];
      s->member = member;
      s->count = 0;
    }
    if (s->count < 3) s->occ[s->count] = {content, begin, end};
    ++s->count;
  }
};

/// Hands an arriving document to its reader in pieces that end just after a bracket, brace, comma or colon
/// outside strings, so that no token is cut: a value read whole from a piece is the value of the whole text.
/// Each piece is checked to be well-formed UTF-8 before it is read (it starts and ends at ASCII bytes).
class Arriving {
 public:
  Arriving(TextSource& src, const char* text, std::size_t expected) : src_(src), b_(text), expected_(expected) {}

  /// The new end of the readable text, or the old one when no more comes.
  const char* more() {
    while (!done_) {
      bool complete = false;
      std::size_t want = std::min(expected_, readable_ + kPiece);
      if (want <= arrived_) want = arrived_ + 1;  // all expected bytes came: wait for the end
      const std::size_t arrived = src_.wait(want, complete);
      if (arrived <= arrived_ && !complete) break;  // ended early
      const std::size_t end = complete ? arrived : cut(arrived);
      done_ = complete;
      if (end > readable_) {
        if (utf8_valid_prefix(b_ + readable_, end - readable_) != end - readable_) break;
        readable_ = end;
        return b_ + readable_;
      }
    }
    done_ = true;
    return b_ + readable_;
  }

 private:
  static constexpr std::size_t kPiece = 64 << 10;  // waited for at least, unless the text ends first

  static bool structural(char c) { return c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']'; }

  /// Follows the string state over [arrived_, arrived); returns the offset after the last structural byte
  /// outside strings, at least the old cut.
  std::size_t cut(std::size_t arrived) {
    const char* p = b_ + arrived_;
    const char* e = b_ + arrived;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
#endif
    while (p != e) {
#if defined(__SSE2__)
      if (!escaped_ && e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash)) == 0) {
          const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
          in_string_ ^= (std::popcount(quotes) & 1) != 0;
          p += 16;
          continue;
        }
      }
#endif
      const char c = *p++;
      if (escaped_) {
        escaped_ = false;
      } else if (c == '"') {
        in_string_ = !in_string_;
      } else if (c == '\\' && in_string_) {
        escaped_ = true;
      }
    }
    arrived_ = arrived;
    // Back from the end, with the state known there, to the last structural byte outside strings.
    bool inside = in_string_ || escaped_;
    for (std::size_t i = arrived; i > cut_; --i) {
      const char c = b_[i - 1];
      if (c == '"') {
        std::size_t slashes = 0;
        while (i - 1 > slashes && b_[i - 2 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) inside = !inside;
      } else if (!inside && structural(c)) {
        cut_ = i;
        break;
      }
    }
    return cut_;
  }

  TextSource& src_;
  const char* b_;
  std::size_t expected_;
  std::size_t arrived_ = 0;   // scanned so far
  std::size_t readable_ = 0;  // handed to the reader
  std::size_t cut_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;  // the next byte is escaped
  bool done_ = false;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : b_(text.data()), p_(text.data()), e_(text.data() + text.size()) {}

  /// A reader of one buffered value [from, to) of the document starting at `doc`: record arrays with extra
  /// elements fail with the buffered-sequence message, and a union's tag is read in its lenient form.
  Reader(const char* doc, const char* from, const char* to) : b_(doc), p_(from), e_(to), buffered_(true) {}

  /// A reader of text still arriving: `more` gives the pieces; `size_end` is where the whole text is to end.
  Reader(const char* doc, const char* size_end, Arriving* more)
      : b_(doc), p_(doc), e_(doc), size_end_(size_end), more_(more) {}
  ~Reader() {
    for (const ListScratch& s : lists_) {
      if (s.elements != nullptr) s.type->delete_value(s.elements);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool record(const RecordDesc& d, void* out);
  bool end() {
    if (peek_ws() >= 0) return fail_peek(Code::TrailingCharacters);
    return true;
  }

  JsonError error() const;

 private:
  // ---- errors ----
  std::size_t pos() const { return static_cast<std::size_t>(p_ - b_); }
  std::size_t peek_pos() const { return std::min(pos() + 1, static_cast<std::size_t>(e_ - b_)); }
  [[gnu::cold]] bool fail_at(std::size_t index, std::string msg) {
    msg_ = std::move(msg);
    err_index_ = index;
    return false;
  }
  [[gnu::cold]] bool fail(Code c) { return fail_at(pos(), std::string(code_text(c))); }
  [[gnu::cold]] bool fail_peek(Code c) { return fail_at(peek_pos(), std::string(code_text(c))); }
  /// A record-level error: reported after the following whitespace and `closer` when it comes next.
  [[gnu::cold]] bool fail_struct(std::string msg, char closer) {
    if (peek_ws() == closer) ++p_;
    return fail_at(pos(), std::move(msg));
  }
  [[gnu::cold]] bool fail_invalid_type(std::string_view found, Expect exp) {
    std::string m = "invalid type: ";
    m.append(found).append(", expected ").append(exp.head).append(exp.tail);
    return fail_at(pos(), std::move(m));
  }
  [[gnu::cold]] bool invalid_type_here(Expect exp);
  [[gnu::cold]] bool fail_field(std::string_view what, std::string_view name, char closer) {
    std::string m(what);
    m.append(" field `").append(name).append("`");
    return fail_struct(std::move(m), closer);
  }
  [[gnu::cold]] bool fail_length(std::size_t len, Expect exp, std::string_view suffix, char closer) {
    std::string m = "invalid length ";
    append_int(m, len);
    m.append(", expected ").append(exp.head).append(exp.tail).append(suffix);
    return fail_struct(std::move(m), closer);
  }

  // ---- lexing ----
  int peek_ws() {
    for (;;) {
      while (p_ != e_) {
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c > ' ') return c;  // the common case: no whitespace at all
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
        ++p_;
      }
      if (more_ == nullptr || !arrive()) return -1;
    }
  }
  /// Extends the readable text of an arriving document; false when no more comes.
  bool arrive();

  bool enter() {
    if (--depth_ == 0) return fail_peek(Code::RecursionLimit);
    return true;
  }
  void leave() { ++depth_; }
  bool ident(const char* rest);
  bool colon();
  bool number(bool positive, const char* start, Num& n, bool keep_big_int = false);
  bool fraction_and_exponent(const char* start, bool positive, bool nonzero, Num& n);
  bool string_into(std::string& out);
  bool string_value(std::string& s);
  bool string_ref(std::string_view& out);
  bool escape(std::string& out);
  bool hex4(std::uint32_t& v);
  bool ignore_string();
  bool ignore_number();
  bool skip_ignored();
  bool any(CanonicalText* out);
  int seq_next(bool& first);
  int map_next_key(bool& first, std::string_view& key);
  int map_next(bool& first);
  bool end_record_seq(std::size_t consumed);

  // ---- values ----
  bool value(const TypeDesc& t, void* v);
  bool member_value(const TypeDesc& t, void* v);
  bool literal_next(const char (&word)[5]) const {
    return e_ - p_ >= 4 && std::memcmp(p_, word, 4) == 0;
  }
  bool integer(Kind kind, void* v);
  bool list(const TypeDesc& t, void* v);
  std::size_t scratch_for(const TypeDesc& t);
  bool str_map(StrMap& m);
  bool record_object(const RecordDesc& d, void* out, bool flat);
  bool record_array(const RecordDesc& d, void* out);
  bool resolve_union(const MemberDesc& m, void* out, const UnionSlots::Slot& s, std::string& msg);
  bool union_value(const UnionDesc& u, void* v);
  int next_union_key(const UnionDesc& u, bool& first);
  bool union_kind(const UnionDesc& u, std::size_t& index);
  bool union_kind_lenient(const UnionDesc& u, std::size_t& index);
  bool variant_name(const UnionDesc& u, std::string_view name, std::size_t& index);

  const char* b_;
  const char* p_;
  const char* e_;
  const char* size_end_ = e_;  // where the whole text ends (arriving text: is to end)
  Arriving* more_ = nullptr;
  bool buffered_ = false;
  int depth_ = kDepthLimit;
  std::size_t err_index_ = 0;
  std::string msg_;
  std::string scratch_;  // a key or string with escapes, decoded
  std::string text_;     // a member's string with escapes or kept JSON text, before it gets storage of its size
  /// Storage kept for lists of one type: a list's elements are read into it, then moved to the list's own
  /// storage of exactly their number; `busy` while a list is being read into it.
  struct ListScratch {
    const TypeDesc* type;
    void* elements;
    bool busy;
  };
  std::vector<ListScratch> lists_;
  const RecordDesc* flat_desc_ = nullptr;  // the record has_union_member was last asked about
  bool flat_ = false;                      // and its answer
};

bool Reader::arrive() {
  const char* e = more_->more();
  if (e == e_) return false;
  e_ = e;
  return true;
}

JsonError Reader::error() const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < err_index_; ++i) {
    if (b_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string m = msg_;
  m += " at line ";
  append_int(m, line);
  m += " column ";
  append_int(m, err_index_ - line_start);
  return JsonError{std::move(m)};
}

// ==== Lexing ====

bool Reader::ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == e_) return fail(Code::EofValue);
    if (*p_++ != *rest) return fail(Code::ExpectedIdent);
  }
  return true;
}

bool Reader::colon() {
  int c = peek_ws();
  if (c == ':') {
    ++p_;
    return true;
  }
  return fail_peek(c < 0 ? Code::EofObject : Code::ExpectedColon);
}

/// Reads a number whose '-' (if any) has been consumed; `start` is where its text begins. With `keep_big_int`
/// an integer outside both 64-bit ranges is BigInt (its exact digits are the text read) instead of a double.
bool Reader::number(bool positive, const char* start, Num& n, bool keep_big_int) {
  if (p_ == e_) return fail(Code::EofValue);
  unsigned char c = static_cast<unsigned char>(*p_++);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sig = 0;
  bool big = false;
  if (c == '0') {
    if (p_ != e_ && is_digit(*p_)) return fail_peek(Code::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    sig = c - '0';
    while (p_ != e_ && is_digit(*p_)) {
      unsigned d = static_cast<unsigned char>(*p_) - '0';
      if (!big && (sig > kMax / 10 || (sig == kMax / 10 && d > kMax % 10))) big = true;
      if (!big) sig = sig * 10 + d;
      ++p_;
    }
  } else {
    return fail(Code::InvalidNumber);
  }
  bool more = p_ != e_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E');
  if (keep_big_int && !more && (big || (!positive && sig > (std::uint64_t{1} << 63)))) {
    n.kind = Num::BigInt;
    return true;
  }
  if (big || more) return fraction_and_exponent(start, positive, big || sig != 0, n);
  if (positive) {
    n.kind = Num::U64;
    n.u = sig;
  } else if (sig == 0 || sig > (std::uint64_t{1} << 63)) {
    n.kind = Num::F64;
    n.f = -static_cast<double>(sig);
  } else {
    n.kind = Num::I64;
    n.i = static_cast<std::int64_t>(0 - sig);
  }
  return true;
}

/// The rest of a floating-point number after its integer digits; the value is converted exactly.
bool Reader::fraction_and_exponent(const char* start, bool positive, bool nonzero, Num& n) {
  if (p_ != e_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    while (p_ != e_ && is_digit(*p_)) {
      if (*p_ != '0') nonzero = true;
      ++p_;
    }
    if (p_ == digits) return fail_peek(p_ == e_ ? Code::EofValue : Code::InvalidNumber);
  }
  n.kind = Num::F64;
  if (p_ != e_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool positive_exp = true;
    if (p_ != e_ && (*p_ == '+' || *p_ == '-')) positive_exp = *p_++ == '+';
    if (p_ == e_) return fail(Code::EofValue);
    unsigned char c = static_cast<unsigned char>(*p_++);
    if (!is_digit(c)) return fail(Code::InvalidNumber);
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int32_t exp = c - '0';
    while (p_ != e_ && is_digit(*p_)) {
      int d = *p_++ - '0';
      if (exp > kMax / 10 || (exp == kMax / 10 && d > kMax % 10)) {
        if (nonzero && positive_exp) return fail(Code::NumberOutOfRange);
        while (p_ != e_ && is_digit(*p_)) ++p_;
        n.f = positive ? 0.0 : -0.0;
        return true;
      }
      exp = exp * 10 + d;
    }
  }
  double v = 0;
  auto r = std::from_chars(start, p_, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large fails; too small is zero. The decimal exponent of the first significant digit decides.
    const char* q = positive ? start : start + 1;
    long long lead = 0;
    bool found = false;
    for (; q != p_ && is_digit(*q); ++q) {
      if (found) {
        ++lead;
      } else if (*q != '0') {
        found = true;
      }
    }
    if (!found && q != p_ && *q == '.') {
      for (++q, lead = -1; q != p_ && *q == '0'; ++q) --lead;
    }
    while (q != p_ && *q != 'e' && *q != 'E') ++q;
    long long exp = 0;
    if (q != p_) {
      ++q;
      bool neg = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q != p_; ++q) exp = std::min(exp * 10 + (*q - '0'), 1LL << 40);
      if (neg) exp = -exp;
    }
    if (lead + exp > 0) return fail(Code::NumberOutOfRange);
    v = 0;
  }
  n.f = positive ? std::fabs(v) : -std::fabs(v);
  return true;
}

bool Reader::hex4(std::uint32_t& v) {
  if (e_ - p_ < 4) {
    p_ = e_;
    return fail(Code::EofString);
  }
  v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(static_cast<unsigned char>(*p_++));
    if (h < 0) return fail(Code::InvalidEscape);
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

/// One escape after its backslash, decoded onto `out`.
bool Reader::escape(std::string& out) {
  if (p_ == e_) return fail(Code::EofString);
  switch (*p_++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail(Code::InvalidEscape);
  }
  std::uint32_t cp;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(Code::LoneLeadingSurrogate);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (char want : {'\\', 'u'}) {
      if (p_ == e_) return fail(Code::EofString);
      if (*p_++ != want) return fail(Code::UnexpectedEndOfHexEscape);
    }
    std::uint32_t low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(Code::LoneLeadingSurrogate);
    cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
  }
  append_utf8(out, cp);
  return true;
}

/// The rest of a string after its opening quote, decoded and appended to `out`.
bool Reader::string_into(std::string& out) {
  for (;;) {
    const char* run = p_;
    p_ = scan_plain(p_, e_);
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == e_) return fail(Code::EofString);
    char c = *p_++;
    if (c == '"') return true;
    if (c != '\\') return fail(Code::ControlChar);
    if (!escape(out)) return false;
  }
}

/// The rest of a string after its opening quote, decoded into `s` with storage of its length.
bool Reader::string_value(std::string& s) {
  const char* start = p_;
  p_ = scan_plain(p_, e_);
  if (p_ != e_ && *p_ == '"') {
    set_exact(s, start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  text_.assign(start, p_);
  if (!string_into(text_)) return false;
  set_exact(s, text_.data(), text_.size());
  return true;
}

/// The rest of a string after its opening quote: a view of the text itself when it has no escapes,
/// else of its decoded copy in scratch_ (valid until scratch_ is used again).
bool Reader::string_ref(std::string_view& out) {
  const char* start = p_;
  p_ = scan_plain(p_, e_);
  if (p_ != e_ && *p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }
  scratch_.assign(start, p_);
  if (!string_into(scratch_)) return false;
  out = scratch_;
  return true;
}

bool Reader::ignore_string() {
  for (;;) {
    p_ = scan_plain(p_, e_);
    if (p_ == e_) return fail(Code::EofString);
    char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c != '\\') return fail(Code::ControlChar);
    ++p_;
    if (p_ == e_) return fail(Code::EofString);
    switch (*p_++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        std::uint32_t v;
        if (!hex4(v)) return false;
        break;
      }
      default:
        return fail(Code::InvalidEscape);
    }
  }
}

/// A number of a skipped value: its syntax only.
bool Reader::ignore_number() {
  int c = p_ != e_ ? static_cast<unsigned char>(*p_++) : 0;
  if (c == '0') {
    if (p_ != e_ && is_digit(*p_)) return fail_peek(Code::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (p_ != e_ && is_digit(*p_)) ++p_;
  } else {
    return fail(Code::InvalidNumber);
  }
  if (p_ != e_ && *p_ == '.') {
    ++p_;
    const char* digits = p_;
    while (p_ != e_ && is_digit(*p_)) ++p_;
    if (p_ == digits) return fail_peek(Code::InvalidNumber);
  }
  if (p_ != e_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != e_ && (*p_ == '+' || *p_ == '-')) ++p_;
    c = p_ != e_ ? static_cast<unsigned char>(*p_++) : 0;
    if (!is_digit(c)) return fail(Code::InvalidNumber);
    while (p_ != e_ && is_digit(*p_)) ++p_;
  }
  return true;
}

/// Skips one well-formed value of any shape, building nothing; nesting counts against the depth limit.
bool Reader::skip_ignored() {
  unsigned char outer[kDepthLimit];  // the containers around the current one
  int n = 0;
  unsigned char enclosing = 0;  // the container the next value is in, when one is open
  for (;;) {
    int c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    unsigned char frame = 0;
    switch (c) {
      case 'n': ++p_; if (!ident("ull")) return false; break;
      case 't': ++p_; if (!ident("rue")) return false; break;
      case 'f': ++p_; if (!ident("alse")) return false; break;
      case '-': ++p_; if (!ignore_number()) return false; break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (!ignore_number()) return false;
        break;
      case '"': ++p_; if (!ignore_string()) return false; break;
      case '[': case '{':
        if (enclosing) outer[n++] = enclosing;
        enclosing = 0;
        if (!enter()) return false;
        ++p_;
        frame = static_cast<unsigned char>(c);
        break;
      default:
        return fail_peek(Code::ExpectedValue);
    }
    bool accept_comma;
    unsigned char cur;
    if (frame) {
      accept_comma = false;
      cur = frame;
    } else if (enclosing) {
      accept_comma = true;
      cur = enclosing;
      enclosing = 0;
    } else if (n > 0) {
      accept_comma = true;
      cur = outer[--n];
    } else {
      return true;
    }
    for (;;) {
      c = peek_ws();
      if (c == ',' && accept_comma) {
        ++p_;
        break;
      }
      if ((c == ']' && cur == '[') || (c == '}' && cur == '{')) {
        ++p_;
        leave();
        if (n == 0) return true;
        cur = outer[--n];
        accept_comma = true;
        continue;
      }
      if (c < 0) return fail_peek(cur == '[' ? Code::EofList : Code::EofObject);
      if (accept_comma) return fail_peek(cur == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd);
      break;
    }
    if (cur == '{') {
      c = peek_ws();
      if (c != '"') return fail_peek(c < 0 ? Code::EofObject : Code::KeyMustBeString);
      ++p_;
      if (!ignore_string()) return false;
      c = peek_ws();
      if (c != ':') return fail_peek(c < 0 ? Code::EofObject : Code::ExpectedColon);
      ++p_;
    }
    enclosing = cur;
  }
}

/// Reads one value of any shape; its canonical text goes to `out` unless that is null.
bool Reader::any(CanonicalText* out) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  switch (c) {
    case 'n':
      ++p_;
      if (!ident("ull")) return false;
      if (out) out->null();
      return true;
    case 't':
    case 'f':
      ++p_;
      if (!ident(c == 't' ? "rue" : "alse")) return false;
      if (out) out->boolean(c == 't');
      return true;
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      const char* start = p_;
      if (c == '-') ++p_;
      Num n;
      if (!number(c != '-', start, n, out != nullptr)) return false;
      if (out) {
        switch (n.kind) {
          case Num::U64: out->u64(n.u); break;
          case Num::I64: out->i64(n.i); break;
          case Num::F64: out->f64(n.f); break;
          case Num::BigInt: out->big_integer(std::string_view(start, static_cast<std::size_t>(p_ - start))); break;
        }
      }
      return true;
    }
    case '"': {
      ++p_;
      std::string_view s;
      if (!string_ref(s)) return false;
      if (out) out->string(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      ++p_;
      if (out) out->begin_array();
      bool first = true;
      for (;;) {
        int r = seq_next(first);
        if (r < 0) return false;
        if (r == 0) break;
        if (!any(out)) return false;
      }
      leave();
      ++p_;
      if (out) out->end_array();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      ++p_;
      if (out) out->begin_object();
      bool first = true;
      for (;;) {
        std::string_view key;
        int r = map_next_key(first, key);
        if (r < 0) return false;
        if (r == 0) break;
        if (out) out->key(key);
        if (!colon() || !any(out)) return false;
      }
      leave();
      ++p_;
      if (out) out->end_object();
      return true;
    }
    default:
      return fail_peek(Code::ExpectedValue);
  }
}

/// Before the next element of an array: 1 when one follows, 0 at the closing bracket (not consumed),
/// -1 on error.
int Reader::seq_next(bool& first) {
  int c = peek_ws();
  if (c == ']') return 0;
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c < 0) {
    return fail_peek(Code::EofList), -1;
  } else if (!first) {
    return fail_peek(Code::ExpectedListCommaOrEnd), -1;
  }
  first = false;
  if (c == ']') return fail_peek(Code::TrailingComma), -1;
  if (c < 0) return fail_peek(Code::EofValue), -1;
  return 1;
}

/// Before the next member of an object: 1 with its key read (the colon not yet), 0 at the closing brace
/// (not consumed), -1 on error.
int Reader::map_next_key(bool& first, std::string_view& key) {
  const int r = map_next(first);
  if (r <= 0) return r;
  return string_ref(key) ? 1 : -1;
}

/// As map_next_key, but with only the opening quote of the key read.
int Reader::map_next(bool& first) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    ++p_;
    c = peek_ws();
  } else if (c < 0) {
    return fail_peek(Code::EofObject), -1;
  } else if (!first) {
    return fail_peek(Code::ExpectedObjectCommaOrEnd), -1;
  }
  first = false;
  if (c == '"') {
    ++p_;
    return 1;
  }
  if (c == '}') return fail_peek(Code::TrailingComma), -1;
  if (c < 0) return fail_peek(Code::EofValue), -1;
  return fail_peek(Code::KeyMustBeString), -1;
}

/// After the last member of a record in array form.
bool Reader::end_record_seq(std::size_t consumed) {
  int c = peek_ws();
  if (c == ']') {
    ++p_;
    return true;
  }
  if (buffered_) {
    std::size_t total = consumed;
    bool first = false;
    for (;;) {
      int r = seq_next(first);
      if (r < 0) return false;
      if (r == 0) break;
      if (!skip_ignored()) return false;
      ++total;
    }
    std::string m = "invalid length ";
    append_int(m, total);
    m += ", expected ";
    append_int(m, consumed);
    m += consumed == 1 ? " element in sequence" : " elements in sequence";
    return fail_at(pos(), std::move(m));
  }
  if (c == ',') {
    ++p_;
    return fail_peek(peek_ws() == ']' ? Code::TrailingComma : Code::TrailingCharacters);
  }
  return fail_peek(c < 0 ? Code::EofList : Code::TrailingCharacters);
}

/// The error for a value of the wrong type starting at the next byte; a malformed value reports its own.
bool Reader::invalid_type_here(Expect exp) {
  int c = p_ != e_ ? static_cast<unsigned char>(*p_) : 0;
  switch (c) {
    case 'n':
      ++p_;
      return ident("ull") && fail_invalid_type("null", exp);
    case 't':
      ++p_;
      return ident("rue") && fail_invalid_type("boolean `true`", exp);
    case 'f':
      ++p_;
      return ident("alse") && fail_invalid_type("boolean `false`", exp);
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      const char* start = p_;
      if (c == '-') ++p_;
      Num n;
      if (!number(c != '-', start, n)) return false;
      std::string found;
      append_found(found, n);
      return fail_invalid_type(found, exp);
    }
    case '"': {
      ++p_;
      std::string_view s;
      if (!string_ref(s)) return false;
      std::string found = "string ";
      detail::append_debug_string(found, s);
      return fail_invalid_type(found, exp);
    }
    case '[':
      return fail_invalid_type("sequence", exp);
    case '{':
      return fail_invalid_type("map", exp);
    default:
      return fail_peek(Code::ExpectedValue);
  }
}

// ==== Values ====

bool Reader::integer(Kind kind, void* v) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  Expect exp{kind == Kind::I32 ? "i32" : "i64"};
  if (c != '-' && !is_digit(c)) return invalid_type_here(exp);
  const char* start = p_;
  if (c == '-') ++p_;
  Num n;
  if (!number(c != '-', start, n)) return false;
  std::int64_t lo = kind == Kind::I32 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int64_t>::min();
  std::int64_t hi = kind == Kind::I32 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int64_t>::max();
  std::int64_t x;
  if (n.kind == Num::F64) {
    std::string found;
    append_found(found, n);
    return fail_invalid_type(found, exp);
  }
  if (n.kind == Num::U64 ? n.u > static_cast<std::uint64_t>(hi) : n.i < lo) {
    std::string m = "invalid value: ";
    append_found(m, n);
    m.append(", expected ").append(exp.head);
    return fail_at(pos(), std::move(m));
  }
  x = n.kind == Num::U64 ? static_cast<std::int64_t>(n.u) : n.i;
  if (kind == Kind::I32) {
    *static_cast<std::int32_t*>(v) = static_cast<std::int32_t>(x);
  } else {
    *static_cast<std::int64_t*>(v) = x;
  }
  return true;
}

/// The scratch entry for a list of type `t` now starting, marked busy and empty.
std::size_t Reader::scratch_for(const TypeDesc& t) {
  std::size_t k = 0;
  while (k < lists_.size() && (lists_[k].type != &t || lists_[k].busy)) ++k;
  if (k == lists_.size()) {
    lists_.reserve(k + 1);  // so that the push cannot throw once the storage is made
    lists_.push_back({&t, t.new_value(), false});
  }
  lists_[k].busy = true;
  t.ops.clear(lists_[k].elements);  // what a failed read left
  return k;
}

bool Reader::list(const TypeDesc& t, void* v) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (c != '[') return invalid_type_here({"a sequence"});
  if (!enter()) return false;
  ++p_;
  // A list of the top record, typically a page of items, is read in place with its length guessed: moving a page
  // costs more than the room a guess leaves (at most a quarter more than its elements is kept). Any other list is
  // read into a scratch, then moved.
  const bool top = depth_ == kDepthLimit - 2;
  bool first = true;
  std::size_t count = 0;
  const char* elements = nullptr;  // where the first element starts
  std::size_t k = kNone;           // the scratch read into
  void* into = v;
  for (;;) {
    int r = seq_next(first);
    if (r < 0) return false;
    if (r == 0) break;
    if (count == 0) {
      elements = p_;
      if (!top) {
        k = scratch_for(t);
        into = lists_[k].elements;
      }
    } else if (count == 8 && top) {
      // Its length guessed from the text the first eight took, as if the rest of the document were this list,
      // with an eighth more.
      const auto used = static_cast<std::size_t>(p_ - elements);
      const auto left = size_end_ > p_ ? static_cast<std::size_t>(size_end_ - p_) : std::size_t{0};
      const std::size_t guess = used == 0 ? 0 : left / (used / 8 + 1) + left / (used / 8 + 1) / 8;
      if (guess > 8) t.ops.reserve(into, 8 + std::min(guess, kMaxListGuess));
    }
    ++count;
    if (!value(*t.inner, t.ops.push(into))) return false;
  }
  leave();
  ++p_;
  if (k != kNone) {
    t.ops.take(v, into);
    lists_[k].busy = false;
  } else if (count > 8) {
    t.ops.fit(v, count / 4);  // the room a guess left stays unless it is far off
  } else if (count != 0) {
    t.ops.fit(v, 0);
  }
  return true;
}

bool Reader::str_map(StrMap& m) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (c != '{') return invalid_type_here({"a map"});
  if (!enter()) return false;
  ++p_;
  bool first = true;
  for (;;) {
    std::string_view key;
    int r = map_next_key(first, key);
    if (r < 0) return false;
    if (r == 0) break;
    auto& entry = m.emplace_back(std::string(key), std::string());
    if (!colon()) return false;
    c = peek_ws();
    if (c < 0) return fail_peek(Code::EofValue);
    if (c != '"') return invalid_type_here({"a string"});
    ++p_;
    if (!string_value(entry.second)) return false;
  }
  leave();
  ++p_;
  // A repeated key keeps its first place and its last value.
  if (m.size() > 1) {
    std::vector<std::size_t> order(m.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return m[a].first < m[b].first; });
    std::vector<bool> drop(m.size(), false);
    bool any_drop = false;
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
      std::size_t first_of_run = order[k];
      std::size_t j = k;
      while (j + 1 < order.size() && m[order[j + 1]].first == m[first_of_run].first) ++j;
      if (j != k) {
        m[first_of_run].second = std::move(m[order[j]].second);
        for (std::size_t x = k + 1; x <= j; ++x) drop[order[x]] = true;
        any_drop = true;
      }
      k = j;
    }
    if (any_drop) {
      std::size_t w = 0;
      for (std::size_t i = 0; i < m.size(); ++i) {
        if (drop[i]) continue;
        if (w != i) m[w] = std::move(m[i]);
        ++w;
      }
      m.resize(w);
    }
  }
  if (m.capacity() != m.size()) m.shrink_to_fit();
  return true;
}

bool Reader::value(const TypeDesc& t, void* v) {
  switch (t.kind) {
    case Kind::Str: {
      int c = peek_ws();
      if (c < 0) return fail_peek(Code::EofValue);
      if (c != '"') return invalid_type_here({"a string"});
      ++p_;
      return string_value(*static_cast<std::string*>(v));
    }
    case Kind::I32:
    case Kind::I64:
      return integer(t.kind, v);
    case Kind::Bool: {
      int c = peek_ws();
      if (c < 0) return fail_peek(Code::EofValue);
      if (c != 't' && c != 'f') return invalid_type_here({"a boolean"});
      ++p_;
      if (!ident(c == 't' ? "rue" : "alse")) return false;
      *static_cast<bool*>(v) = c == 't';
      return true;
    }
    case Kind::List:
      return list(t, v);
    case Kind::Optional: {
      if (peek_ws() == 'n') {
        ++p_;
        if (!ident("ull")) return false;
        t.ops.reset(v);
        return true;
      }
      return value(*t.inner, t.ops.emplace(v));
    }
    case Kind::Record:
      return record(*t.record, v);
    case Kind::StrMap:
      return str_map(*static_cast<StrMap*>(v));
    case Kind::Word: {
      int c = peek_ws();
      if (c < 0) return fail_peek(Code::EofValue);
      if (c != '"') return invalid_type_here({"a string"});
      ++p_;
      std::string_view s;
      if (!string_ref(s)) return false;
      std::size_t i = find_word(t.words->words, s);
      if (i == kNone) return fail_at(pos(), unknown_variant(s, t.words->words));
      t.word_set(v, i);
      return true;
    }
    case Kind::JsonText: {
      text_.clear();
      CanonicalText out(text_);
      if (!any(&out)) return false;
      std::string& text = static_cast<JsonText*>(v)->text;
      set_exact(text, text_.data(), text_.size());
      return true;
    }
    case Kind::Union:
      return union_value(*t.uni, v);
  }
  return false;
}

/// value(), with the commonest member values (a string, null, a boolean) read here when they start right away.
inline bool Reader::member_value(const TypeDesc& t, void* v) {
  if (p_ != e_) {
    const char c = *p_;
    if (c == '"') {
      std::string* s = nullptr;
      if (t.kind == Kind::Str) {
        s = static_cast<std::string*>(v);
      } else if (t.kind == Kind::Optional && t.inner->kind == Kind::Str) {
        s = static_cast<std::string*>(t.ops.emplace(v));
      }
      if (s != nullptr) {
        ++p_;
        return string_value(*s);
      }
    } else if (c == 'n' && t.kind == Kind::Optional && literal_next("null")) {
      p_ += 4;
      t.ops.reset(v);
      return true;
    } else if (t.kind == Kind::Bool) {
      if (c == 't' && literal_next("true")) {
        p_ += 4;
        *static_cast<bool*>(v) = true;
        return true;
      }
      if (c == 'f' && e_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
        p_ += 5;
        *static_cast<bool*>(v) = false;
        return true;
      }
    }
  }
  return value(t, v);
}

bool Reader::record(const RecordDesc& d, void* out) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (flat_desc_ != &d) {  // records of one list come one after another
    flat_ = has_union_member(d);
    flat_desc_ = &d;
  }
  const bool flat = flat_;
  if (c == '{') {
    if (!enter()) return false;
    ++p_;
    return record_object(d, out, flat);
  }
  if (c == '[' && !flat) {
    if (!enter()) return false;
    ++p_;
    return record_array(d, out);
  }
  return invalid_type_here({"struct ", d.name});
}

bool Reader::record_object(const RecordDesc& d, void* out, bool flat) {
  const std::size_t n = d.members.size();
  Seen seen(n);
  std::size_t seen_count = 0;
  UnionSlots unions;
  std::size_t hint = 0;
  bool first = true;
  for (;;) {
    int r = map_next(first);
    if (r < 0) return false;
    if (r == 0) break;
    // Keys mostly come in member order: the text is first compared with the key after the previous match,
    // in place (a wire name holds no '"' or '\\', so equal bytes and a closing quote are that very key).
    std::size_t found = kNone;
    if (hint < n) {
      const MemberDesc& m = d.members[hint];
      const std::size_t len = m.wire.size();
      if (static_cast<std::size_t>(e_ - p_) > len && p_[len] == '"' && same_bytes(m.wire.data(), p_, len) &&
          !(flat && is_union_type(*m.type))) {
        found = hint;
        p_ += len + 1;
      }
    }
    std::string_view key;
    if (found == kNone && !string_ref(key)) return false;
    for (std::size_t k = 0; k < n && found == kNone; ++k) {
      std::size_t i = hint + k < n ? hint + k : hint + k - n;
      const MemberDesc& m = d.members[i];
      if (m.wire.size() == key.size() && same_bytes(m.wire.data(), key.data(), key.size()) &&
          !(flat && is_union_type(*m.type))) {
        found = i;
        break;
      }
    }
    if (found != kNone) {
      const MemberDesc& m = d.members[found];
      if (seen.test(found)) return fail_field("duplicate", m.wire, '}');
      seen.set(found);
      ++seen_count;
      hint = found + 1;
      if (!colon() || !member_value(*m.type, m.get(out))) return false;
      continue;
    }
    if (flat) {
      std::size_t member = kNone;
      bool content = false;
      for (std::size_t i = 0; i < n && member == kNone; ++i) {
        if (!is_union_type(*d.members[i].type)) continue;
        const UnionDesc& u = union_of(*d.members[i].type);
        if (key == u.tag_key || key == u.content_key) {
          member = i;
          content = key == u.content_key && key != u.tag_key;
        }
      }
      if (!colon()) return false;
      peek_ws();
      const char* begin = p_;
      if (!any(nullptr)) return false;
      if (member != kNone) unions.add(member, content, begin, p_);
      continue;
    }
    if (!colon() || !skip_ignored()) return false;
  }
  for (std::size_t i = 0; i < n && seen_count != n; ++i) {
    const MemberDesc& m = d.members[i];
    if (!seen.test(i) && m.presence == Presence::Required && !(flat && is_union_type(*m.type))) {
      return fail_field("missing", m.wire, '}');
    }
  }
  if (flat) {
    for (std::size_t i = 0; i < n; ++i) {
      const MemberDesc& m = d.members[i];
      if (!is_union_type(*m.type)) continue;
      const UnionSlots::Slot* slot = nullptr;
      for (std::size_t k = 0; k < unions.n; ++k) {
        if (unions.slots[k].member == i) slot = &unions.slots[k];
      }
      UnionSlots::Slot none{i, 0, {}};
      std::string msg;
      if (resolve_union(m, out, slot ? *slot : none, msg)) continue;
      if (m.type->kind == Kind::Optional) {
        m.type->ops.reset(m.get(out));
        continue;
      }
      return fail_struct(std::move(msg), '}');
    }
  }
  leave();
  ++p_;
  return true;
}

bool Reader::record_array(const RecordDesc& d, void* out) {
  const std::size_t n = d.members.size();
  bool first = true;
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    const MemberDesc& m = d.members[i];
    if (!ended) {
      int r = seq_next(first);
      if (r < 0) return false;
      ended = r == 0;
    }
    if (ended) {
      if (m.presence == Presence::Defaulted) continue;
      std::string suffix = " with ";
      append_int(suffix, n);
      suffix += n == 1 ? " element" : " elements";
      return fail_length(i, {"struct ", d.name}, suffix, ']');
    }
    if (!value(*m.type, m.get(out))) return false;
  }
  leave();
  return end_record_seq(n);
}

/// Reads the union of member `m` from the tag and content values met in its carrier's object.
bool Reader::resolve_union(const MemberDesc& m, void* out, const UnionSlots::Slot& s, std::string& msg) {
  const UnionDesc& u = union_of(*m.type);
  auto missing = [&](std::string_view key) { msg.append("missing field `").append(key).append("`"); return false; };
  auto duplicate = [&](std::string_view key) { msg.append("duplicate field `").append(key).append("`"); return false; };
  if (s.count == 0) return missing(u.tag_key);
  // The state machine of a union object over the tag and content values in the order met.
  const bool tag_first = !s.occ[0].content;
  if (!tag_first) {
    if (s.count < 2) return missing(u.tag_key);
    if (s.occ[1].content) return duplicate(u.content_key);
  }
  const UnionSlots::Occ& tag = s.occ[tag_first ? 0 : 1];
  std::size_t index;
  Reader kind(b_, tag.begin, tag.end);
  if (!kind.union_kind_lenient(u, index)) return msg = std::move(kind.msg_), false;
  if (tag_first) {
    if (s.count < 2) return missing(u.content_key);
    if (!s.occ[1].content) return duplicate(u.tag_key);
  }
  const UnionSlots::Occ& content = s.occ[tag_first ? 1 : 0];
  void* target = m.get(out);
  if (m.type->kind == Kind::Optional) target = m.type->ops.emplace(target);
  void* rec = u.emplace(target, index);
  Reader body(b_, content.begin, content.end);
  if (!body.record(*u.variants[index].record, rec)) return msg = std::move(body.msg_), false;
  if (s.count > 2) return duplicate(s.occ[2].content ? u.content_key : u.tag_key);
  return true;
}

/// Before the next tag or content key of a union object, skipping other members: 1 tag, 2 content,
/// 0 at the closing brace, -1 on error.
int Reader::next_union_key(const UnionDesc& u, bool& first) {
  for (;;) {
    std::string_view key;
    int r = map_next_key(first, key);
    if (r <= 0) return r;
    if (key == u.tag_key) return 1;
    if (key == u.content_key) return 2;
    if (!colon() || !skip_ignored()) return -1;
  }
}

bool Reader::variant_name(const UnionDesc& u, std::string_view name, std::size_t& index) {
  for (std::size_t i = 0; i < u.variants.size(); ++i) {
    if (u.variants[i].tag == name) {
      index = i;
      return true;
    }
  }
  std::vector<std::string_view> tags;
  for (const UnionVariant& v : u.variants) tags.push_back(v.tag);
  std::string m = unknown_variant(name, tags);
  return fail_at(pos(), std::move(m));
}

/// A tag value: the variant's name as a string, or an object of that one name holding null.
bool Reader::union_kind(const UnionDesc& u, std::size_t& index) {
  if (buffered_) return union_kind_lenient(u, index);
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  std::string_view name;
  if (c == '"') {
    ++p_;
    return string_ref(name) && variant_name(u, name, index);
  }
  if (c != '{') return fail_peek(Code::ExpectedValue);
  if (!enter()) return false;
  ++p_;
  c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (c != '"') return invalid_type_here({"variant identifier"});
  ++p_;
  if (!string_ref(name) || !variant_name(u, name, index) || !colon()) return false;
  c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (c != 'n') return invalid_type_here({"unit"});
  ++p_;
  if (!ident("ull")) return false;
  leave();
  c = peek_ws();
  if (c == '}') {
    ++p_;
    return true;
  }
  return fail(c < 0 ? Code::EofObject : Code::ExpectedValue);
}

/// A buffered tag value: a name as a string, or an object of one name holding null or an empty object.
bool Reader::union_kind_lenient(const UnionDesc& u, std::size_t& index) {
  int c = peek_ws();
  std::string_view name;
  if (c == '"') {
    ++p_;
    return string_ref(name) && variant_name(u, name, index);
  }
  if (c != '{') return invalid_type_here({"string or map"});
  ++p_;
  bool first = true;
  std::size_t entries = 0;
  std::string key;
  bool unit = false;
  std::string found;  // the first value when it is no unit
  for (;;) {
    std::string_view k;
    int r = map_next_key(first, k);
    if (r < 0) return false;
    if (r == 0) break;
    if (!colon()) return false;
    c = peek_ws();
    if (entries++ == 0) {
      key.assign(k);
      const char* at = p_;
      if (c == 'n') {
        unit = true;
      } else if (c == '{') {
        ++p_;
        unit = peek_ws() == '}';
        p_ = at;
      }
      if (!unit) {
        if (!invalid_type_here({"unit"})) found = std::move(msg_);
        p_ = at;
      }
    }
    if (!any(nullptr)) return false;
  }
  ++p_;
  if (entries != 1) return fail_at(pos(), "invalid value: map, expected map with a single key");
  if (!variant_name(u, key, index)) return false;
  if (!unit) return fail_at(pos(), std::move(found));
  return true;
}

bool Reader::union_value(const UnionDesc& u, void* v) {
  int c = peek_ws();
  if (c < 0) return fail_peek(Code::EofValue);
  if (c == '[') {
    if (!enter()) return false;
    ++p_;
    bool first = true;
    int r = seq_next(first);
    if (r < 0) return false;
    if (r == 0) return fail_length(0, {"adjacently tagged enum ", u.name}, "", ']');
    c = peek_ws();
    if (c != '"') return invalid_type_here({"variant identifier"});
    ++p_;
    std::string_view name;
    std::size_t index;
    if (!string_ref(name) || !variant_name(u, name, index)) return false;
    r = seq_next(first);
    if (r < 0) return false;
    if (r == 0) return fail_length(1, {"adjacently tagged enum ", u.name}, "", ']');
    if (!record(*u.variants[index].record, u.emplace(v, index))) return false;
    leave();
    return end_record_seq(2);
  }
  if (c != '{') return invalid_type_here({"adjacently tagged enum ", u.name});
  if (!enter()) return false;
  ++p_;
  bool first = true;
  int r = next_union_key(u, first);
  if (r < 0) return false;
  if (r == 0) return fail_field("missing", u.tag_key, '}');
  std::size_t index;
  if (r == 1) {
    if (!colon() || !union_kind(u, index)) return false;
    r = next_union_key(u, first);
    if (r < 0) return false;
    if (r == 0) return fail_field("missing", u.content_key, '}');
    if (r == 1) return fail_field("duplicate", u.tag_key, '}');
    if (!colon() || !record(*u.variants[index].record, u.emplace(v, index))) return false;
  } else {
    if (!colon()) return false;
    peek_ws();
    const char* begin = p_;
    if (!any(nullptr)) return false;
    const char* end = p_;
    r = next_union_key(u, first);
    if (r < 0) return false;
    if (r == 0) return fail_field("missing", u.tag_key, '}');
    if (r == 2) return fail_field("duplicate", u.content_key, '}');
    if (!colon() || !union_kind(u, index)) return false;
    Reader body(b_, begin, end);
    if (!body.record(*u.variants[index].record, u.emplace(v, index))) return fail_struct(std::move(body.msg_), '}');
  }
  r = next_union_key(u, first);
  if (r < 0) return false;
  if (r == 1) return fail_field("duplicate", u.tag_key, '}');
  if (r == 2) return fail_field("duplicate", u.content_key, '}');
  leave();
  ++p_;
  return true;
}

}  // namespace

Expected<Unit, JsonError> read_record(const RecordDesc& desc, std::string_view text, void* out) {
  Reader r(text);
  if (r.record(desc, out) && r.end()) return Unit{};
  return unexpected(r.error());
}

bool read_arriving_record(const RecordDesc& desc, const char* text, std::size_t expected, TextSource& src,
                          void* out) {
  Arriving more(src, text, expected);
  Reader r(text, text + expected, &more);
  return r.record(desc, out) && r.end();
}

Expected<std::size_t, JsonError> read_word(const WordsDesc& words, std::string_view text) {
  std::size_t i = find_word(words.words, text);
  if (i != kNone) return i;
  return unexpected(JsonError{unknown_variant(text, words.words)});
}

}  // namespace trv::json
