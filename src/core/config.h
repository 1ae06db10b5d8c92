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

inline constexpr std::array kHttpConfigMembers{
    member<&HttpConfig::timeout_secs>("timeout_secs", "timeout_secs"),
    member<&HttpConfig::pool_max_idle_per_host>("pool_max_idle_per_host", "pool_max_idle_per_host"),
};
inline constexpr RecordDesc kHttpConfig = record_desc<HttpConfig>(
    "HttpConfig", ClassKind::WithCtor, kHttpConfigMembers, "", "(timeout_secs=None, pool_max_idle_per_host=None)");
constexpr const RecordDesc* trv_describe(const HttpConfig*) { return &kHttpConfig; }

#define TRV_BASE_URL_CONFIG(T)                                                                       \
  inline constexpr std::array k##T##Members{member<&T::base_url>("base_url", "base_url")};          \
  inline constexpr RecordDesc k##T = record_desc<T>(#T, ClassKind::WithCtor, k##T##Members, "", "(base_url=None)"); \
  constexpr const RecordDesc* trv_describe(const T*) { return &k##T; }
TRV_BASE_URL_CONFIG(AdminConfig)
TRV_BASE_URL_CONFIG(StreamsConfig)
TRV_BASE_URL_CONFIG(WebhooksConfig)
TRV_BASE_URL_CONFIG(KvStoreConfig)
#undef TRV_BASE_URL_CONFIG

inline constexpr std::array kSdkFullConfigMembers{
    member<&SdkFullConfig::api_key>("api_key", "api_key"),
    member<&SdkFullConfig::http>("http", "http"),
    member<&SdkFullConfig::admin>("admin", "admin"),
    member<&SdkFullConfig::streams>("streams", "streams"),
    member<&SdkFullConfig::webhooks>("webhooks", "webhooks"),
    member<&SdkFullConfig::kvstore>("kvstore", "kvstore"),
};
inline constexpr RecordDesc kSdkFullConfig = record_desc<SdkFullConfig>(
    "SdkFullConfig", ClassKind::WithCtor, kSdkFullConfigMembers, "",
    "(api_key, http=None, admin=None, streams=None, webhooks=None, kvstore=None)");
constexpr const RecordDesc* trv_describe(const SdkFullConfig*) { return &kSdkFullConfig; }

/// Loads the configuration from the variables of `environ` (a null-terminated "NAME=value" array, as the
/// process's `environ`) prefixed TRV_SDK__; failure is a Config error carrying the loader's message.
Result<SdkFullConfig> load_config_from_env(char** environ_ptr);

}  // namespace trv
