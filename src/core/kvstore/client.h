// src/core/kvstore/client.h — the kvstore client's method table and its record classes in registration order.
#pragma once

#include <array>

#include "operation.h"
#include "record.h"

namespace trv::kvstore {

/// The operations of the client, in method-table order.
inline constexpr std::array<OpDesc, 0> kKvStoreOps{};

inline constexpr ClientDesc kKvStoreClient{"KvStoreApiClient", kKvStoreOps};

/// The record classes registered after the client, in module registration order.
inline constexpr std::array<const RecordDesc*, 0> kKvStoreClasses{};

}  // namespace trv::kvstore
