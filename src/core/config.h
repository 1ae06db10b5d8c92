// src/core/config.h — the configuration records and loading them from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors.h"
#include "record.h"

namespace trv {

struct HttpConfig {
  std::optional<std::int64_t> timeout_secs;
  std::optional<std::int32_t> pool_max_idle_per_host;
};

struct AdminConfig { std::optional<std::string> base_url; };
struct StreamsConfig { std::optional<std::string> base_url; };
struct WebhooksConfig { std::optional<std::string> base_url; };
struct KvStoreConfig { std::optional<std::string> base_url; };

struct SdkFullConfig {
  std::string api_key;
  std::optional<HttpConfig> http;
  std::optional<AdminConfig> admin;
  std::optional<StreamsConfig> streams;
  std::optional<WebhooksConfig> webhooks;
  std::optional<KvStoreConfig> kvstore;
};

extern const RecordDesc kHttpConfig;
constexpr const RecordDesc* trv_describe(const HttpConfig*) { return &kHttpConfig; }

#define TRV_BASE_URL_CONFIG(T)    \
  extern const RecordDesc k##T; \
  constexpr const RecordDesc* trv_describe(const T*) { return &k##T; }
TRV_BASE_URL_CONFIG(AdminConfig)
TRV_BASE_URL_CONFIG(StreamsConfig)
TRV_BASE_URL_CONFIG(WebhooksConfig)
TRV_BASE_URL_CONFIG(KvStoreConfig)
#undef TRV_BASE_URL_CONFIG

extern const RecordDesc kSdkFullConfig;
constexpr const RecordDesc* trv_describe(const SdkFullConfig*) { return &kSdkFullConfig; }

/// Loads the configuration from the variables of `environ` (a null-terminated "NAME=value" array, as the
/// process's `environ`) prefixed TRV_SDK__; failure is a Config error carrying the loader's message.
Result<SdkFullConfig> load_config_from_env(char** environ_ptr);

}  // namespace trv
