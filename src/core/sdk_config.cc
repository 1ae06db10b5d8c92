// src/core/sdk_config.cc — building the shared state, checking the configuration on the way.
#include "sdk_config.h"

namespace trv {

namespace {

// Used when the configuration has no http section or no timeout_secs in it. It becomes 30000 ms in
// opts.timeout_ms.
constexpr std::int64_t kDefaultTimeoutSecs = 30;

// Accepts tab and every byte from 32 to 126 and from 128 to 255. Any other control byte and DEL
// (127) reject the whole value. For example, "ab\tc" passes, while "ab\r\n" fails at the carriage
// return. Bytes are read as unsigned char, so UTF-8 lead bytes count as 128 or more and pass.
bool header_value_ok(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\t') continue;
    if (c < 32 || c == 127) return false;
  }
  return true;
}

}  // namespace

// Maps each Family to the matching URL field. The return after the switch is reached only for a
// value outside the four enumerators, and it falls back to the admin URL.
const url::Url& SdkConfigInner::base(Family f) const noexcept {
  switch (f) {
    case Family::Admin: return admin;
    case Family::Streams: return streams;
    case Family::Webhooks: return webhooks;
    case Family::KvStore: return kvstore;
  }
  return admin;
}

// Each of the four defaults already ends in "/", so resolve_base_url adds nothing to them.
std::string_view default_base_url(Family family) noexcept {
  switch (family) {
    case Family::Admin: return "https://api.trelvane.com/v0/";
    case Family::Streams: return "https://api.trelvane.com/streams/rest/v1/";
    case Family::Webhooks: return "https://api.trelvane.com/webhooks/rest/v1/";
    case Family::KvStore: return "https://api.trelvane.com/kv/rest/v1/";
  }
  return {};
}

// An explicit base_url wins over the family default. A parse failure is reported differently by
// family: KvStore gets a config error built from url::message of the parse error, and the other
// three get invalid_url carrying the error itself.
Result<url::Url> resolve_base_url(Family family, const std::optional<std::string>& base_url) {
  std::string_view text = base_url ? std::string_view(*base_url) : default_base_url(family);
  auto parsed = url::parse(text);
  if (!parsed) {
    if (family == Family::KvStore) return unexpected(SdkError::config(std::string(url::message(parsed.error()))));
    return unexpected(SdkError::invalid_url(parsed.error()));
  }
  url::Url u = std::move(*parsed);
  std::string_view path = u.path();
  // Makes the path end in "/". For example, a path of "/api" becomes "/api/", and an empty path
  // becomes "/". A path that already ends in "/" is left as is.
  if (path.empty() || path.back() != '/') u.set_path_raw(std::string(path) + "/");
  return u;
}

// Steps run in order, and the first failure returns: timeout, idle pool limit, API key check, HTTP
// client, then the Admin, Streams, Webhooks and KvStore URLs. The client is therefore made before
// any URL is checked, and it is dropped if a URL fails.
Result<SdkConfig> make_sdk_config(const SdkFullConfig& config) {
  http::ClientOptions opts;
  std::int64_t secs = kDefaultTimeoutSecs;
  if (config.http && config.http->timeout_secs) {
    secs = *config.http->timeout_secs;
    if (secs < 0) return unexpected(SdkError::config("timeout_secs must be non-negative"));
  }
  // Clamps instead of overflowing. Any secs above INT64_MAX / 1000 (9223372036854775) gives
  // INT64_MAX, otherwise secs * 1000. For example, 30 gives 30000. A timeout of 0 is accepted and
  // gives 0 ms.
  opts.timeout_ms = secs > INT64_MAX / 1000 ? INT64_MAX : secs * 1000;
  if (config.http && config.http->pool_max_idle_per_host) {
    // Sign extension: a negative limit becomes a huge one.
    opts.max_idle_per_host = static_cast<std::uint64_t>(static_cast<std::int64_t>(*config.http->pool_max_idle_per_host));
  }
  // The key is checked before it is placed into the client options, so a key with CR, LF or
  // another control byte never reaches make_client.
  if (!header_value_ok(config.api_key)) return unexpected(SdkError::config("failed to parse header value"));
  opts.api_key = config.api_key;
  auto client = http::make_client(std::move(opts));
  if (!client) return unexpected(SdkError::config(client.error()));

  auto admin = resolve_base_url(Family::Admin, config.admin ? config.admin->base_url : std::nullopt);
  if (!admin) return unexpected(std::move(admin).error());
  auto streams = resolve_base_url(Family::Streams, config.streams ? config.streams->base_url : std::nullopt);
  if (!streams) return unexpected(std::move(streams).error());
  auto webhooks = resolve_base_url(Family::Webhooks, config.webhooks ? config.webhooks->base_url : std::nullopt);
  if (!webhooks) return unexpected(std::move(webhooks).error());
  auto kvstore = resolve_base_url(Family::KvStore, config.kvstore ? config.kvstore->base_url : std::nullopt);
  if (!kvstore) return unexpected(std::move(kvstore).error());
  // The four URLs and the client are moved into one shared const object, so every holder of the
  // SdkConfig handle sees the same values, and none can change them.
  return SdkConfig(std::make_shared<const SdkConfigInner>(SdkConfigInner{
      std::move(*admin), std::move(*streams), std::move(*webhooks), std::move(*kvstore), std::move(*client)}));
}

}  // namespace trv
