// tests/fuzz/fuzz_env_value.cc — libFuzzer target for loading the configuration from an environment block.
//
// The first byte picks what the rest becomes: the value of TRV_SDK__API_KEY, of TRV_SDK__HTTP__TIMEOUT_SECS,
// of TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST, or lines each appended to "TRV_SDK__" (names and values).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

trv::Result<trv::SdkFullConfig> load(std::vector<std::string> env) {
  std::vector<char*> block;
  for (std::string& e : env) block.push_back(e.data());
  block.push_back(nullptr);
  return trv::load_config_from_env(block.data());
}

std::string message(const trv::SdkError& e) {
  const auto* c = std::get_if<trv::SdkError::Config>(&e.v);
  if (c == nullptr) fail("not a Config error", "");
  return c->message;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

/// The whole text as a number, or NaN when it is none (strtod in the C locale).
bool as_number(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

/// A changed API key must be the canonical text of the same number (or of a boolean).
void check_api_key(const std::string& in, const std::string& out) {
  if (in == out) return;
  if (out == "true" || out == "false") return;
  double a = 0, b = 0;
  if (!as_number(in, a) || !as_number(out, b)) fail("api_key changed", in + " -> " + out);
  if (!(a == b || (std::isnan(a) && std::isnan(b)))) fail("api_key number changed", in + " -> " + out);
  if (out.find_first_of("eE+") != std::string::npos) fail("api_key not canonical", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0] % 4;
  // An environment entry ends at its first NUL byte.
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  rest = rest.substr(0, rest.find('\0'));
  const std::string key = "TRV_SDK__API_KEY=k";

  switch (mode) {
    case 0: {
      auto r = load({"TRV_SDK__API_KEY=" + rest});
      if (r) {
        check_api_key(rest, r->api_key);
      } else if (!starts_with(message(r.error()), "env variable \"api_key\" contains non-Unicode data: \"")) {
        fail("api_key error", message(r.error()));
      }
      break;
    }
    case 1:
    case 2: {
      const char* name = mode == 1 ? "TRV_SDK__HTTP__TIMEOUT_SECS" : "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST";
      const char* dotted = mode == 1 ? "http.timeout_secs" : "http.pool_max_idle_per_host";
      auto r = load({key, std::string(name) + "=" + rest});
      if (r) {
        if (!r->http || (mode == 1 ? !r->http->timeout_secs : !r->http->pool_max_idle_per_host)) {
          fail("member not set", rest);
        }
      } else {
        const std::string m = message(r.error());
        const bool typed = starts_with(m, "invalid type: string \"") &&
                           ends_with(m, std::string("\", expected an integer for key `") + dotted +
                                            "` in the environment");
        const bool narrow = mode == 2 && starts_with(m, "invalid type: 64-bit integer `") &&
                            ends_with(m, "`, expected an signed 32 bit integer for key `http.pool_max_idle_per_host`");
        const bool bytes = starts_with(m, "env variable \"");
        if (!typed && !narrow && !bytes) fail("member error", m);
      }
      break;
    }
    default: {
      std::vector<std::string> env;
      std::size_t at = 0;
      while (at <= rest.size()) {
        const std::size_t nl = std::min(rest.find('\n', at), rest.size());
        env.push_back("TRV_SDK__" + rest.substr(at, nl - at));
        at = nl + 1;
      }
      auto r = load(env);
      if (!r && message(r.error()).empty()) fail("empty message", rest);
      break;
    }
  }
  return 0;
}
