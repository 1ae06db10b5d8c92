// tests/cpp/http_proxy_test.cc — proxy selection from an environment snapshot.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/http/proxy.h"

namespace trv::http {
namespace {

using Env = std::map<std::string, std::string>;

// Builds settings from a map instead of the process environment, through the lookup callback that
// proxy_settings_from_env takes. The lambda holds env by reference, so it must not be used after
// env is gone.
ProxySettings settings(const Env& env) {
  return proxy_settings_from_env([&env](const char* name) -> std::optional<std::string> {
    // The lookup is exact and case-sensitive. "HTTP_PROXY" and "http_proxy" are separate keys,
    // which the rows testing upper case before lower case depend on.
    auto it = env.find(name);
    // Only a missing name gives nullopt; a name set to "" returns an empty string. This keeps "set
    // but empty" apart from "unset", as the cgi_even_empty and empty_counts_as_unset rows need.
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

struct Row {
  const char* name;
  Env env;
  // Picks which variables apply: "http" reads only the HTTP_PROXY pair and "https" only the
  // HTTPS_PROXY pair, with the ALL_PROXY pair as the fallback for both.
  const char* scheme;
  // Given as it appears in a URL, so IPv6 hosts keep their brackets, for example "[::1]", while
  // NO_PROXY entries may be written with or without them.
  const char* host;
  const char* expected;  // proxy URL, "" for direct
};

const Row kRows[] = {
    {"nothing_set", {}, "https", "api.example.com", ""},
    {"http_upper", {{"HTTP_PROXY", "http://p:1"}}, "http", "h", "http://p:1"},
    {"http_upper_before_lower", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http", "h",
     "http://up:1"},
    {"http_lower", {{"http_proxy", "http://low:1"}}, "http", "h", "http://low:1"},
    {"http_proxy_not_for_https", {{"HTTP_PROXY", "http://p:1"}}, "https", "h", ""},
    {"https_upper_before_lower", {{"HTTPS_PROXY", "http://up:2"}, {"https_proxy", "http://low:2"}}, "https",
     "h", "http://up:2"},
    {"https_lower", {{"https_proxy", "http://low:2"}}, "https", "h", "http://low:2"},
    {"https_proxy_not_for_http", {{"HTTPS_PROXY", "http://p:2"}}, "http", "h", ""},
    {"all_proxy_fallback_http", {{"ALL_PROXY", "socks5://a:3"}}, "http", "h", "socks5://a:3"},
    {"all_proxy_fallback_https", {{"all_proxy", "http://a:3"}}, "https", "h", "http://a:3"},
    {"all_upper_before_lower", {{"ALL_PROXY", "http://up:3"}, {"all_proxy", "http://low:3"}}, "https", "h",
     "http://up:3"},
    {"scheme_specific_before_all", {{"HTTPS_PROXY", "http://s:2"}, {"ALL_PROXY", "http://a:3"}}, "https", "h",
     "http://s:2"},
    {"lower_scheme_before_upper_all", {{"https_proxy", "http://s:2"}, {"ALL_PROXY", "http://a:3"}}, "https", "h",
     "http://s:2"},
    {"empty_counts_as_unset", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:2"}}, "https", "h",
     "http://low:2"},
    {"no_scheme_means_http", {{"HTTPS_PROXY", "proxy.local:3128"}}, "https", "h", "http://proxy.local:3128"},
    {"cgi_disables_all", {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://p:2"}, {"ALL_PROXY", "http://a:3"}},
     "https", "h", ""},
    {"cgi_even_empty", {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://p:1"}}, "http", "h", ""},
    {"no_proxy_star", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "*"}}, "https", "h", ""},
    {"no_proxy_exact", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "example.com"}}, "https", "example.com", ""},
    {"no_proxy_subdomain", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "example.com"}}, "https",
     "a.b.example.com", ""},
    {"no_proxy_leading_dot", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", ".example.com"}}, "https",
     "a.example.com", ""},
    {"no_proxy_leading_dot_bare", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", ".example.com"}}, "https",
     "example.com", ""},
    {"no_proxy_not_suffix_of_label", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "example.com"}}, "https",
     "badexample.com", "http://p:2"},
    {"no_proxy_case_insensitive", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "Example.COM"}}, "https",
     "api.example.com", ""},
    {"no_proxy_list_spaces", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "one.test , two.test"}}, "https",
     "two.test", ""},
    {"no_proxy_port_ignored", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "example.com:8443"}}, "https",
     "example.com", ""},
    {"no_proxy_upper_before_lower", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "a.test"}, {"no_proxy", "*"}},
     "https", "b.test", "http://p:2"},
    {"no_proxy_lower", {{"HTTPS_PROXY", "http://p:2"}, {"no_proxy", "b.test"}}, "https", "b.test", ""},
    {"no_proxy_ipv4", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.1.2.3"}}, "http", "10.1.2.3", ""},
    {"no_proxy_ipv4_other", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.1.2.3"}}, "http", "10.1.2.4",
     "http://p:1"},
    {"no_proxy_ipv4_with_port", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.1.2.3:80"}}, "http", "10.1.2.3",
     ""},
    {"no_proxy_cidr_in", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "192.168.0.0/16"}}, "http",
     "192.168.44.1", ""},
    {"no_proxy_cidr_out", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "192.168.0.0/16"}}, "http", "192.169.0.1",
     "http://p:1"},
    {"no_proxy_cidr_odd_bits", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/9"}}, "http", "10.127.0.1",
     ""},
    {"no_proxy_cidr_odd_bits_out", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/9"}}, "http",
     "10.128.0.1", "http://p:1"},
    {"no_proxy_ipv6_bracketed_host", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "::1"}}, "http", "[::1]", ""},
    {"no_proxy_ipv6_bracketed_entry", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "[::1]:8080"}}, "http",
     "[::1]", ""},
    {"no_proxy_ipv6_cidr", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "fd00::/8"}}, "http", "[fd12::5]", ""},
    {"no_proxy_domain_not_ip", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http", "10.0.0.1",
     "http://p:1"},
    {"no_proxy_ip_not_domain", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.1"}}, "http", "a.10.0.0.1",
     "http://p:1"},
    {"no_proxy_localhost_not_implicit", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "http",
     "localhost", "http://p:1"},
};

// All rows run in one test, so SCOPED_TRACE adds the row's name to any failure; otherwise the
// message would not say which case broke.
TEST(ProxySelection, Table) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const ProxySettings s = settings(row.env);
    // EXPECT_STREQ compares C strings by content, and select_proxy yields "" when the host is
    // reached directly.
    EXPECT_STREQ(select_proxy(s, row.scheme, row.host), row.expected);
  }
}

// " a.test,, b.test ," splits at commas into four pieces. Trimming gives "a.test", "", "b.test"
// and "", and dropping the empty ones leaves two entries.
TEST(ProxySelection, NoProxyEntriesAreTrimmedAndEmptyOnesDropped) {
  const ProxySettings s = settings({{"NO_PROXY", " a.test,, b.test ,"}});
  EXPECT_EQ(s.no_proxy, (std::vector<std::string>{"a.test", "b.test"}));
}

}  // namespace
}  // namespace trv::http
