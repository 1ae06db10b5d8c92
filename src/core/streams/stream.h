// src/core/streams/stream.h — what the streams service returns: one stream, a page of streams, the enabled
// count and a filter test's outcome.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"
#include "streams/destination.h"
#include "streams/params.h"

namespace trv::streams {

/// One stream as the service sends it. Word-like members stay plain text here: a reply may carry any word.
/// The main destination has no key of its own: it is read from the "destination" and "destination_attributes"
/// keys of the stream object, and a pair that does not read leaves it absent.
struct Stream {
  std::string id;
  std::string name;
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::int64_t sequence = 0;
  std::string network;
  std::string dataset;
  std::string region;
  std::int64_t start_range = 0;
  std::int64_t end_range = 0;
  std::optional<std::string> plan;
  std::optional<std::int64_t> threshold_fetch_buffer;
  std::optional<std::int64_t> dataset_batch_size;
  std::optional<std::int64_t> max_batch_size;
  std::optional<std::int64_t> max_buffer_range_size;
  std::optional<std::int64_t> max_buffer_processing_workers;
  std::optional<std::int64_t> keep_distance_from_tip;
  std::optional<std::string> filter_function;
  std::optional<std::string> filter_language;
  std::optional<std::string> include_stream_metadata;
  std::optional<std::string> product_type;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<std::string> current_hash;
  std::optional<bool> elastic_batch_enabled;
  std::optional<std::string> trv_account_id;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::string> memo;
  std::optional<AddressBookConfig> address_book_config;
  std::optional<DestinationAttributes> destination_attributes;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

/// Stub texts of the two destination properties of a stream.
inline constexpr std::string_view kDestinationStub =
    "typing.Optional[typing.Union[StreamWebhookDestination, StreamS3Destination, StreamAzureDestination, "
    "StreamPostgresDestination, StreamMysqlDestination, StreamMongoDestination, StreamClickhouseDestination, "
    "StreamSnowflakeDestination, StreamKafkaDestination, StreamRedisDestination]]";
inline constexpr std::string_view kExtraDestinationsStub =
    "typing.Optional[typing.List[typing.Union[StreamWebhookDestination, StreamS3Destination, "
    "StreamAzureDestination, StreamPostgresDestination, StreamMysqlDestination, StreamMongoDestination, "
    "StreamClickhouseDestination, StreamSnowflakeDestination, StreamKafkaDestination, StreamRedisDestination]]]";

extern const RecordDesc kStream;
constexpr const RecordDesc* trv_describe(const Stream*) { return &kStream; }

struct PageInfo {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::int64_t total = 0;
};

extern const RecordDesc kPageInfo;
constexpr const RecordDesc* trv_describe(const PageInfo*) { return &kPageInfo; }

struct ListStreamsResponse {
  std::vector<Stream> data;
  PageInfo page_info;
};

extern const RecordDesc kListStreamsResponse;
constexpr const RecordDesc* trv_describe(const ListStreamsResponse*) { return &kListStreamsResponse; }

struct EnabledCountResponse {
  std::int64_t total = 0;
};

extern const RecordDesc kEnabledCountResponse;
constexpr const RecordDesc* trv_describe(const EnabledCountResponse*) { return &kEnabledCountResponse; }

struct TestFilterResponse {
  JsonText result;
  std::vector<std::string> logs;
};

extern const RecordDesc kTestFilterResponse;
constexpr const RecordDesc* trv_describe(const TestFilterResponse*) { return &kTestFilterResponse; }

}  // namespace trv::streams
