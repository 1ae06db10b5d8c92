// tests/cpp/request_url_test.cc — the request URL and the origin the request routine hands to the HTTP client.
#include <gtest/gtest.h>

#include "core/http/hop.h"
#include "core/request.h"
#include "core/url/url.h"

namespace trv {
namespace {

struct OriginRow {
  const char* base;
  const char* path;
  bool handed;  // the routine hands the origin over; otherwise the client checks the URL itself
};

// Wherever an origin is handed over it must be exactly what the client's own check of the URL gives.
TEST(RequestUrl, HandedOriginIsTheClientsOwn) {
  const OriginRow rows[] = {
      {"https://api.example.com/v0/", "endpoints", true},
      {"HTTPS://API.Example.COM:443/v0/", "endpoints", true},
      {"http://127.0.0.1:8080/v0/", "chains", true},
      {"http://0x7f.1:80/v0/", "chains", true},
      {"https://[::1]:9/base/", "x", true},
      {"https://[0:0::1]/", "x", true},
      {"http://under_score.test:81/", "a", true},
      {"https://xn--bcher-kva.example/", "a", true},
      {"https://b\xC3\xBC" "cher.example/", "a", true},
      {"https://user:pw@h.test:8443/", "a", true},
      {"https://h.test/", "a?b=%20", true},
      {"https://a!b.test/", "x", false},
      {"https://a$b.test/", "x", false},
      {"ftp://h.test/", "x", false},
      {"ws://h.test/", "x", false},
      {"foo://h.test/", "x", false},
      {"mailto:a@h.test", "x", false},
  };
  for (const OriginRow& row : rows) {
    SCOPED_TRACE(std::string(row.base) + " + " + row.path);
    auto base = url::parse(row.base);
    ASSERT_TRUE(base.has_value());
    RequestSpec spec;
    spec.path = row.path;
    std::optional<http::Origin> origin{http::Origin{"stale", "stale", 1}};
    auto href = request_url(*base, spec, origin);
    if (!href) {
      EXPECT_FALSE(row.handed);
      continue;
    }
    ASSERT_EQ(origin.has_value(), row.handed) << *href;
    if (!origin) continue;
    const std::optional<http::Origin> own = http::check_url(*href);
    ASSERT_TRUE(own.has_value()) << *href;
    EXPECT_EQ(origin->scheme, own->scheme);
    EXPECT_EQ(origin->host, own->host);
    EXPECT_EQ(origin->port, own->port);
  }
}

}  // namespace
}  // namespace trv
