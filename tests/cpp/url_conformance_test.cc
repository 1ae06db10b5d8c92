// tests/cpp/url_conformance_test.cc — the URL parser against the web-platform-tests URL data files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/url/url.h"

#ifndef TRV_TEST_DATA_DIR
#define TRV_TEST_DATA_DIR "tests/data"
#endif

namespace {

using nlohmann::json;
using trv::url::parse;
using trv::url::Url;

json load(const char* name) {
  const char* env = std::getenv("TRV_TEST_DATA_DIR");
  std::string path = std::string(env != nullptr ? env : TRV_TEST_DATA_DIR) + "/" + name;
  std::ifstream f(path);
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return json::array();
  }
  return json::parse(f);
}

// Returns the text of a string member, or nullopt for null / absent.
std::optional<std::string> str(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

// The URL's components as the data files spell them (JavaScript URL getters).
json components(const Url& u) {
  json r;
  auto host = u.host();
  auto port = u.port();
  std::string port_text = port ? std::to_string(*port) : "";
  auto q = u.query();
  auto f = u.fragment();
  r["href"] = u.href();
  r["origin"] = u.origin();
  r["protocol"] = std::string(u.scheme()) + ":";
  r["username"] = std::string(u.username());
  r["password"] = std::string(u.password());
  r["hostname"] = host ? std::string(*host) : "";
  r["host"] = host ? std::string(*host) + (port ? ":" + port_text : "") : "";
  r["port"] = port_text;
  r["pathname"] = std::string(u.path());
  r["search"] = q && !q->empty() ? "?" + std::string(*q) : "";
  r["hash"] = f && !f->empty() ? "#" + std::string(*f) : "";
  return r;
}

TEST(UrlConformance, UrlTestData) {
  json cases = load("urltestdata.json");
  int checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c.at("input").get<std::string>();
    const std::optional<std::string> base_text = str(c, "base");
    SCOPED_TRACE("input: " + c.at("input").dump() + " base: " + c.at("base").dump());
    ++checked;

    std::optional<Url> base;
    if (base_text) {
      auto b = parse(*base_text);
      if (!b) {
        EXPECT_TRUE(c.value("failure", false)) << "base failed to parse";
        continue;
      }
      base = std::move(*b);
    }
    auto r = parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      EXPECT_FALSE(r.has_value()) << "parsed as " << (r ? r->href() : "");
      continue;
    }
    if (!r) {
      ADD_FAILURE() << "failed: " << trv::url::message(r.error());
      continue;
    }
    json got = components(*r);
    for (const char* key :
         {"href", "origin", "protocol", "username", "password", "host", "hostname", "port", "pathname", "search",
          "hash"}) {
      if (!c.contains(key)) continue;
      EXPECT_EQ(got[key].get<std::string>(), c[key].get<std::string>()) << key;
    }
    // The serialisation must parse back to itself.
    auto again = parse(r->href());
    ASSERT_TRUE(again.has_value()) << r->href();
    EXPECT_EQ(again->href(), r->href());
  }
  EXPECT_GT(checked, 800);
}

TEST(UrlConformance, ToAscii) {
  json cases = load("toascii.json");
  int checked = 0;
  for (const json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c.at("input").get<std::string>();
    SCOPED_TRACE("input: " + c.at("input").dump());
    ++checked;
    const std::optional<std::string> output = str(c, "output");
    auto r = parse("https://" + input + "/x");
    if (!output) {
      EXPECT_FALSE(r.has_value()) << "parsed as " << (r ? r->href() : "");
      continue;
    }
    if (!r) {
      ADD_FAILURE() << "failed: " << trv::url::message(r.error());
      continue;
    }
    ASSERT_TRUE(r->host().has_value());
    EXPECT_EQ(*r->host(), *output);
    EXPECT_EQ(r->path(), "/x");
  }
  EXPECT_GT(checked, 70);
}

}  // namespace
