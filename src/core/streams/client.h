// src/core/streams/client.h — the streams client and its record classes in registration order (client.cc defines the
// descriptions of every streams header).
#pragma once

#include <array>
#include <cstddef>

#include "operation.h"
#include "record.h"
#include "streams/destination.h"
#include "streams/operations.h"
#include "streams/params.h"
#include "streams/stream.h"

namespace trv::streams {

/// The client: its name and its operations in method-table order.
extern const ClientDesc kStreamsClient;
/// The number of its operations (the Python binding makes one entry point per operation).
inline constexpr std::size_t kStreamsOpCount = 10;

/// The record classes registered after the client, in module registration order (the number is the class's
/// position in the module's registration list).
inline constexpr std::array kStreamsClasses{
    static_cast<const RecordDesc*>(&kStream),  // 134
    &kListStreamsResponse,                     // 135
    &kStreamWebhookDestination,                // 136
    &kStreamS3Destination,                     // 137
    &kStreamAzureDestination,                  // 138
    &kStreamPostgresDestination,               // 139
    &kStreamMysqlDestination,                  // 140
    &kStreamMongoDestination,                  // 141
    &kStreamClickhouseDestination,             // 142
    &kStreamSnowflakeDestination,              // 143
    &kStreamKafkaDestination,                  // 144
    &kStreamRedisDestination,                  // 145
    &kAddressBookConfig,                       // 146
    &kWebhookAttributes,                       // 147
    &kS3Attributes,                            // 148
    &kAzureAttributes,                         // 149
    &kPostgresAttributes,                      // 150
    &kMysqlAttributes,                         // 151
    &kMongoAttributes,                         // 152
    &kClickhouseAttributes,                    // 153
    &kSnowflakeAttributes,                     // 154
    &kKafkaAttributes,                         // 155
    &kRedisAttributes,                         // 156
    &kPageInfo,                                // 157
    &kTestFilterResponse,                      // 158
    &kEnabledCountResponse,                    // 159
};

}  // namespace trv::streams
