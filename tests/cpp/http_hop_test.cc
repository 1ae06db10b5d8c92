// tests/cpp/http_hop_test.cc — URL check, redirect rules, Location resolution, response heads, failure texts, kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/hop.h"

namespace trv::http {
namespace {

struct UrlRow {
  const char* url;
  bool ok;
  const char* scheme;
  const char* host;
  std::uint32_t port;
};

TEST(CheckUrl, Table) {
  const UrlRow rows[] = {
      {"https://api.example.com/v0/endpoints?x=1", true, "https", "api.example.com", 443},
      {"http://api.example.com/", true, "http", "api.example.com", 80},
      {"http://127.0.0.1:8080/a", true, "http", "127.0.0.1", 8080},
      {"https://[::1]:9/", true, "https", "[::1]", 9},
      {"HTTPS://API.Example.COM/", true, "https", "api.example.com", 443},
      {"ftp://example.com/x", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"mailto:a@example.com", false, "", "", 0},
      {"ws://example.com/", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http://:80/", false, "", "", 0},
      {"not a url", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const UrlRow& row : rows) {
    SCOPED_TRACE(row.url);
    const std::optional<Origin> o = check_url(row.url);
    ASSERT_EQ(o.has_value(), row.ok);
    if (!o) continue;
    EXPECT_EQ(o->scheme, row.scheme);
    EXPECT_EQ(o->host, row.host);
    EXPECT_EQ(o->port, row.port);
  }
}

TEST(CheckUrl, SameOriginComparesSchemeHostAndEffectivePort) {
  const auto a = *check_url("https://h.test/a");
  EXPECT_TRUE(same_origin(a, *check_url("https://H.test:443/b?c")));
  EXPECT_FALSE(same_origin(a, *check_url("http://h.test/a")));
  EXPECT_FALSE(same_origin(a, *check_url("https://h.test:8443/a")));
  EXPECT_FALSE(same_origin(a, *check_url("https://g.test/a")));
}

struct RedirectRow {
  std::uint16_t status;
  Method in;
  bool follows;
  Method out;
  bool keep_body;
};

TEST(RedirectRule, Table) {
  const RedirectRow rows[] = {
      {301, Method::Post, true, Method::Get, false},    {302, Method::Post, true, Method::Get, false},
      {303, Method::Post, true, Method::Get, false},    {307, Method::Post, true, Method::Post, true},
      {308, Method::Post, true, Method::Post, true},    {301, Method::Put, true, Method::Put, true},
      {302, Method::Patch, true, Method::Patch, true},  {302, Method::Delete, true, Method::Delete, true},
      {303, Method::Put, true, Method::Get, false},     {303, Method::Delete, true, Method::Get, false},
      {307, Method::Patch, true, Method::Patch, true},  {308, Method::Get, true, Method::Get, true},
      {300, Method::Get, false, Method::Get, false},    {304, Method::Get, false, Method::Get, false},
      {305, Method::Get, false, Method::Get, false},    {306, Method::Get, false, Method::Get, false},
      {200, Method::Post, false, Method::Get, false},   {399, Method::Get, false, Method::Get, false},
  };
  for (const RedirectRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + method_name(row.in));
    const std::optional<RedirectRule> r = redirect_rule(row.status, row.in);
    ASSERT_EQ(r.has_value(), row.follows);
    if (!r) continue;
    EXPECT_EQ(r->method, row.out);
    EXPECT_EQ(r->keep_body, row.keep_body);
  }
}

TEST(ResolveLocation, Table) {
  struct Row {
    const char* base;
    const char* location;
    const char* expected;  // nullptr: does not resolve
  };
  const Row rows[] = {
      {"http://h.test/a/b?q=1", "/c", "http://h.test/c"},
      {"http://h.test/a/b?q=1", "c?d=2", "http://h.test/a/c?d=2"},
      {"http://h.test/a/b", "../x", "http://h.test/x"},
      {"http://h.test:81/a", "http://other.test:82/y", "http://other.test:82/y"},
      {"https://h.test/a", "//g.test/p", "https://g.test/p"},
      {"http://h.test/a", "/with space", "http://h.test/with%20space"},
      {"http://h.test/a", "ftp://f.test/z", "ftp://f.test/z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    const std::optional<std::string> r = resolve_location(row.base, row.location);
    if (row.expected == nullptr) {
      EXPECT_FALSE(r.has_value());
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, row.expected);
    }
  }
}

TEST(ParseStatusLine, Table) {
  struct Row {
    std::string_view line;
    int status;  // 0: refused
    bool http1;
  };
  const Row rows[] = {
      {"HTTP/1.1 200 OK\r\n", 200, true},
      {"HTTP/1.0 404 Not Found\r\n", 404, true},
      {"HTTP/1.1 200\r\n", 200, true},  // no reason and no space before it, as some servers send
      {"HTTP/1.1 200 \r\n", 200, true},
      {"HTTP/1.1 200 OK\n", 200, true},
      {"HTTP/1.1 503 Service\tUn available \xe9\r\n", 503, true},
      {"HTTP/1.1 100 Continue\r\n", 100, true},
      {"HTTP/1.1 101 Switching Protocols\r\n", 101, true},
      {"HTTP/1.1 999 X\r\n", 999, true},
      {"HTTP/2 200 \r\n", 200, false},
      {"HTTP/2 103 \r\n", 103, false},
      {"http/1.1 200 OK\r\n", 0, false},
      {"HTTP/1.1\t200\tOK\r\n", 0, false},
      {"HTTP/1.1 200\tOK\r\n", 0, false},
      {"HTTP/1.1  200 OK\r\n", 0, false},
      {"HTTP/1.1 2000 OK\r\n", 0, false},
      {"HTTP/1.1 20 OK\r\n", 0, false},
      {"HTTP/1.1 0200 OK\r\n", 0, false},
      {"HTTP/1.1 099 Low\r\n", 0, false},
      {"HTTP/1.1 2x0 OK\r\n", 0, false},
      {"HTTP/1.2 200 OK\r\n", 0, false},
      {"HTTP/2.0 200 OK\r\n", 0, false},
      {"HTTP/3 200 \r\n", 0, false},
      {"ICY 200 OK\r\n", 0, false},
      {"HTTP/1.1 200 OK", 0, false},  // cut before its line end
      {"HTTP/1.1 200 O\rK\r\n", 0, false},
      {"HTTP/1.1 200 OK\r\r\n", 0, false},
      {std::string_view("HTTP/1.1 200 O\0K\r\n", 18), 0, false},
      {"HTTP/1.1 200 \x7f\r\n", 0, false},
      {" HTTP/1.1 200 OK\r\n", 0, false},
      {"\r\n", 0, false},
      {"", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.line));
    const std::optional<StatusLine> s = parse_status_line(row.line);
    ASSERT_EQ(s.has_value(), row.status != 0);
    if (!s) continue;
    EXPECT_EQ(s->status, row.status);
    EXPECT_EQ(s->http1, row.http1);
  }
}

TEST(AddContentLength, Table) {
  struct Row {
    std::vector<std::string_view> values;  // one per field of the head, trimmed
    std::int64_t length;  // -2: refused
  };
  const Row rows[] = {
      {{"11"}, 11},
      {{"0"}, 0},
      {{"007"}, 7},
      {{"11", "11"}, 11},
      {{"11, 11"}, 11},
      {{"11,11 ,\t11"}, 11},
      {{"11,", "11"}, 11},
      {{"9223372036854775807"}, INT64_MAX},
      {{"11", "12"}, -2},
      {{"11, 12"}, -2},
      {{"12", "11, 11"}, -2},
      {{""}, -2},
      {{","}, -2},
      {{"abc"}, -2},
      {{"-1"}, -2},
      {{"+11"}, -2},
      {{"1 1"}, -2},
      {{"11;"}, -2},
      {{"0x10"}, -2},
      {{"9223372036854775808"}, -2},
      {{"99999999999999999999"}, -2},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (std::string_view v : row.values) trace.append(v).append(" | ");
    SCOPED_TRACE(trace);
    std::int64_t length = -1;
    bool ok = true;
    for (std::string_view v : row.values) ok = ok && add_content_length(v, length);
    EXPECT_EQ(ok ? length : -2, row.length);
  }
}

TEST(WithoutUserinfo, Table) {
  struct Row {
    std::string_view url;
    std::string_view expected;
  };
  const Row rows[] = {
      {"http://user:secret@h.test/streams/rest/v1/streams?", "http://h.test/streams/rest/v1/streams?"},
      {"http://user@h.test:8080/a?", "http://h.test:8080/a?"},
      {"http://:pw@h.test/", "http://h.test/"},
      {"http://u%40x:p%3A%2F@[::1]:81/x?", "http://[::1]:81/x?"},
      {"http://h.test/a@b?c@d#e@f", "http://h.test/a@b?c@d#e@f"},  // an "@" after the authority stays
      {"http://h.test/x?", "http://h.test/x?"},
      {"http://h.test", "http://h.test"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url));
    EXPECT_EQ(without_userinfo(row.url), row.expected);
  }
}

TEST(FailureText, EachStage) {
  const char* url = "https://h.test/v0/x?a=1&b=2";
  EXPECT_EQ(failure_text(Stage::Builder, url), "builder error for url (https://h.test/v0/x?a=1&b=2)");
  EXPECT_EQ(failure_text(Stage::Send, url), "error sending request for url (https://h.test/v0/x?a=1&b=2)");
  EXPECT_EQ(failure_text(Stage::Body, url),
            "request or response body error for url (https://h.test/v0/x?a=1&b=2)");
  EXPECT_EQ(failure_text(Stage::Redirect, url), "error following redirect for url (https://h.test/v0/x?a=1&b=2)");
}

TEST(Classify, Table) {
  using K = HttpFailure::Kind;
  struct Row {
    CURLcode rc;
    bool connected;
    K kind;
  };
  const Row rows[] = {
      {CURLE_OPERATION_TIMEDOUT, false, K::Timeout},  {CURLE_OPERATION_TIMEDOUT, true, K::Timeout},
      {CURLE_COULDNT_RESOLVE_HOST, false, K::Connect}, {CURLE_COULDNT_RESOLVE_PROXY, false, K::Connect},
      {CURLE_COULDNT_CONNECT, false, K::Connect},      {CURLE_SSL_CONNECT_ERROR, false, K::Connect},
      {CURLE_PEER_FAILED_VERIFICATION, false, K::Connect}, {CURLE_PROXY, false, K::Connect},
      {CURLE_RECV_ERROR, false, K::Connect},           {CURLE_RECV_ERROR, true, K::Other},
      {CURLE_SEND_ERROR, false, K::Connect},           {CURLE_SEND_ERROR, true, K::Other},
      {CURLE_GOT_NOTHING, true, K::Other},             {CURLE_PARTIAL_FILE, true, K::Other},
      {CURLE_HTTP2_STREAM, true, K::Other},            {CURLE_WRITE_ERROR, true, K::Other},
      {CURLE_WEIRD_SERVER_REPLY, false, K::Connect},   {CURLE_WEIRD_SERVER_REPLY, true, K::Other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(curl_easy_strerror(row.rc));
    EXPECT_EQ(classify(row.rc, row.connected), row.kind);
  }
}

}  // namespace
}  // namespace trv::http
