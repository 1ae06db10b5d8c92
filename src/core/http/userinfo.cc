// src/core/http/userinfo.cc — URL credentials for every hop, and Basic authorization.
#include "userinfo.h"

#include <curl/curl.h>

#include <memory>
#include <new>

namespace trv::http {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};

/// Whether the authority of `url` (after "scheme://", up to the path, query or fragment) has a userinfo.
bool has_userinfo(std::string_view url) noexcept {
  const std::size_t scheme_end = url.find("://");
  const std::size_t host = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t end = url.find_first_of("/?#", host);
  return url.substr(host, end == std::string_view::npos ? end : end - host).find('@') != std::string_view::npos;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `raw` percent-decoded into `out`; false when a decoded byte is one `hop` refuses.
bool decode(std::string_view raw, UserinfoHop hop, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hex_value(raw[i + 1]) << 4 | hex_value(raw[i + 2]));
      i += 2;
    }
    // libcurl lets HTTP credentials of an origin hold control bytes but NUL; a proxy's, none.
    if (hop == UserinfoHop::Origin ? c == 0 : c < 0x20) return false;
    out += static_cast<char>(c);
  }
  return true;
}

/// Part `what` of `u`, undecoded, into `out`; false when `u` has none.
bool raw_part(CURLU* u, CURLUPart what, std::string& out) {
  char* s = nullptr;
  if (curl_url_get(u, what, &s, 0) != CURLUE_OK || s == nullptr) return false;
  out.assign(s);
  curl_free(s);
  return true;
}

std::string base64(std::string_view in) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kDigits[(v >> k) & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::optional<Credentials> url_credentials(std::string_view url, UserinfoHop hop) {
  Credentials c;
  if (!has_userinfo(url)) return c;
  // Split as libcurl splits it: the userinfo ends at the first '@', the user at the first ':'.
  std::unique_ptr<CURLU, CurlUrlDeleter> u(curl_url());
  if (!u) throw std::bad_alloc();
  const std::string whole(url);
  if (curl_url_set(u.get(), CURLUPART_URL, whole.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  std::string raw;
  if (raw_part(u.get(), CURLUPART_USER, raw)) {
    c.given = true;
    if (!decode(raw, hop, c.user)) return std::nullopt;
  }
  if (raw_part(u.get(), CURLUPART_PASSWORD, raw)) {
    c.given = true;
    if (!decode(raw, hop, c.password)) return std::nullopt;
  }
  return c;
}

std::string basic_authorization(const Credentials& c) {
  if (!c.given) return {};
  std::string pair;
  pair.reserve(c.user.size() + 1 + c.password.size());
  pair += c.user;
  pair += ':';
  pair += c.password;
  return "Basic " + base64(pair);
}

}  // namespace trv::http
