// src/core/webhooks/client.h — the webhooks client's method table and its record classes in registration order.
#pragma once

#include <array>

#include "operation.h"
#include "record.h"

namespace trv::webhooks {

/// The operations of the client, in method-table order.
inline constexpr std::array<OpDesc, 0> kWebhooksOps{};

inline constexpr ClientDesc kWebhooksClient{"WebhooksApiClient", kWebhooksOps};

/// The record classes registered after the client, in module registration order.
inline constexpr std::array<const RecordDesc*, 0> kWebhooksClasses{};

}  // namespace trv::webhooks
