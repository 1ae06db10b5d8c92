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

/// The record classes registered after the client, in module registration order (the number is the class's
/// place in the module's registration order).
inline constexpr std::array kStreamsClasses{
    static_cast<const RecordDesc*>(&kStreamWebhookDestination),  // 136
    &kStreamS3Destination,                                        // 137
    &kStreamAzureDestination,                                     // 138
    &kStreamPostgresDestination,                                  // 139
    &kStreamMysqlDestination,                                     // 140
    &kStreamMongoDestination,                                     // 141
    &kStreamClickhouseDestination,                                // 142
    &kStreamSnowflakeDestination,                                 // 143
    &kStreamKafkaDestination,                                     // 144
    &kStreamRedisDestination,                                     // 145
    &kWebhookAttributes,                                          // 147
    &kS3Attributes,                                               // 148
    &kAzureAttributes,                                            // 149
    &kPostgresAttributes,                                         // 150
    &kMysqlAttributes,                                            // 151
    &kMongoAttributes,                                            // 152
    &kClickhouseAttributes,                                       // 153
    &kSnowflakeAttributes,                                        // 154
    &kKafkaAttributes,                                            // 155
    &kRedisAttributes,                                            // 156
};

}  // namespace trv::streams
