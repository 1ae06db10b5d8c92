// src/core/streams/client.h — the streams client's method table and its record classes in registration order.
#pragma once

#include <array>

#include "operation.h"
#include "record.h"
#include "streams/destination.h"

namespace trv::streams {

/// The operations of the client, in method-table order.
inline constexpr std::array<OpDesc, 0> kStreamsOps{};

inline constexpr ClientDesc kStreamsClient{"StreamsApiClient", kStreamsOps};

/// The record classes registered after the client, in module registration order.
inline constexpr std::array<const RecordDesc*, 0> kStreamsClasses{};

}  // namespace trv::streams
