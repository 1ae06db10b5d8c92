// src/core/http/proxy.cc — proxy variables and NO_PROXY matching.
#include "proxy.h"

#include "core/ascii.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace trv::http {
namespace {

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// The first of `names` that is set to a non-empty value, with "http://" added when it has no scheme.
std::string first_proxy(const EnvLookup& env, std::initializer_list<const char*> names) {
  // Names are tried in order; an unset or blank one falls through, so HTTP_PROXY="  " lets
  // http_proxy apply.
  for (const char* name : names) {
    std::optional<std::string> v = env(name);
    if (!v) continue;
    std::string_view t = trim(*v);
    if (t.empty()) continue;
    if (t.find("://") == std::string_view::npos) return "http://" + std::string(t);
    return std::string(t);
  }
  return {};
}

/// An IPv4 or IPv6 address in network order; len 4 or 16, 0 when `s` is neither.
struct IpAddr {
  std::array<std::uint8_t, 16> bytes{};
  int len = 0;
};

IpAddr parse_ip(std::string_view s) {
  IpAddr a;
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  // Text of 64 bytes or more is taken as no address; shorter text fits the buffer with its
  // terminating NUL.
  if (s.empty() || s.size() >= 64) return a;
  char buf[64];
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  if (inet_pton(AF_INET, buf, a.bytes.data()) == 1) {
    a.len = 4;
  } else if (inet_pton(AF_INET6, buf, a.bytes.data()) == 1) {
    a.len = 16;
  }
  return a;
}

// Whole bytes are compared first, then the leading bits of one more byte. For bits 20 the mask is
// 0xFF00>>4, whose low byte is 0xF0. Mixed families and prefixes longer than the address never
// match.
bool prefix_matches(const IpAddr& net, const IpAddr& host, int bits) {
  if (net.len != host.len || bits < 0 || bits > net.len * 8) return false;
  int i = 0;
  for (; bits >= 8; bits -= 8, ++i) {
    if (net.bytes[i] != host.bytes[i]) return false;
  }
  // Only whole bytes were left to compare; this covers /0 too, which matches every address of the
  // same family.
  if (bits == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00 >> bits);
  return (net.bytes[i] & mask) == (host.bytes[i] & mask);
}

/// `entry` without a port: "[v6]:port" and "[v6]" lose the brackets, "name:port" loses ":port"; a bare IPv6
/// address (more than one colon) is kept whole.
std::string_view strip_port(std::string_view entry) {
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    // An unclosed '[' leaves the entry as it is.
    return close == std::string_view::npos ? entry : entry.substr(1, close - 1);
  }
  const std::size_t colon = entry.find(':');
  // Exactly one colon means "name:port"; two or more mean a bare IPv6 address, kept whole.
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return entry.substr(0, colon);
  }
  return entry;
}

bool entry_matches(std::string_view entry, std::string_view host, const IpAddr& host_ip) {
  if (entry == "*") return true;
  const std::size_t slash = entry.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view bits_text = entry.substr(slash + 1);
    if (host_ip.len == 0 || bits_text.empty() || bits_text.size() > 3) return false;
    int bits = 0;
    for (char c : bits_text) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + (c - '0');
    }
    return prefix_matches(parse_ip(entry.substr(0, slash)), host_ip, bits);
  }
  entry = strip_port(entry);
  const IpAddr entry_ip = parse_ip(entry);
  // A plain address entry compares its full length, so it matches only the same address.
  if (entry_ip.len != 0) return host_ip.len != 0 && prefix_matches(entry_ip, host_ip, entry_ip.len * 8);
  // A domain entry never matches a host that is an IP address.
  if (host_ip.len != 0) return false;
  // ".example.com" and "example.com" become the same entry; "." alone becomes empty and matches
  // nothing.
  if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
  if (entry.empty()) return false;
  if (ascii_iequal(host, entry)) return true;
  // The suffix must start at a label boundary: "a.example.com" matches "example.com",
  // "badexample.com" does not.
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         ascii_iequal(host.substr(host.size() - entry.size()), entry);
}

}  // namespace

ProxySettings proxy_settings_from_env(const EnvLookup& env) {
  ProxySettings s;
  // Any value of REQUEST_METHOD, empty included, gives settings with no proxy and no exceptions.
  if (env("REQUEST_METHOD")) return s;
  s.http = first_proxy(env, {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"});
  s.https = first_proxy(env, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"});
  std::optional<std::string> list = env("NO_PROXY");
  // A blank NO_PROXY falls back to no_proxy.
  if (!list || trim(*list).empty()) list = env("no_proxy");
  if (list) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = trim(rest.substr(0, comma));
      if (!item.empty()) s.no_proxy.emplace_back(item);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return s;
}

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

const char* select_proxy(const ProxySettings& s, std::string_view scheme, std::string_view host) {
  const std::string& proxy = scheme == "https" ? s.https : s.http;
  // Without a proxy or without exceptions the answer needs no parsing of the host.
  if (proxy.empty() || s.no_proxy.empty()) return proxy.c_str();
  // Brackets are dropped so "[::1]" parses as an IPv6 address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const IpAddr host_ip = parse_ip(host);
  for (const std::string& entry : s.no_proxy) {
    // The first matching entry means a direct connection.
    if (entry_matches(entry, host, host_ip)) return "";
  }
  return proxy.c_str();
}

}  // namespace trv::http
