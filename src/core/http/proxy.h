// src/core/http/proxy.h — proxy selection from the environment variables, as a pure function of a snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv::http {

/// The proxy settings read from the environment once, at client creation.
///
/// HTTP URLs use HTTP_PROXY, then http_proxy; HTTPS URLs use HTTPS_PROXY, then https_proxy; both fall back to
/// ALL_PROXY, then all_proxy. An empty variable counts as unset. NO_PROXY, then no_proxy, lists exceptions.
/// While REQUEST_METHOD is set (a CGI program) no proxy variable is used at all.
struct ProxySettings {
  std::string http;   // proxy URL for http URLs, "" for none
  std::string https;  // proxy URL for https URLs, "" for none
  std::vector<std::string> no_proxy;  // entries, trimmed, non-empty, in order
};

/// Reads the variable `name`; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

/// Builds the settings from `env`. A proxy value without "://" is taken as "http://" + value.
ProxySettings proxy_settings_from_env(const EnvLookup& env);

/// The process environment, through getenv.
std::optional<std::string> process_env(const char* name);

/// The proxy URL for a request to `host` (as in a URL: an IPv6 literal may be bracketed) over `scheme`
/// ("http" or "https"), or "" for a direct connection. The text lives as long as `s`.
///
/// NO_PROXY entries: "*" matches every host; an IP address matches that address; an address with "/bits"
/// matches the CIDR block; anything else is a domain matching itself and its subdomains ("example.com" and
/// ".example.com" both match "example.com" and "a.example.com"), case-insensitively. A port in an entry
/// ("example.com:8080", "[::1]:80", "10.0.0.1:80") is ignored: the entry applies to every port.
const char* select_proxy(const ProxySettings& s, std::string_view scheme, std::string_view host);

}  // namespace trv::http
