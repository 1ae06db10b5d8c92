// tests/cpp/http_dial_test.cc — the store of TLS sessions: one per key, bounded, the least recently used out first.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "core/http/dial.h"

namespace trv::http {
namespace {

/// Sessions made for a test; each keeps a reference of the test's own until the end.
class Sessions {
 public:
  ~Sessions() {
    for (SSL_SESSION* s : made_) SSL_SESSION_free(s);
  }
  /// A new session and a reference for the store to take.
  SSL_SESSION* fresh() {
    SSL_SESSION* s = SSL_SESSION_new();
    made_.push_back(s);
    SSL_SESSION_up_ref(s);
    return s;
  }

 private:
  std::vector<SSL_SESSION*> made_;
};

TEST(TlsSessions, OnePerKeyTheLatestReplacingTheOneBefore) {
  Sessions made;
  TlsSessions store;
  SSL_SESSION* first = made.fresh();
  SSL_SESSION* later = made.fresh();
  SSL_SESSION* other = made.fresh();
  EXPECT_EQ(store.find("https://a:443 "), nullptr);
  ASSERT_TRUE(store.put("https://a:443 ", first));
  ASSERT_TRUE(store.put("https://a:443 ", later));
  ASSERT_TRUE(store.put("https://a:443 http://proxy:3128", other));
  EXPECT_EQ(store.find("https://a:443 "), later);
  EXPECT_EQ(store.find("https://a:443 http://proxy:3128"), other);
  EXPECT_EQ(store.find("https://a:444 "), nullptr);
  EXPECT_EQ(store.size(), 2u);
}

TEST(TlsSessions, PastTheBoundTheLeastRecentlyUsedGoes) {
  Sessions made;
  TlsSessions store;
  const auto key = [](std::size_t i) { return "https://h" + std::to_string(i) + ":443 "; };
  for (std::size_t i = 0; i < TlsSessions::kMaxTlsSessions; ++i) ASSERT_TRUE(store.put(key(i), made.fresh()));
  ASSERT_NE(store.find(key(0)), nullptr);  // used: now the most recent
  SSL_SESSION* newest = made.fresh();
  ASSERT_TRUE(store.put("https://new:443 ", newest));
  EXPECT_EQ(store.size(), TlsSessions::kMaxTlsSessions);
  EXPECT_EQ(store.find(key(1)), nullptr);
  EXPECT_NE(store.find(key(0)), nullptr);
  EXPECT_NE(store.find(key(2)), nullptr);
  EXPECT_EQ(store.find("https://new:443 "), newest);
}

}  // namespace
}  // namespace trv::http
