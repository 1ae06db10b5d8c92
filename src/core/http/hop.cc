// src/core/http/hop.cc — URL check, redirect rules, failure texts and kinds.
#include "hop.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace trv::http {
namespace {

// Lets `UrlPtr` free a CURLU handle with `curl_url_cleanup`, so each early return in `check_url`
// and `resolve_once` releases it.
struct UrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

/// A new URL handle; throws std::bad_alloc when none can be made.
UrlPtr new_url() {
  // `curl_url` gives null only when it cannot allocate, so this becomes `bad_alloc`. Callers can
  // then tell running out of memory (a throw) from a refused URL (nullopt).
  UrlPtr u(curl_url());
  if (!u) throw std::bad_alloc();
  return u;
}

/// Sets `what` of `u`; false when curl refuses the text, std::bad_alloc when it ran out of memory.
bool set_part(CURLU* u, CURLUPart what, const char* text, unsigned flags) {
  // Only out-of-memory throws; every other error code means curl refused the text, reported as
  // false.
  const CURLUcode rc = curl_url_set(u, what, text, flags);
  if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  return rc == CURLUE_OK;
}

/// Part `what` of `u` as text; nothing when curl has none, std::bad_alloc when it ran out of memory.
std::optional<std::string> get_part(CURLU* u, CURLUPart what, unsigned flags) {
  // curl allocates the returned text, so it is copied into a `std::string` and then released with
  // `curl_free`.
  char* out = nullptr;
  const CURLUcode rc = curl_url_get(u, what, &out, flags);
  if (rc == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (rc != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// ASCII-only lower-casing that ignores the locale; bytes outside A–Z, non-ASCII ones included,
// pass unchanged.
void lower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

const char* method_name(Method m) noexcept {
  switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  // Reached only for a value outside the enumerators, since the switch returns for every named
  // one.
  return "GET";
}

std::optional<Origin> check_url(const std::string& url) {
  UrlPtr u = new_url();
  // `CURLU_NON_SUPPORT_SCHEME` lets curl parse any scheme, so a scheme other than http or https is
  // refused by the check below rather than by curl.
  if (!set_part(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME)) return std::nullopt;
  Origin o;
  auto scheme = get_part(u.get(), CURLUPART_SCHEME, 0);
  auto host = get_part(u.get(), CURLUPART_HOST, 0);
  auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || host->empty()) return std::nullopt;
  lower(*scheme);
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  lower(*host);
  o.scheme = std::move(*scheme);
  o.host = std::move(*host);
  // The port text comes from curl's parse of the URL and is read as decimal, e.g. "8080" becomes
  // 8080.
  o.port = static_cast<std::uint32_t>(std::strtoul(port->c_str(), nullptr, 10));
  return o;
}

bool same_origin(const Origin& a, const Origin& b) noexcept {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::optional<RedirectRule> redirect_rule(std::uint16_t status, Method m) noexcept {
  switch (status) {
    case 301:
    case 302:
      // A 301 or 302 after POST becomes GET without a body, while after PUT it keeps PUT and its
      // body.
      if (m == Method::Post) return RedirectRule{Method::Get, false};
      return RedirectRule{m, true};
    case 303:
      return RedirectRule{Method::Get, false};
    case 307:
    case 308:
      return RedirectRule{m, true};
    default:
      return std::nullopt;
  }
}

namespace {

std::optional<std::string> resolve_once(const std::string& base, std::string_view location) {
  UrlPtr u = new_url();
  if (!set_part(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME)) return std::nullopt;
  // Copied because `curl_url_set` needs NUL-terminated text, which a `string_view` need not be.
  const std::string loc(location);
  // As curl encodes a Location itself: spaces and bytes outside ASCII are percent-encoded.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;
  if (!set_part(u.get(), CURLUPART_URL, loc.c_str(), flags)) return std::nullopt;
  return get_part(u.get(), CURLUPART_URL, 0);
}

}  // namespace

std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  // curl reports a failed allocation inside the resolution of a relative reference as a malformed URL at times: a
  // Location is taken as unusable when a second try agrees.
  if (std::optional<std::string> to = resolve_once(base, location)) return to;
  // The second attempt's result is returned as it is, so a Location fails only when both attempts
  // fail.
  return resolve_once(base, location);
}

std::optional<StatusLine> parse_status_line(std::string_view line) noexcept {
  // A line without its line end is refused.
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  // `http1` starts true; only the "HTTP/2 " prefix clears it.
  StatusLine s{0, true};
  if (line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ")) {
    line.remove_prefix(9);
  } else if (line.starts_with("HTTP/2 ")) {
    s.http1 = false;
    line.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  // Exactly three digits are read. A fourth digit fails the space check below, e.g. "HTTP/1.1
  // 2000\r\n" reads 200, then finds '0' where a space must be.
  if (line.size() < 3) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(line[i] - '0');
  }
  // Rejects 000–099, so an accepted status lies in 100–999.
  if (v < 100) return std::nullopt;
  line.remove_prefix(3);
  // An empty rest means no reason phrase. libcurl's "HTTP/2 200 \r\n" leaves a single space, which
  // passes with an empty phrase.
  if (!line.empty()) {
    if (line.front() != ' ') return std::nullopt;
    for (const char c : line.substr(1)) {
      const auto u = static_cast<unsigned char>(c);
      // Control bytes other than tab, and DEL, refuse the line; bytes 0x80 and above pass. The
      // unsigned view keeps those bytes from reading as negative.
      if ((u < 0x20 && c != '\t') || u == 0x7f) return std::nullopt;
    }
  }
  s.status = static_cast<std::uint16_t>(v);
  return s;
}

bool add_content_length(std::string_view value, std::int64_t& length) noexcept {
  // -1 while this value has shown no number yet.
  std::int64_t seen = -1;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    // Steps past the comma; at the last element the whole rest is dropped.
    value.remove_prefix(comma == std::string_view::npos ? value.size() : comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) continue;  // an empty list element counts for nothing
    std::int64_t v = 0;
    for (const char c : item) {
      // Checks before multiplying that v*10+d cannot exceed INT64_MAX. A sign or any other
      // non-digit fails too.
      if (c < '0' || c > '9' || v > (INT64_MAX - (c - '0')) / 10) return false;
      v = v * 10 + (c - '0');
    }
    // Elements of one value must agree: "11, 11" gives 11, "11, 12" gives false.
    if (seen >= 0 && v != seen) return false;
    seen = v;
  }
  // A value of only commas and blanks leaves `seen` at -1 and fails. A repeated field must equal
  // the length from the earlier one.
  if (seen < 0 || (length >= 0 && length != seen)) return false;
  length = seen;
  return true;
}

std::string without_userinfo(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t host = scheme_end + 3;
  const std::size_t at = url.substr(host, url.find_first_of("/?#", host) - host).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string s;
  s.reserve(url.size() - at - 1);
  s += url.substr(0, host);
  s += url.substr(host + at + 1);
  return s;
}

std::string failure_text(Stage stage, std::string_view url) {
  std::string_view what;
  switch (stage) {
    case Stage::Builder: what = "builder error"; break;
    case Stage::Send: what = "error sending request"; break;
    case Stage::Body: what = "request or response body error"; break;
    case Stage::Redirect: what = "error following redirect"; break;
  }
  std::string s;
  s.reserve(what.size() + url.size() + 10);
  s += what;
  s += " for url (";
  s += url;
  s += ')';
  return s;
}

// A time-out is Timeout whatever `connected` says.
HttpFailure::Kind classify(CURLcode rc, bool connected) noexcept {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::Kind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_PROXY:
      return HttpFailure::Kind::Connect;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      // Before a request is on a connection these errors belong to the TLS handshake or the proxy
      // tunnel, so they count as Connect; after that they count as Other.
      return connected ? HttpFailure::Kind::Other : HttpFailure::Kind::Connect;
    default:
      return HttpFailure::Kind::Other;
  }
}

}  // namespace trv::http
