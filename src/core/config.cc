// src/core/config.cc — the configuration records' descriptions, compiled once here.
#include "config.h"

namespace trv {

// Each entry names its field twice, and for every config member both strings are the same as the
// C++ field name.
constexpr std::array kHttpConfigMembers{
    member<&HttpConfig::timeout_secs>("timeout_secs", "timeout_secs"),
    member<&HttpConfig::pool_max_idle_per_host>("pool_max_idle_per_host", "pool_max_idle_per_host"),
};
// The signature text lists both members as keywords defaulting to None, in line with their
// optional fields.
constexpr RecordDesc kHttpConfig = record_desc<HttpConfig>(
    "HttpConfig", ClassKind::WithCtor, kHttpConfigMembers, "", "(timeout_secs=None, pool_max_idle_per_host=None)");

// Produces the four single-member configs, each with only `base_url` and the same signature text.
// The macro is undefined right after its four uses, so the header's macro of the same name does
// not clash.
#define TRV_BASE_URL_CONFIG(T)                                                                      \
  constexpr std::array k##T##Members{member<&T::base_url>("base_url", "base_url")};               \
  constexpr RecordDesc k##T = record_desc<T>(#T, ClassKind::WithCtor, k##T##Members, "", "(base_url=None)");
TRV_BASE_URL_CONFIG(AdminConfig)
TRV_BASE_URL_CONFIG(StreamsConfig)
TRV_BASE_URL_CONFIG(WebhooksConfig)
TRV_BASE_URL_CONFIG(KvStoreConfig)
#undef TRV_BASE_URL_CONFIG

constexpr std::array kSdkFullConfigMembers{
    member<&SdkFullConfig::api_key>("api_key", "api_key"),
    member<&SdkFullConfig::http>("http", "http"),
    member<&SdkFullConfig::admin>("admin", "admin"),
    member<&SdkFullConfig::streams>("streams", "streams"),
    member<&SdkFullConfig::webhooks>("webhooks", "webhooks"),
    member<&SdkFullConfig::kvstore>("kvstore", "kvstore"),
};
// `api_key` is the one parameter without a None default, matching its plain std::string field; the
// others are optional records.
constexpr RecordDesc kSdkFullConfig = record_desc<SdkFullConfig>(
    "SdkFullConfig", ClassKind::WithCtor, kSdkFullConfigMembers, "",
    "(api_key, http=None, admin=None, streams=None, webhooks=None, kvstore=None)");

}  // namespace trv
