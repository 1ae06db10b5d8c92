// src/core/sdk_config.h — the shared state of one SDK object: one HTTP client and four base URLs.
#pragma once

#include <memory>

#include "config.h"
#include "errors.h"
#include "http/client.h"
#include "operation.h"
#include "url/url.h"

namespace trv {

struct SdkConfigInner {
  url::Url admin;
  url::Url streams;
  url::Url webhooks;
  url::Url kvstore;
  std::shared_ptr<http::Client> client;

  const url::Url& base(Family f) const noexcept;
};

/// Reference-counted handle to the immutable shared state.
using SdkConfig = std::shared_ptr<const SdkConfigInner>;

/// Builds the shared state from `config` (neither changed nor kept). Caller's thread.
Result<SdkConfig> make_sdk_config(const SdkFullConfig& config);

/// The base URL of one family from its optional `base_url` (the default when absent), path ending in "/".
Result<url::Url> resolve_base_url(Family family, const std::optional<std::string>& base_url);

/// Default base URL of each family.
std::string_view default_base_url(Family family) noexcept;

}  // namespace trv
