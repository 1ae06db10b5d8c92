// tests/cpp/http_userinfo_test.cc — URL credentials per hop, decoded and refused as libcurl does; Basic values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/http/userinfo.h"

namespace trv::http {
namespace {

using namespace std::string_view_literals;

/// What a hop makes of a userinfo: the "user:password" it sends, "" for no credentials, or nothing (refused).
struct Outcome {
  std::optional<std::string_view> sent;
};
// Marks a hop that rejects the URL outright. The origin hop refuses only a decoded NUL, while the
// proxy hop also refuses LF, CR and tab.
constexpr Outcome kRefused{std::nullopt};

struct Row {
  const char* name;
  const char* userinfo;  // put between "scheme://" and "@host"; nullptr: the URL has no userinfo
  Outcome origin;
  Outcome proxy;
};

// A userinfo without a colon means an empty password, so "u" sends "u:". Invalid or cut-off
// percent escapes such as "%zz" or "%4" are kept as literal text, and the split happens at the
// first raw colon before decoding.
const Row kRows[] = {
    {"none", nullptr, {""}, {""}},
    {"user_password", "u:p", {"u:p"}, {"u:p"}},
    {"password_only", ":p", {":p"}, {":p"}},
    {"user_only", "u", {"u:"}, {"u:"}},
    {"user_and_empty_password", "u:", {"u:"}, {"u:"}},
    {"both_empty", ":", {":"}, {":"}},
    {"decoded_space", ":tok%20en", {":tok en"}, {":tok en"}},
    {"decoded_colon_in_user", "%3A:p", {"::p"}, {"::p"}},
    {"second_colon_in_password", "u:p:q", {"u:p:q"}, {"u:p:q"}},
    {"decoded_at", "p%40x:pw", {"p@x:pw"}, {"p@x:pw"}},
    {"utf8_bytes", "u%C3%A9:p", {"u\xC3\xA9:p"}, {"u\xC3\xA9:p"}},
    {"high_byte", "u%FF:p", {"u\xFF:p"}, {"u\xFF:p"}},
    {"lower_case_hex", "u%c3%a9:p", {"u\xC3\xA9:p"}, {"u\xC3\xA9:p"}},
    {"percent_not_escape", "u%zz:p%", {"u%zz:p%"}, {"u%zz:p%"}},
    {"percent_one_digit_at_end", "u:p%4", {"u:p%4"}, {"u:p%4"}},
    {"delete_byte", "u%7F:p", {"u\x7F:p"}, {"u\x7F:p"}},
    {"newline_in_user", "u%0A:p", {"u\n:p"}, kRefused},
    {"crlf_in_password", "u:p%0D%0A", {"u:p\r\n"}, kRefused},
    {"tab_in_password", "u:p%09", {"u:p\t"}, kRefused},
    {"user_only_newline", "u%0A", {"u\n:"}, kRefused},
    {"nul_in_user", "u%00:p", kRefused, kRefused},
    {"nul_in_password", "u:p%00", kRefused, kRefused},
    {"nul_alone", "%00", kRefused, kRefused},
};

// An independent Base64 encoder to check basic_authorization against. It takes three bytes per
// step into v and emits four 6-bit digits. For "u:p", v is 0x753A70, which splits into 29, 19, 41
// and 48, giving "dTpw".
std::string basic(std::string_view pair) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  for (std::size_t i = 0; i < pair.size(); i += 3) {
    // The unsigned char cast stops bytes such as 0xFF from being sign-extended into v where char
    // is signed.
    unsigned v = static_cast<unsigned char>(pair[i]) << 16;
    if (i + 1 < pair.size()) v |= static_cast<unsigned char>(pair[i + 1]) << 8;
    if (i + 2 < pair.size()) v |= static_cast<unsigned char>(pair[i + 2]);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    // When fewer than two or three bytes remain, the unused low bits of v are zero and the missing
    // digits become '='. For example, "a:" gives "YTo=".
    out += i + 1 < pair.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < pair.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A failing ASSERT_EQ returns only from this helper, so the caller's loops still go on to the
// other URLs.
void check(const std::string& url, UserinfoHop hop, const Outcome& want) {
  SCOPED_TRACE(url);
  const std::optional<Credentials> got = url_credentials(url, hop);
  ASSERT_EQ(got.has_value(), want.sent.has_value());
  if (!got) return;
  // An empty expectation means the URL had no userinfo at all. By contrast, ":" still counts as
  // given, with an empty user and password.
  if (want.sent->empty()) {
    EXPECT_FALSE(got->given);
    EXPECT_EQ(basic_authorization(*got), "");
    return;
  }
  EXPECT_TRUE(got->given);
  // The comparison uses the joined pair, so "%3A:p" splits into user ":" and password "p" and
  // joins back to "::p".
  EXPECT_EQ(got->user + ":" + got->password, *want.sent);
  EXPECT_EQ(basic_authorization(*got), basic(*want.sent));
}

TEST(UrlCredentials, TableByHop) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // With no userinfo, nothing is inserted, so the URL contains no '@'.
    const std::string ui = row.userinfo == nullptr ? std::string() : std::string(row.userinfo) + "@";
    // Each row is tried against an IPv4 host with port, path and query, a plain host name, and a
    // bracketed IPv6 host with port.
    for (const char* rest : {"127.0.0.1:8080/kv/x?y=1", "h.example/", "[::1]:9"}) {
      check("http://" + ui + rest, UserinfoHop::Origin, row.origin);
      check("https://" + ui + rest, UserinfoHop::Origin, row.origin);
      check("http://" + ui + rest, UserinfoHop::Proxy, row.proxy);
    }
  }
}

// An '@' in the path, query or fragment, or a colon that starts a port, is not userinfo. Such URLs
// give credentials with given false, not a refusal.
TEST(UrlCredentials, OnlyTheAuthorityCarriesThem) {
  for (const char* url : {"https://h/a@b", "https://h/x?u=a@b", "https://h#a:b@c", "http://h:1"}) {
    SCOPED_TRACE(url);
    for (const UserinfoHop hop : {UserinfoHop::Origin, UserinfoHop::Proxy}) {
      const std::optional<Credentials> got = url_credentials(url, hop);
      ASSERT_TRUE(got);
      EXPECT_FALSE(got->given);
    }
  }
}

TEST(UrlCredentials, UnparsableUrlWithUserinfoIsRefused) {
  // In order: nothing after '@', an unclosed IPv6 bracket, a port above 65535, and a raw space in
  // the userinfo.
  for (const char* url : {"http://u:p@", "http://u:p@[::1", "http://u:p@h:99999", "http://u p:q@h"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(url_credentials(url, UserinfoHop::Proxy));
    EXPECT_FALSE(url_credentials(url, UserinfoHop::Origin));
  }
}

// The pair's length modulo 3 decides the padding: ":" (1 byte) gives "Og==", "a:" (2 bytes) gives
// "YTo=", and "ab:" (3 bytes) gives "YWI6". With given false, the header is "" even though a user
// and password are set.
TEST(BasicAuthorization, Base64OfEveryLength) {
  const struct {
    Credentials c;
    const char* want;
  } rows[] = {
      {{"", "", true}, "Basic Og=="},
      {{"a", "", true}, "Basic YTo="},
      {{"ab", "", true}, "Basic YWI6"},
      {{"Aladdin", "open sesame", true}, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {{"\xFF\xFE", "\x01", true}, "Basic //46AQ=="},
      {{"u", "p", false}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(basic_authorization(row.c), row.want);
  }
}

}  // namespace
}  // namespace trv::http
