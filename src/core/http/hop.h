// src/core/http/hop.h — rules for one hop of a request: URL check, redirects, failure texts and kinds.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../errors.h"

namespace trv::http {

enum class Method : std::uint8_t { Get, Post, Put, Patch, Delete };

/// "GET", "POST", ...
const char* method_name(Method m) noexcept;

/// Scheme, host and port of a URL the client may send to.
struct Origin {
  std::string scheme;  // "http" or "https"
  std::string host;    // as in the URL, lower-cased; IPv6 literals keep their brackets
  std::uint32_t port = 0;  // the default port of the scheme when the URL names none
};

/// `url` parsed as the client will send it: an absolute URL whose scheme is http or https and whose host is
/// not empty. Nothing when it is anything else (the "builder error"); std::bad_alloc when memory ran out.
std::optional<Origin> check_url(const std::string& url);

bool same_origin(const Origin& a, const Origin& b) noexcept;

/// How a hop answered with `status` is followed when the request used `m`.
struct RedirectRule {
  Method method;
  bool keep_body;
};

/// The rule for 301, 302, 303, 307 and 308 (303, and 301/302 after POST, become GET without a body; the
/// rest keep method and body); nothing for any other status, whose response is final.
std::optional<RedirectRule> redirect_rule(std::uint16_t status, Method m) noexcept;

/// `location` resolved against `base` as a redirect target; nothing when it does not parse, std::bad_alloc when
/// memory ran out.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location);

/// Hops the client follows before a further redirect fails.
inline constexpr int kMaxRedirects = 10;

/// The first line of a response head.
struct StatusLine {
  std::uint16_t status;
  bool http1;  // HTTP/1.0 or HTTP/1.1; else the line libcurl writes for an HTTP/2 head ("HTTP/2 200 \r\n")
};

/// `line`, with its line end (CRLF or LF), read as "HTTP/1.0", "HTTP/1.1" or "HTTP/2", one space, a status of three
/// digits from 100 to 999, then the line end, or a space and a reason phrase (tabs, spaces and bytes other than
/// controls, possibly none). Nothing when it is anything else: the response is malformed.
std::optional<StatusLine> parse_status_line(std::string_view line) noexcept;

/// Folds one Content-Length field value (trimmed of blanks) into `length`, -1 while the head had none: a decimal
/// number, or a list of equal ones ("11, 11"). False when the value is anything else, does not fit 63 bits or
/// differs from the head's earlier one: the response is malformed.
bool add_content_length(std::string_view value, std::int64_t& length) noexcept;

/// The longest header value the client sends. libcurl (8.13 on) leaves out, without an error, a request header
/// whose text after the colon, the blank before the value included, is longer than 300 KiB.
inline constexpr std::size_t kMaxHeaderValue = (std::size_t{300} << 10) - 1;

/// `url` (an absolute URL as check_url() accepts it) without its userinfo ("user:pass@"), for an absolute-form
/// request target; unchanged when it has none.
std::string without_userinfo(std::string_view url);

enum class Stage : std::uint8_t {
  Builder,   // the URL is refused before sending
  Send,      // connecting, sending, waiting for the response head
  Body,      // reading the body after the head
  Redirect,  // the redirect limit, or a redirect to a URL the client refuses
};

/// "{stage text} for url ({url})", e.g. "error sending request for url (https://h/x?q=1)".
std::string failure_text(Stage stage, std::string_view url);

/// The kind of a transfer failure: Timeout for a time-out first; Connect for failures of name resolution,
/// connecting, the TLS handshake or a proxy tunnel (`connected` false: the request was never started on a
/// connection, so a receive, send or reply error there belongs to the handshake or the tunnel); Other otherwise.
HttpFailure::Kind classify(CURLcode rc, bool connected) noexcept;

}  // namespace trv::http
