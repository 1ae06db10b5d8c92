// src/core/http/userinfo.h — the credentials of a URL's userinfo, for every hop (a request's origin, a proxy) and
// both transports, decoded as libcurl decodes them; the Basic authorization made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv::http {

/// Whose URL the userinfo comes from: the rules for the bytes its credentials may hold differ.
enum class UserinfoHop : std::uint8_t {
  Origin,  // a request's URL: its credentials go to the origin as Authorization
  Proxy,   // an HTTP proxy's URL: its credentials go to the proxy as Proxy-Authorization
};

/// User and password of a URL, percent-decoded.
struct Credentials {
  std::string user;
  std::string password;  // "" when the URL has a user only
  bool given = false;    // the URL has a user, a password or both (each possibly empty)
};

/// The credentials of `url`, an absolute URL ("scheme://[user[:password]@]host..."); none given when its
/// authority has no '@'. A "%XX" of two hex digits becomes that byte; any other '%' stays. Nothing when libcurl
/// refuses them for `hop`: a decoded NUL for the origin, a decoded byte below 0x20 for a proxy, or a URL with a
/// userinfo that does not parse.
std::optional<Credentials> url_credentials(std::string_view url, UserinfoHop hop);

/// "Basic " and the base64 of "user:password"; empty when no credentials were given.
std::string basic_authorization(const Credentials& c);

}  // namespace trv::http
