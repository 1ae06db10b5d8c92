// src/core/url/url.cc — the basic URL parser (one pass, writing the serialisation directly) and Url accessors.
#include "core/url/url.h"

#include "core/utf8.h"

#include <cstdint>
#include <limits>

#include "core/url/encode.h"
#include "core/url/host.h"

namespace trv::url {

using detail::append_encoded;
using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

// Each case returns a string literal, so the returned view never dangles; the final empty return
// is reached only for a value outside the listed enumerators.
std::string_view message(ParseError e) noexcept {
  switch (e) {
    case ParseError::EmptyHost: return "empty host";
    case ParseError::IdnaError: return "invalid international domain name";
    case ParseError::InvalidPort: return "invalid port number";
    case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
    case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter: return "invalid domain character";
    case ParseError::RelativeUrlWithoutBase: return "relative URL without a base";
    case ParseError::RelativeUrlWithCannotBeABaseBase: return "relative URL with a cannot-be-a-base base";
    case ParseError::SetHostOnCannotBeABaseUrl: return "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set";
    case ParseError::Overflow: return "URLs more than 4 GB are not supported";
  }
  return "";
}

namespace {

// NotSpecial covers every scheme other than the six named ones, and special() is simply a
// comparison against it.
enum class SchemeType : std::uint8_t { NotSpecial, File, Ftp, Http, Https, Ws, Wss };

// The comparison is exact and byte-wise, so callers pass an already lower-cased scheme: run()
// passes the lowered copy in out_, and no_scheme() passes the base's scheme.
SchemeType classify(std::string_view s) noexcept {
  if (s == "http") return SchemeType::Http;
  if (s == "https") return SchemeType::Https;
  if (s == "file") return SchemeType::File;
  if (s == "ws") return SchemeType::Ws;
  if (s == "wss") return SchemeType::Wss;
  if (s == "ftp") return SchemeType::Ftp;
  return SchemeType::NotSpecial;
}

// The -1 returned for file and non-special schemes never equals a parsed port (0..65535), so
// host_state keeps any explicit port for those schemes.
int default_port(SchemeType t) noexcept {
  switch (t) {
    case SchemeType::Http: case SchemeType::Ws: return 80;
    case SchemeType::Https: case SchemeType::Wss: return 443;
    case SchemeType::Ftp: return 21;
    default: return -1;
  }
}

// Two code points: an ASCII letter then ':' or '|' (normalized: ':' only).
bool is_drive_letter(std::string_view s, bool normalized) noexcept {
  // For example, "C|" counts only when not normalized; path_then_rest rewrites that '|' to ':' for
  // the first segment of a file path.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool is_single_dot(std::string_view s) noexcept {
  // Matches "." or "%2e"/"%2E"; callers test the segment text after percent-encoding has been
  // applied.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E'));
}

bool is_double_dot(std::string_view s) noexcept {
  // dot_at consumes one dot form at i, advancing i by 1 for "." or 3 for "%2e", and leaves i
  // unchanged on no match.
  auto dot_at = [&s](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      i += 1;
      return true;
    }
    if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] == 'e' || s[i + 2] == 'E')) {
      i += 3;
      return true;
    }
    return false;
  };
  std::size_t i = 0;
  // The size bounds run from 2 for ".." to 6 for "%2e%2e". Both dot forms must consume the whole
  // string, so ".%2E" passes, while "..." fails because i stops at 2 of 3.
  return s.size() >= 2 && s.size() <= 6 && dot_at(i) && dot_at(i) && i == s.size();
}

// Digits are collected least-significant first and then emitted in reverse, so 8080 fills buf with
// "0808" and appends "8080". Eight slots cover any value below 100,000,000, and callers pass ports
// of at most 65535.
void append_decimal(std::string& out, unsigned v) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

// Length of a well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_len(std::string_view s, std::size_t i, std::size_t& bad) noexcept {
  // When the result is 0, bad receives the byte count to skip as one ill-formed subpart.
  return utf8_sequence(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, bad);
}

// Removes tab and newline and replaces each ill-formed UTF-8 subpart with U+FFFD.
std::string clean_input(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Tab, LF and CR are dropped wherever they occur, so "ht\ntp:" reads as "http:".
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c < 0x80) {
      r.push_back(static_cast<char>(c));
      ++i;
    } else if (std::size_t bad = 0, len = utf8_len(s, i, bad); len != 0) {
      r.append(s.substr(i, len));
      i += len;
    } else {
      // Maximal subpart: the lead byte plus the continuation bytes that were still acceptable.
      r.append("\xEF\xBF\xBD");
      // For example, a lone lead byte 0xC3 at the end of the input gives bad = 1, so one
      // replacement character stands for that single byte.
      i += bad;
    }
  }
  return r;
}

}  // namespace

// ==== Parser

class Parser {
 public:
  // The parser keeps only a view of the input, which must stay alive until run() returns. base may
  // be null.
  Parser(std::string_view in, const Url* base) : in_(in), n_(in.size()), base_(base) {}

  Expected<Url, ParseError> run() {
    // This is only a capacity hint; percent-encoding can still grow the output beyond it.
    out_.reserve(n_ + (base_ != nullptr ? base_->s_.size() : 0) + 2);
    if (n_ > 0 && is_ascii_alpha(in_[0])) {
      std::size_t j = 1;
      while (j < n_ && (detail::is_ascii_alpha(in_[j]) || is_ascii_digit(in_[j]) || in_[j] == '+' || in_[j] == '-' ||
                        in_[j] == '.')) {
        ++j;
      }
      if (j < n_ && in_[j] == ':') {
        for (std::size_t k = 0; k < j; ++k) out_.push_back(ascii_lower(in_[k]));
        out_.push_back(':');
        scheme_end_ = j;
        p_ = j + 1;
        type_ = classify(std::string_view(out_).substr(0, j));
        return after_scheme();
      }
    }
    return no_scheme();
  }

 private:
  using Result = Expected<Url, ParseError>;

  // Past the end this returns '\0', so lookaheads such as at(p_ + 1) stay in range.
  char at(std::size_t i) const noexcept { return i < n_ ? in_[i] : '\0'; }
  bool special() const noexcept { return type_ != SchemeType::NotSpecial; }
  // A backslash acts as a separator only when the scheme is special.
  bool is_slash(char c) const noexcept { return c == '/' || (c == '\\' && special()); }
  Result fail(ParseError e) { return unexpected(e); }

  // All three authority offsets collapse to the current end, so the username and password slices
  // come out empty and has_authority() is false.
  void no_authority() {
    username_end_ = host_start_ = host_end_ = out_.size();
    host_kind_ = HostKind::None;
  }

  Result after_scheme() {
    if (type_ == SchemeType::File) return file_state();
    if (special()) {
      bool two_slashes = at(p_) == '/' && at(p_ + 1) == '/';
      if (base_ != nullptr && !two_slashes && base_->scheme() == std::string_view(out_).substr(0, scheme_end_)) {
        return relative_state();
      }
      while (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
      out_.append("//");
      return authority();
    }
    // For a non-special scheme, "//" starts an authority, a single "/" starts a hierarchical path
    // without a host, and anything else becomes an opaque path such as "mailto:x".
    if (at(p_) == '/') {
      if (at(p_ + 1) == '/') {
        p_ += 2;
        out_.append("//");
        return authority();
      }
      ++p_;
      no_authority();
      path_start_ = out_.size();
      return path_then_rest();
    }
    no_authority();
    return opaque_path();
  }

  Result no_scheme() {
    p_ = 0;
    if (base_ == nullptr) return fail(ParseError::RelativeUrlWithoutBase);
    const Url& b = *base_;
    // A base with an opaque path accepts only fragment-only input. "#f" against "mailto:x?q" keeps
    // "mailto:x?q" and appends "#f".
    if (b.opaque_path_) {
      if (at(0) != '#') return fail(ParseError::RelativeUrlWithCannotBeABaseBase);
      std::size_t end = b.has_fragment_ ? b.fragment_start_ : b.s_.size();
      out_.assign(b.s_, 0, end);
      copy_base_offsets();
      path_start_ = b.path_start_;
      opaque_ = true;
      if (b.has_query_) {
        has_query_ = true;
        query_start_ = b.query_start_;
      }
      // This skips the '#' so that fragment_state encodes only the text after it.
      ++p_;
      return fragment_state();
    }
    // The base's "scheme:" is copied here; relative_state or file_state then fills in the rest
    // from the base.
    out_.assign(b.s_, 0, b.scheme_end_ + 1);
    scheme_end_ = b.scheme_end_;
    type_ = classify(b.scheme());
    if (type_ == SchemeType::File) return file_state();
    return relative_state();
  }

  // These offsets carry over unchanged because the callers copy out_ from index 0 of the base's
  // serialisation, at least through the host.
  void copy_base_offsets() {
    const Url& b = *base_;
    scheme_end_ = b.scheme_end_;
    username_end_ = b.username_end_;
    host_start_ = b.host_start_;
    host_end_ = b.host_end_;
    host_kind_ = b.host_kind_;
    has_port_ = b.has_port_;
    port_ = b.port_;
  }

  // Copies the base's scheme, credentials, host and port; the path starts right after.
  void copy_base_authority() {
    const Url& b = *base_;
    // A base without a host contributes only "scheme:"; otherwise everything before its path is
    // kept, including credentials and port.
    std::size_t end = b.host_kind_ == HostKind::None ? b.scheme_end_ + 1 : b.path_start_;
    out_.assign(b.s_, 0, end);
    copy_base_offsets();
    path_start_ = out_.size();
  }

  void copy_base_query() {
    const Url& b = *base_;
    if (!b.has_query_) return;
    has_query_ = true;
    query_start_ = out_.size();
    // The copied range begins at the base's '?', and query_start_ is the position where that '?'
    // lands in out_.
    out_.append(b.s_, b.query_start_, b.query_end() - b.query_start_);
  }

  Result relative_state() {
    char c = at(p_);
    if (is_slash(c)) {
      ++p_;
      return relative_slash_state();
    }
    copy_base_authority();
    out_.append(base_->path());
    if (p_ >= n_) {
      copy_base_query();
      return finish();
    }
    if (c == '?') return rest();
    if (c == '#') {
      copy_base_query();
      return rest();
    }
    // For input "c", this drops "/d" and leaves "/b"; path_then_rest then appends "/c".
    shorten_path();
    return path_then_rest();
  }

  Result relative_slash_state() {
    char c = at(p_);
    // After one slash, a second slash or backslash in a special scheme starts a new authority.
    if (special() && (c == '/' || c == '\\')) {
      while (p_ < n_ && (in_[p_] == '/' || in_[p_] == '\\')) ++p_;
      out_.append("//");
      return authority();
    }
    if (c == '/') {
      ++p_;
      out_.append("//");
      return authority();
    }
    // Here the input is an absolute path: the base authority is kept and path_then_rest writes the
    // leading '/' that was already consumed.
    copy_base_authority();
    return path_then_rest();
  }

  Result authority() {
    std::size_t auth_start = out_.size();
    std::size_t end = p_;
    while (end < n_ && !is_slash(in_[end]) && in_[end] != '?' && in_[end] != '#') ++end;
    std::size_t at_sign = std::string_view::npos;
    // Scanning backward finds the last '@', so "a@b@c" splits into userinfo "a@b" and host "c".
    for (std::size_t i = end; i > p_; --i) {
      if (in_[i - 1] == '@') {
        at_sign = i - 1;
        break;
      }
    }
    if (at_sign != std::string_view::npos) {
      std::string_view info = in_.substr(p_, at_sign - p_);
      // Only the first ':' separates username from password; any later colons stay in the
      // password.
      std::size_t colon = info.find(':');
      append_encoded(out_, info.substr(0, colon), detail::kUserinfo);
      username_end_ = out_.size();
      // An empty password is dropped, so "u:@h" serialises as "u@h".
      if (colon != std::string_view::npos && colon + 1 < info.size()) {
        out_.push_back(':');
        append_encoded(out_, info.substr(colon + 1), detail::kUserinfo);
      }
      if (out_.size() != auth_start) out_.push_back('@');
      p_ = at_sign + 1;
      if (p_ == end) return fail(ParseError::EmptyHost);
    } else {
      username_end_ = out_.size();
    }
    host_start_ = out_.size();
    return host_state(end);
  }

  Result host_state(std::size_t end) {
    bool inside_brackets = false;
    std::size_t colon = std::string_view::npos;
    // The port colon is looked for only outside brackets, so "[::1]:8080" splits at the colon
    // after ']'.
    for (std::size_t i = p_; i < end; ++i) {
      char c = in_[i];
      if (c == '[') {
        inside_brackets = true;
      } else if (c == ']') {
        inside_brackets = false;
      } else if (c == ':' && !inside_brackets) {
        colon = i;
        break;
      }
    }
    std::string_view host = in_.substr(p_, (colon == std::string_view::npos ? end : colon) - p_);
    if (host.empty() && (colon != std::string_view::npos || special())) return fail(ParseError::EmptyHost);
    auto kind = detail::parse_host(host, special(), out_);
    if (!kind) return fail(kind.error());
    host_kind_ = *kind;
    host_end_ = out_.size();
    if (colon != std::string_view::npos) {
      unsigned port = 0;
      // The check after each digit keeps the value within 16 bits: "65536" fails on its last
      // digit, and any non-digit fails. A bare ":" leaves no port.
      for (std::size_t i = colon + 1; i < end; ++i) {
        if (!is_ascii_digit(in_[i])) return fail(ParseError::InvalidPort);
        port = port * 10 + static_cast<unsigned>(in_[i] - '0');
        if (port > 65535) return fail(ParseError::InvalidPort);
      }
      if (colon + 1 < end && static_cast<int>(port) != default_port(type_)) {
        has_port_ = true;
        port_ = static_cast<std::uint16_t>(port);
        out_.push_back(':');
        append_decimal(out_, port);
      }
    }
    p_ = end;
    return path_start_state();
  }

  // "file:" is always followed by "//" in the output. The host comes from a file base when there
  // is one and is empty otherwise.
  Result file_state() {
    type_ = SchemeType::File;
    out_.append("//");
    username_end_ = host_start_ = out_.size();
    char c = at(p_);
    if (c == '/' || c == '\\') {
      ++p_;
      return file_slash_state();
    }
    if (base_ != nullptr && base_->scheme() == "file") {
      const Url& b = *base_;
      out_.append(b.s_, b.host_start_, b.host_end_ - b.host_start_);
      host_kind_ = b.host_kind_;
      host_end_ = path_start_ = out_.size();
      out_.append(b.path());
      if (p_ >= n_) {
        copy_base_query();
        return finish();
      }
      if (c == '?') return rest();
      if (c == '#') {
        copy_base_query();
        return rest();
      }
      if (!starts_with_drive_letter(p_)) {
        shorten_path();
      } else {
        out_.resize(path_start_);
      }
      return path_then_rest();
    }
    // Without a file base the host is empty but its kind is Domain, so host() returns "" rather
    // than nullopt.
    host_kind_ = HostKind::Domain;
    host_end_ = path_start_ = out_.size();
    return path_then_rest();
  }

  Result file_slash_state() {
    char c = at(p_);
    if (c == '/' || c == '\\') {
      ++p_;
      return file_host_state();
    }
    host_kind_ = HostKind::Domain;
    if (base_ != nullptr && base_->scheme() == "file") {
      const Url& b = *base_;
      out_.append(b.s_, b.host_start_, b.host_end_ - b.host_start_);
      host_kind_ = b.host_kind_;
      host_end_ = path_start_ = out_.size();
      std::string_view bp = b.path();
      if (!starts_with_drive_letter(p_) && bp.size() >= 3 && is_drive_letter(bp.substr(1, 2), true) &&
          (bp.size() == 3 || bp[3] == '/')) {
        out_.append(bp.substr(0, 3));
      }
      return path_then_rest();
    }
    host_end_ = path_start_ = out_.size();
    return path_then_rest();
  }

  Result file_host_state() {
    std::size_t end = p_;
    while (end < n_ && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' && in_[end] != '#') ++end;
    std::string_view buf = in_.substr(p_, end - p_);
    host_kind_ = HostKind::Domain;
    if (is_drive_letter(buf, false)) {
      // "file://C:/x": the drive letter is the first path segment, not a host.
      host_end_ = path_start_ = out_.size();
      return path_then_rest();
    }
    if (!buf.empty()) {
      auto kind = detail::parse_host(buf, true, out_);
      if (!kind) return fail(kind.error());
      host_kind_ = *kind;
      if (std::string_view(out_).substr(host_start_) == "localhost") out_.resize(host_start_);
    }
    host_end_ = out_.size();
    p_ = end;
    return path_start_state();
  }

  bool starts_with_drive_letter(std::size_t i) const noexcept {
    // This requires a drive letter followed by the end or by '/', '\\', '?' or '#'; "C:x" does not
    // qualify.
    if (n_ - i < 2 || !is_drive_letter(in_.substr(i, 2), false)) return false;
    if (n_ - i == 2) return true;
    char c = in_[i + 2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
  }

  Result path_start_state() {
    path_start_ = out_.size();
    char c = at(p_);
    if (special()) {
      if (c == '/' || c == '\\') ++p_;
      return path_then_rest();
    }
    if (p_ >= n_ || c == '?' || c == '#') return rest();
    if (c == '/') ++p_;
    return path_then_rest();
  }

  // Removes the last path segment, keeping a lone normalized drive letter of a file URL.
  void shorten_path() {
    // This relies on every hierarchical segment starting with '/', so a '/' exists at or after
    // path_start_ whenever len > 0. "/a/b" becomes "/a", and a file path of exactly "/C:" is kept.
    std::size_t len = out_.size() - path_start_;
    if (len == 0) return;
    if (type_ == SchemeType::File && len == 3 &&
        is_drive_letter(std::string_view(out_).substr(path_start_ + 1, 2), true)) {
      return;
    }
    out_.resize(out_.rfind('/'));
  }

  // Path state: segments from p_ up to '?', '#' or the end.
  Result path_then_rest() {
    const bool file = type_ == SchemeType::File;
    while (true) {
      // Each segment is written with its leading '/' and then classified from seg onward.
      out_.push_back('/');
      std::size_t seg = out_.size();
      std::size_t run = p_;
      while (p_ < n_ && !is_slash(in_[p_]) && in_[p_] != '?' && in_[p_] != '#') ++p_;
      append_encoded(out_, in_.substr(run, p_ - run), detail::kPath);
      bool slash = p_ < n_ && is_slash(in_[p_]);
      std::string_view s = std::string_view(out_).substr(seg);
      // ".." removes itself and the previous segment, and leaves a trailing '/' when it is last:
      // "/a/../c" gives "/c" and "/a/b/.." gives "/a/".
      if (is_double_dot(s)) {
        out_.resize(seg - 1);
        shorten_path();
        if (!slash) out_.push_back('/');
      } else if (is_single_dot(s)) {
        // "." is removed, keeping a trailing '/' when it is last, so "/a/." gives "/a/".
        out_.resize(seg - 1);
        if (!slash) out_.push_back('/');
      } else if (file && seg - 1 == path_start_ && is_drive_letter(s, false)) {
        // out_[seg + 1] is the drive's second character, so a leading "C|" in a file path becomes
        // "C:".
        out_[seg + 1] = ':';
      }
      if (!slash) break;
      ++p_;
    }
    return rest();
  }

  Result opaque_path() {
    path_start_ = out_.size();
    opaque_ = true;
    std::size_t run = p_;
    while (p_ < n_ && in_[p_] != '?' && in_[p_] != '#') ++p_;
    std::string_view s = in_.substr(run, p_ - run);
    append_encoded(out_, s, detail::kC0Control);
    // A space right before '?' or '#' is encoded so that it survives trimming of a later serialisation.
    if (p_ < n_ && !s.empty() && s.back() == ' ') {
      out_.pop_back();
      out_.append("%20");
    }
    return rest();
  }

  // Query and fragment states, from p_.
  Result rest() {
    if (p_ < n_ && in_[p_] == '?') {
      ++p_;
      has_query_ = true;
      query_start_ = out_.size();
      out_.push_back('?');
      std::size_t run = p_;
      while (p_ < n_ && in_[p_] != '#') ++p_;
      // Special and non-special schemes encode the query with different sets.
      append_encoded(out_, in_.substr(run, p_ - run), special() ? detail::kSpecialQuery : detail::kQuery);
    }
    if (p_ < n_ && in_[p_] == '#') {
      ++p_;
      return fragment_state();
    }
    return finish();
  }

  Result fragment_state() {
    has_fragment_ = true;
    fragment_start_ = out_.size();
    out_.push_back('#');
    // The fragment takes the rest of the input verbatim except for encoding, including any further
    // '#'.
    append_encoded(out_, in_.substr(p_), detail::kFragment);
    p_ = n_;
    return finish();
  }

  Result finish() {
    std::size_t path_end = has_query_ ? query_start_ : has_fragment_ ? fragment_start_ : out_.size();
    // For example, "foo:/a/..//x" reduces its path to "//x" and is serialised as "foo:/.//x", with
    // path_start_ placed after the marker.
    if (host_kind_ == HostKind::None && !opaque_ && path_end - path_start_ >= 2 && out_[path_start_] == '/' &&
        out_[path_start_ + 1] == '/') {
      // "/." keeps a path starting with "//" from reading as an authority.
      out_.insert(path_start_, "/.");
      path_start_ += 2;
      // Shifting offsets that are unused is harmless, because they are stored as 0 below when the
      // matching flag is false.
      query_start_ += 2;
      fragment_start_ += 2;
    }
    // Url stores offsets as uint32_t, so longer serialisations are rejected.
    if (out_.size() > std::numeric_limits<std::uint32_t>::max()) return fail(ParseError::Overflow);
    Url u;
    u.s_ = std::move(out_);
    u.scheme_end_ = static_cast<std::uint32_t>(scheme_end_);
    u.username_end_ = static_cast<std::uint32_t>(username_end_);
    u.host_start_ = static_cast<std::uint32_t>(host_start_);
    u.host_end_ = static_cast<std::uint32_t>(host_end_);
    u.path_start_ = static_cast<std::uint32_t>(path_start_);
    u.query_start_ = has_query_ ? static_cast<std::uint32_t>(query_start_) : 0;
    u.fragment_start_ = has_fragment_ ? static_cast<std::uint32_t>(fragment_start_) : 0;
    u.port_ = port_;
    u.host_kind_ = host_kind_;
    u.has_port_ = has_port_;
    u.has_query_ = has_query_;
    u.has_fragment_ = has_fragment_;
    u.opaque_path_ = opaque_;
    u.special_ = special();
    return u;
  }

  // in_ is the trimmed or cleaned input, n_ is its length, and p_ is the read cursor that the
  // state methods advance.
  std::string_view in_;
  std::size_t n_;
  std::size_t p_ = 0;
  const Url* base_;
  std::string out_;
  SchemeType type_ = SchemeType::NotSpecial;
  std::size_t scheme_end_ = 0;
  std::size_t username_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  std::size_t query_start_ = 0;
  std::size_t fragment_start_ = 0;
  std::uint16_t port_ = 0;
  HostKind host_kind_ = HostKind::None;
  bool has_port_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_ = false;
};

Expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return unexpected(ParseError::Overflow);
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string_view s = input.substr(b, e - b);
  // This pre-scan decides whether a cleaned copy is needed. Only a tab, LF, CR or ill-formed UTF-8
  // forces clean_input; otherwise the parser reads the trimmed view directly.
  bool clean = true;
  for (std::size_t i = 0; i < s.size() && clean;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      clean = false;
    } else if (c < 0x80) {
      ++i;
    } else if (std::size_t bad = 0, len = utf8_len(s, i, bad); len != 0) {
      i += len;
    } else {
      clean = false;
    }
  }
  if (clean) return Parser(s, base).run();
  std::string cleaned = clean_input(s);
  // cleaned outlives run(), and the resulting Url owns its own string.
  return Parser(cleaned, base).run();
}

// ==== Url accessors

bool Url::has_authority() const noexcept { return host_kind_ != HostKind::None; }

std::uint32_t Url::query_end() const noexcept {
  return has_fragment_ ? fragment_start_ : static_cast<std::uint32_t>(s_.size());
}

std::uint32_t Url::path_end() const noexcept { return has_query_ ? query_start_ : query_end(); }

std::string_view Url::username() const noexcept {
  if (!has_authority()) return {};
  return slice(scheme_end_ + 3, username_end_);
}

std::string_view Url::password() const noexcept {
  // The password starts only when ':' follows the username, and the slice stops before the '@' at
  // host_start_ - 1. Without an authority the two offsets are equal, so the result is empty.
  if (username_end_ < host_start_ && s_[username_end_] == ':') return slice(username_end_ + 1, host_start_ - 1);
  return {};
}

std::optional<std::string_view> Url::host() const noexcept {
  if (!has_authority()) return std::nullopt;
  return slice(host_start_, host_end_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (!has_query_) return std::nullopt;
  return slice(query_start_ + 1, query_end());
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (!has_fragment_) return std::nullopt;
  return slice(fragment_start_ + 1, static_cast<std::uint32_t>(s_.size()));
}

std::string Url::origin() const {
  std::string_view sch = scheme();
  // For blob, the path is parsed as a URL and only an http or https inner URL lends its origin.
  if (sch == "blob") {
    auto inner = parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || sch == "file") return "null";
  std::string r;
  // The result is a prefix of s_ plus ':' and up to five port digits, so host_end_ + 6 is enough.
  // A default port was already dropped during parsing.
  r.reserve(host_end_ + 6);
  r.append(s_, 0, scheme_end_ + 3);
  r.append(s_, host_start_, host_end_ - host_start_);
  if (has_port_) {
    r.push_back(':');
    append_decimal(r, port_);
  }
  return r;
}

void Url::set_path_raw(std::string path) {
  std::size_t b = path_start_;
  const std::size_t e = path_end();
  const bool dot_rule = host_kind_ == HostKind::None && !opaque_path_;
  // A host-less hierarchical path normally starts at scheme_end_ + 1, so a start of scheme_end_ +
  // 3 means a "/." marker is present.
  if (dot_rule && b == scheme_end_ + 3u) b -= 2;  // an old "/." marker goes with the old path
  std::size_t marker = 0;
  // The marker is re-applied to a new path starting with "//", and path_start_ skips it so that
  // path() excludes the marker.
  if (dot_rule && path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    path.insert(0, "/.");
    marker = 2;
  }
  s_.replace(b, e - b, path);
  const std::size_t new_end = b + path.size();
  path_start_ = static_cast<std::uint32_t>(b + marker);
  // The fragment shifts by the length change: if the old path ended at 8 and the new one at 10, a
  // fragment at 12 moves to 14.
  if (has_fragment_) fragment_start_ = static_cast<std::uint32_t>(fragment_start_ - e + new_end);
  if (has_query_) query_start_ = static_cast<std::uint32_t>(new_end);
}

// The range [path_end, query_end) holds "?query" or nothing. An empty q still writes "?", so
// query() returns "" rather than nullopt.
void Url::set_query_raw(std::optional<std::string> q) {
  std::size_t b = path_end();
  std::size_t e = query_end();
  std::size_t len = q ? q->size() + 1 : 0;
  if (q) {
    q->insert(q->begin(), '?');
    s_.replace(b, e - b, *q);
  } else {
    s_.erase(b, e - b);
  }
  has_query_ = q.has_value();
  query_start_ = has_query_ ? static_cast<std::uint32_t>(b) : 0;
  if (has_fragment_) fragment_start_ = static_cast<std::uint32_t>(b + len);
}

// ==== application/x-www-form-urlencoded

void form_urlencode_append(std::string& out, std::string_view s) {
  // Runs of bytes outside kForm are copied unchanged. Each byte in kForm flushes the pending run
  // and is written as '+' for a space or as %XX otherwise.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!detail::in_set(c, detail::kForm)) continue;
    out.append(s.data() + run, i - run);
    if (c == ' ') {
      out.push_back('+');
    } else {
      detail::append_pct(out, c);
    }
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void form_urlencode_pairs(std::string& out, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [k, v] : pairs) {
    // The check looks at out as a whole, including text present before the call, so appending to
    // "a=1" gives "a=1&k=v".
    if (!out.empty()) out.push_back('&');
    form_urlencode_append(out, k);
    out.push_back('=');
    form_urlencode_append(out, v);
  }
}

}  // namespace trv::url
