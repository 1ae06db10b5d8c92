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

inline constexpr std::array kStreamMembers{
    member<&Stream::id>("id", "id"),
    member<&Stream::name>("name", "name"),
    member<&Stream::status>("status", "status"),
    member<&Stream::created_at>("created_at", "created_at"),
    member<&Stream::updated_at>("updated_at", "updated_at"),
    member<&Stream::sequence>("sequence", "sequence"),
    member<&Stream::network>("network", "network"),
    member<&Stream::dataset>("dataset", "dataset"),
    member<&Stream::region>("region", "region"),
    member<&Stream::start_range>("start_range", "start_range"),
    member<&Stream::end_range>("end_range", "end_range"),
    member<&Stream::plan>("plan", "plan"),
    member<&Stream::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&Stream::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&Stream::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&Stream::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&Stream::max_buffer_processing_workers>("max_buffer_processing_workers", "max_buffer_processing_workers"),
    member<&Stream::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&Stream::filter_function>("filter_function", "filter_function"),
    member<&Stream::filter_language>("filter_language", "filter_language"),
    member<&Stream::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&Stream::product_type>("product_type", "product_type"),
    member<&Stream::notification_email>("notification_email", "notification_email"),
    member<&Stream::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&Stream::current_hash>("current_hash", "current_hash"),
    member<&Stream::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&Stream::trv_account_id>("trv_account_id", "trv_account_id"),
    member<&Stream::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&Stream::memo>("memo", "memo"),
    member<&Stream::address_book_config>("address_book_config", "address_book_config"),
    member<&Stream::destination_attributes>("destination_attributes", "destination_attributes", {},
                                            Presence::Optional, kDestinationStub),
    member<&Stream::extra_destinations>("extra_destinations", "extra_destinations", {}, Presence::Optional,
                                        kExtraDestinationsStub),
};
inline constexpr RecordDesc kStream = record_desc<Stream>("Stream", ClassKind::ReadOnly, kStreamMembers);
constexpr const RecordDesc* trv_describe(const Stream*) { return &kStream; }

struct PageInfo {
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::int64_t total = 0;
};

inline constexpr std::array kPageInfoMembers{
    member<&PageInfo::limit>("limit", "limit", "Page size used for this response."),
    member<&PageInfo::offset>("offset", "offset", "Starting index of this page within the full result set."),
    member<&PageInfo::total>("total", "total", "Total number of items matching the query across all pages."),
};
inline constexpr RecordDesc kPageInfo = record_desc<PageInfo>(
    "PageInfo", ClassKind::Plain, kPageInfoMembers, "Pagination metadata returned alongside a paginated result set.");
constexpr const RecordDesc* trv_describe(const PageInfo*) { return &kPageInfo; }

struct ListStreamsResponse {
  std::vector<Stream> data;
  PageInfo page_info;
};

inline constexpr std::array kListStreamsResponseMembers{
    member<&ListStreamsResponse::data>("data", "data"),
    member<&ListStreamsResponse::page_info>("page_info", "pageInfo"),
};
inline constexpr RecordDesc kListStreamsResponse =
    record_desc<ListStreamsResponse>("ListStreamsResponse", ClassKind::ReadOnly, kListStreamsResponseMembers);
constexpr const RecordDesc* trv_describe(const ListStreamsResponse*) { return &kListStreamsResponse; }

struct EnabledCountResponse {
  std::int64_t total = 0;
};

inline constexpr std::array kEnabledCountResponseMembers{
    member<&EnabledCountResponse::total>("total", "total", "Total count of currently enabled streams."),
};
inline constexpr RecordDesc kEnabledCountResponse = record_desc<EnabledCountResponse>(
    "EnabledCountResponse", ClassKind::Plain, kEnabledCountResponseMembers, "Result of `get_enabled_count`.");
constexpr const RecordDesc* trv_describe(const EnabledCountResponse*) { return &kEnabledCountResponse; }

struct TestFilterResponse {
  JsonText result;
  std::vector<std::string> logs;
};

inline constexpr std::array kTestFilterResponseMembers{
    member<&TestFilterResponse::result>(
        "result", "result",
        "Filter output as a JSON string. Shape depends on the dataset and the user's filter function."),
    member<&TestFilterResponse::logs>("logs", "logs", "Log lines emitted by the filter function during evaluation."),
};
inline constexpr RecordDesc kTestFilterResponse = record_desc<TestFilterResponse>(
    "TestFilterResponse", ClassKind::Plain, kTestFilterResponseMembers, "Result of a `test_filter` call.");
constexpr const RecordDesc* trv_describe(const TestFilterResponse*) { return &kTestFilterResponse; }

}  // namespace trv::streams
