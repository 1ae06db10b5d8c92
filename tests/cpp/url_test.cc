// tests/cpp/url_test.cc — the URL API: error kinds and texts, joining, raw setters, form and segment encoding.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url/segment.h"
#include "core/url/url.h"

namespace {

using trv::url::ParseError;
using trv::url::Url;

Url must_parse(std::string_view s, const Url* base = nullptr) {
  auto r = trv::url::parse(s, base);
  if (!r) {
    ADD_FAILURE() << "cannot parse " << s << ": " << trv::url::message(r.error());
    return std::move(*trv::url::parse("invalid:"));
  }
  return std::move(*r);
}

// ==== error texts and kinds

TEST(UrlError, Messages) {
  struct Row {
    ParseError error;
    std::string_view text;
  };
  constexpr Row kRows[] = {
      {ParseError::EmptyHost, "empty host"},
      {ParseError::IdnaError, "invalid international domain name"},
      {ParseError::InvalidPort, "invalid port number"},
      {ParseError::InvalidIpv4Address, "invalid IPv4 address"},
      {ParseError::InvalidIpv6Address, "invalid IPv6 address"},
      {ParseError::InvalidDomainCharacter, "invalid domain character"},
      {ParseError::RelativeUrlWithoutBase, "relative URL without a base"},
      {ParseError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
      {ParseError::SetHostOnCannotBeABaseUrl, "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set"},
      {ParseError::Overflow, "URLs more than 4 GB are not supported"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(trv::url::message(row.error), row.text);
  }
}

TEST(UrlError, KindOfEachFailure) {
  struct Row {
    std::string_view input;
    std::string_view base;  // empty: no base
    ParseError error;
  };
  constexpr Row kRows[] = {
      {"", "", ParseError::RelativeUrlWithoutBase},
      {"endpoints", "", ParseError::RelativeUrlWithoutBase},
      {"  /v1/x", "", ParseError::RelativeUrlWithoutBase},
      {"x", "mailto:someone@example.com", ParseError::RelativeUrlWithCannotBeABaseBase},
      {"http://", "", ParseError::EmptyHost},
      {"https:///?x", "", ParseError::EmptyHost},
      {"http://user@/x", "", ParseError::EmptyHost},
      {"http://user:pw@", "", ParseError::EmptyHost},
      {"sc://:80/", "", ParseError::EmptyHost},
      {"https://\xC2\xAD/", "", ParseError::EmptyHost},
      {"http://a:b/", "", ParseError::InvalidPort},
      {"http://a:65536/", "", ParseError::InvalidPort},
      {"http://a:8 0/", "", ParseError::InvalidPort},
      {"sc://a:-1/", "", ParseError::InvalidPort},
      {"http://1.2.3.256/", "", ParseError::InvalidIpv4Address},
      {"http://1.2.3.4.5/", "", ParseError::InvalidIpv4Address},
      {"http://0x100000000/", "", ParseError::InvalidIpv4Address},
      {"http://foo.09/", "", ParseError::InvalidIpv4Address},
      {"http://[::1/", "", ParseError::InvalidIpv6Address},
      {"http://[1:2:3:4:5:6:7:8:9]/", "", ParseError::InvalidIpv6Address},
      {"sc://[::g]/", "", ParseError::InvalidIpv6Address},
      {"http://a b/", "", ParseError::InvalidDomainCharacter},
      {"http://a%25b/", "", ParseError::InvalidDomainCharacter},
      {"http://a%00b/", "", ParseError::InvalidDomainCharacter},
      {"sc://a<b/", "", ParseError::InvalidDomainCharacter},
      {"file://a:1/", "", ParseError::InvalidDomainCharacter},
      {"https://xn--a.\xC3\x9F/", "", ParseError::IdnaError},
      {"https://a\xE2\x80\x8D.com/", "", ParseError::IdnaError},
      {"https://%ff/", "", ParseError::IdnaError},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.input) + " against " + std::string(row.base));
    std::optional<Url> base;
    if (!row.base.empty()) base = must_parse(row.base);
    auto r = trv::url::parse(row.input, base ? &*base : nullptr);
    ASSERT_FALSE(r.has_value()) << r->href();
    EXPECT_EQ(trv::url::message(r.error()), trv::url::message(row.error));
  }
}

// ==== international hosts

// Domain to ASCII beyond the shared conformance data: code points whose UTS #46 status changed in Unicode 15.1,
// Punycode labels that decode to something no A-label may hold, and what survives processing to be refused.
TEST(Url, InternationalHosts) {
  struct Row {
    std::string_view host;
    std::string_view ascii;  // empty: refused with `error`
    ParseError error = ParseError::IdnaError;
  };
  const Row kRows[] = {
      {"\xE1\x82\xA0.com", "xn--rkj.com"},                          // U+10A0 maps to U+2D00
      {"\xE2\x84\xB2x.com", "xn--x-5yn.com"},                       // U+2132 maps to U+214E
      {"a\xF0\x9D\x85\xB3" "b\xE3\x85\xA4" "c.com", "abc.com"},    // U+1D173 and U+3164 are ignored
      {"a\xE3\x80\x82\xC3\x9F", "a.xn--zca"},                       // U+3002 separates labels
      {"xn--ZCA.\xC3\x9F", "xn--zca.xn--zca"},                        // an A-label is lower-cased
      {"xn--abc-.\xC3\x9F", ""},                                     // decodes to ASCII
      {"xn--.\xC3\x9F", ""},                                         // decodes to nothing
      {"xn--xn---3ra.\xC3\x9F", ""},                                 // decodes to "xn--\u00FC"
      {"xn--zca\xC3\x9F.com", ""},                                   // an A-label holding non-ASCII
      {"\xC3\x9F%00", "", ParseError::InvalidDomainCharacter},        // NUL passes IDNA, not the host rules
      {"\xC3\x9F%C3", ""},                                          // ill-formed UTF-8
      // All-ASCII hosts holding an A-label go through IDNA as well.
      {"xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"XN--BCHER-KVA.De", "xn--bcher-kva.de"},
      {"xn--ls8h.la", "xn--ls8h.la"},
      {"a.xn--zca.", "a.xn--zca."},
      {"xn--a.com", ""},      // decodes to U+0080
      {"XN--A.com", ""},
      {"xn--", ""},           // decodes to nothing
      {"xn--zz.com", ""},     // not Punycode
      {"ok.xn--a", ""},
      {"ok.%78n--a", ""},     // an escaped A-label
      {"xn--a-ecp.ru", ""},
      {"10.0.0.xn--a", ""},   // refused before the IPv4 check
  };
  for (const Row& row : kRows) {
    const std::string input = "https://" + std::string(row.host) + "/p";
    SCOPED_TRACE(input);
    auto r = trv::url::parse(input);
    if (row.ascii.empty()) {
      ASSERT_FALSE(r.has_value()) << r->href();
      EXPECT_EQ(trv::url::message(r.error()), trv::url::message(row.error));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << trv::url::message(r.error());
    EXPECT_EQ(r->href(), "https://" + std::string(row.ascii) + "/p");
  }
}

// ==== components

TEST(Url, ComponentsOfAFullUrl) {
  Url u = must_parse("HTTPS://us%65r:p%20w:x@Host.Example:8443/a/./b/../c?x=1 2#frag ment");
  EXPECT_EQ(u.href(), "https://us%65r:p%20w%3Ax@host.example:8443/a/c?x=1%202#frag%20ment");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.username(), "us%65r");
  EXPECT_EQ(u.password(), "p%20w%3Ax");
  EXPECT_EQ(u.host(), std::optional<std::string_view>("host.example"));
  EXPECT_EQ(u.port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(u.path(), "/a/c");
  EXPECT_EQ(u.query(), std::optional<std::string_view>("x=1%202"));
  EXPECT_EQ(u.fragment(), std::optional<std::string_view>("frag%20ment"));
  EXPECT_EQ(u.origin(), "https://host.example:8443");
  EXPECT_TRUE(u.is_special());
  EXPECT_FALSE(u.cannot_be_a_base());
}

TEST(Url, AbsentVersusEmptyComponents) {
  Url plain = must_parse("https://h:443");
  EXPECT_EQ(plain.href(), "https://h/");
  EXPECT_EQ(plain.port(), std::nullopt);
  EXPECT_EQ(plain.query(), std::nullopt);
  EXPECT_EQ(plain.fragment(), std::nullopt);

  Url empty = must_parse("https://h/?#");
  EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));

  Url opaque = must_parse("mailto:someone@example.com");
  EXPECT_TRUE(opaque.cannot_be_a_base());
  EXPECT_FALSE(opaque.is_special());
  EXPECT_EQ(opaque.host(), std::nullopt);
  EXPECT_EQ(opaque.path(), "someone@example.com");
  EXPECT_EQ(opaque.origin(), "null");

  Url file = must_parse("file:///etc/hosts");
  EXPECT_EQ(file.host(), std::optional<std::string_view>(""));
  EXPECT_EQ(file.origin(), "null");

  Url v6 = must_parse("http://[0:0::1]:8080/");
  EXPECT_EQ(v6.host(), std::optional<std::string_view>("[::1]"));
  EXPECT_EQ(v6.origin(), "http://[::1]:8080");
}

// ==== joining onto a base whose path ends in "/"

TEST(Url, RelativeJoin) {
  struct Row {
    std::string_view relative;
    std::string_view href;
  };
  constexpr Row kRows[] = {
      {"endpoints", "https://api.example.com/v1/endpoints"},
      {"a/b", "https://api.example.com/v1/a/b"},
      {"../x", "https://api.example.com/x"},
      {"../../../x", "https://api.example.com/x"},
      {"?q", "https://api.example.com/v1/?q"},
      {"#f", "https://api.example.com/v1/#f"},
      {" x", "https://api.example.com/v1/x"},
      {"", "https://api.example.com/v1/"},
      {".", "https://api.example.com/v1/"},
      {"a/./b/../c", "https://api.example.com/v1/a/c"},
      {"%2e%2E/x", "https://api.example.com/x"},
      {"a b/c%", "https://api.example.com/v1/a%20b/c%"},
      {"a\\b", "https://api.example.com/v1/a/b"},
      {"x?k=a b&'#h h", "https://api.example.com/v1/x?k=a%20b&%27#h%20h"},
      {"/abs", "https://api.example.com/abs"},
      {"//other.example/p", "https://other.example/p"},
      {"http://x.example", "http://x.example/"},
      {"endpoints/\xC3\xA9", "https://api.example.com/v1/endpoints/%C3%A9"},
  };
  const Url base = must_parse("https://api.example.com/v1/");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.relative);
    EXPECT_EQ(must_parse(row.relative, &base).href(), row.href);
  }
}

TEST(Url, RelativeJoinKeepsOrDropsBaseQuery) {
  const Url base = must_parse("https://h/p/?q=1#f");
  EXPECT_EQ(must_parse("", &base).href(), "https://h/p/?q=1");
  EXPECT_EQ(must_parse("#g", &base).href(), "https://h/p/?q=1#g");
  EXPECT_EQ(must_parse("x", &base).href(), "https://h/p/x");
  EXPECT_EQ(must_parse("?r", &base).href(), "https://h/p/?r");
}

// ==== raw setters

TEST(Url, SetPathRawAppendsSlash) {
  Url u = must_parse("https://u:p@h:8080/v1?x=1#f");
  u.set_path_raw(std::string(u.path()) + "/");
  EXPECT_EQ(u.href(), "https://u:p@h:8080/v1/?x=1#f");
  EXPECT_EQ(u.path(), "/v1/");
  EXPECT_EQ(u.query(), std::optional<std::string_view>("x=1"));
  EXPECT_EQ(u.fragment(), std::optional<std::string_view>("f"));
  EXPECT_EQ(u.port(), std::optional<std::uint16_t>(8080));
  EXPECT_EQ(must_parse("endpoints", &u).href(), "https://u:p@h:8080/v1/endpoints");
}

TEST(Url, SetPathRawWithoutHostKeepsDoubleSlashAPath) {
  Url u = must_parse("sc:/a?q");
  u.set_path_raw("//b");
  EXPECT_EQ(u.href(), "sc:/.//b?q");
  EXPECT_EQ(u.path(), "//b");
  u.set_path_raw("/c");
  EXPECT_EQ(u.href(), "sc:/c?q");
  EXPECT_EQ(u.path(), "/c");
  EXPECT_EQ(u.query(), std::optional<std::string_view>("q"));
}

TEST(Url, SetQueryRaw) {
  Url u = must_parse("https://h/p#f");
  u.set_query_raw("a=1&b=%5B%5D");
  EXPECT_EQ(u.href(), "https://h/p?a=1&b=%5B%5D#f");
  EXPECT_EQ(u.query(), std::optional<std::string_view>("a=1&b=%5B%5D"));
  EXPECT_EQ(u.fragment(), std::optional<std::string_view>("f"));
  u.set_query_raw("");
  EXPECT_EQ(u.href(), "https://h/p?#f");
  EXPECT_EQ(u.query(), std::optional<std::string_view>(""));
  u.set_query_raw(std::nullopt);
  EXPECT_EQ(u.href(), "https://h/p#f");
  EXPECT_EQ(u.query(), std::nullopt);
  EXPECT_EQ(u.path(), "/p");
  EXPECT_EQ(u.fragment(), std::optional<std::string_view>("f"));
}

// ==== application/x-www-form-urlencoded

struct EncodeRow {
  std::string_view input;
  std::string_view encoded;
};

TEST(FormUrlencode, Bytes) {
  constexpr EncodeRow kRows[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"a b", "a+b"},
      {"networks[]", "networks%5B%5D"},
      {"*-._", "*-._"},
      {"~", "%7E"},
      {"+&=%", "%2B%26%3D%25"},
      {"/?#:@!$'()", "%2F%3F%23%3A%40%21%24%27%28%29"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
      {std::string_view("\x00\x7F", 2), "%00%7F"},
  };
  for (const EncodeRow& row : kRows) {
    SCOPED_TRACE(row.input);
    std::string out = "k=";
    trv::url::form_urlencode_append(out, row.input);
    EXPECT_EQ(out, "k=" + std::string(row.encoded));
  }
}

TEST(FormUrlencode, Pairs) {
  std::string out;
  trv::url::form_urlencode_pairs(out, {{"limit", "10"}, {"networks[]", "eth main"}, {"", ""}});
  EXPECT_EQ(out, "limit=10&networks%5B%5D=eth+main&=");

  std::string existing = "a=1";
  trv::url::form_urlencode_pairs(existing, {{"b", "2"}});
  EXPECT_EQ(existing, "a=1&b=2");

  std::string untouched = "a=1";
  trv::url::form_urlencode_pairs(untouched, {});
  EXPECT_EQ(untouched, "a=1");
}

// ==== path segments

TEST(PathSegment, Bytes) {
  constexpr EncodeRow kRows[] = {
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"-._~", "-._~"},
      {"..", ".."},
      {"a b", "a%20b"},
      {"a/b", "a%2Fb"},
      {"?#%", "%3F%23%25"},
      {"+*:@", "%2B%2A%3A%40"},
      {"\\", "%5C"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const EncodeRow& row : kRows) {
    SCOPED_TRACE(row.input);
    std::string out = "/";
    trv::url::append_path_segment(out, row.input);
    EXPECT_EQ(out, "/" + std::string(row.encoded));
  }
}

}  // namespace
