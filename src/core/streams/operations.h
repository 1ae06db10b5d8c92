// src/core/streams/operations.h — the ten streams operations: their parameters and the requests they send.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"
#include "streams/destination.h"
#include "streams/params.h"
#include "streams/stream.h"
#include "streams/vocabularies.h"

namespace trv::streams {

// ==== Operation arguments (signature order) ====

/// Copies the members that the create and update bodies share from the operation's arguments (the address book
/// is not a parameter and stays absent).
template <class Body, class Args>
void fill_stream_body(Body& body, const Args& a) {
  body.name = a.name;
  body.region = a.region;
  body.network = a.network;
  body.dataset = a.dataset;
  body.start_range = a.start_range;
  body.end_range = a.end_range;
  body.destination_attributes = a.destination_attributes;
  body.plan = a.plan;
  body.threshold_fetch_buffer = a.threshold_fetch_buffer;
  body.dataset_batch_size = a.dataset_batch_size;
  body.max_batch_size = a.max_batch_size;
  body.max_buffer_range_size = a.max_buffer_range_size;
  body.max_buffer_processing_workers = a.max_buffer_processing_workers;
  body.keep_distance_from_tip = a.keep_distance_from_tip;
  body.filter_function = a.filter_function;
  body.filter_language = a.filter_language;
  body.include_stream_metadata = a.include_stream_metadata;
  body.status = a.status;
  body.notification_email = a.notification_email;
  body.charge_min_cap = a.charge_min_cap;
  body.fix_block_reorgs = a.fix_block_reorgs;
  body.elastic_batch_enabled = a.elastic_batch_enabled;
  body.extra_destinations = a.extra_destinations;
}

/// Stub text of an extra-destinations parameter: any iterable of destination objects.
inline constexpr std::string_view kExtraDestinationsParamStub = "typing.Optional[typing.Any]";

/// create_stream: plain values first in signature order, then the destination objects, then the words
/// (the conversion order of the call).
struct CreateStreamArgs {
  std::string name;
  std::string network;
  StreamDataset dataset{};
  StreamRegion region{};
  std::int64_t start_range = 0;
  std::int64_t end_range = 0;
  DestinationAttributes destination_attributes;
  std::string plan;
  std::int64_t threshold_fetch_buffer = 0;
  std::optional<std::int64_t> dataset_batch_size;
  std::optional<std::int64_t> max_batch_size;
  std::optional<std::int64_t> max_buffer_range_size;
  std::optional<std::int64_t> max_buffer_processing_workers;
  std::optional<std::int64_t> keep_distance_from_tip;
  std::optional<std::string> filter_function;
  std::optional<FilterLanguage> filter_language;
  std::optional<StreamMetadataLocation> include_stream_metadata;
  std::optional<ProductType> product_type;
  std::optional<StreamStatus> status;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

inline constexpr std::array kCreateStreamArgsMembers{
    member<&CreateStreamArgs::name>("name", "name"),
    member<&CreateStreamArgs::network>("network", "network"),
    member<&CreateStreamArgs::dataset>("dataset", "dataset"),
    member<&CreateStreamArgs::region>("region", "region"),
    member<&CreateStreamArgs::start_range>("start_range", "start_range"),
    member<&CreateStreamArgs::end_range>("end_range", "end_range"),
    member<&CreateStreamArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateStreamArgs::plan>("plan", "plan"),
    member<&CreateStreamArgs::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&CreateStreamArgs::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&CreateStreamArgs::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&CreateStreamArgs::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&CreateStreamArgs::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                             "max_buffer_processing_workers"),
    member<&CreateStreamArgs::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&CreateStreamArgs::filter_function>("filter_function", "filter_function"),
    member<&CreateStreamArgs::filter_language>("filter_language", "filter_language"),
    member<&CreateStreamArgs::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&CreateStreamArgs::product_type>("product_type", "product_type"),
    member<&CreateStreamArgs::status>("status", "status"),
    member<&CreateStreamArgs::notification_email>("notification_email", "notification_email"),
    member<&CreateStreamArgs::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&CreateStreamArgs::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&CreateStreamArgs::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&CreateStreamArgs::extra_destinations>("extra_destinations", "extra_destinations", {},
                                                  Presence::Optional, kExtraDestinationsParamStub),
};
inline constexpr RecordDesc kCreateStreamArgs =
    record_desc<CreateStreamArgs>("CreateStreamArgs", ClassKind::Hidden, kCreateStreamArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateStreamArgs*) { return &kCreateStreamArgs; }

struct UpdateStreamArgs {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> network;
  std::optional<StreamDataset> dataset;
  std::optional<StreamRegion> region;
  std::optional<std::int64_t> start_range;
  std::optional<std::int64_t> end_range;
  std::optional<DestinationAttributes> destination_attributes;
  std::optional<std::string> plan;
  std::optional<std::int64_t> threshold_fetch_buffer;
  std::optional<std::int64_t> dataset_batch_size;
  std::optional<std::int64_t> max_batch_size;
  std::optional<std::int64_t> max_buffer_range_size;
  std::optional<std::int64_t> max_buffer_processing_workers;
  std::optional<std::int64_t> keep_distance_from_tip;
  std::optional<std::string> filter_function;
  std::optional<FilterLanguage> filter_language;
  std::optional<StreamMetadataLocation> include_stream_metadata;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  std::optional<StreamStatus> status;
  std::optional<std::string> memo;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

inline constexpr std::array kUpdateStreamArgsMembers{
    segment_param<&UpdateStreamArgs::id>("id"),
    member<&UpdateStreamArgs::name>("name", "name"),
    member<&UpdateStreamArgs::network>("network", "network"),
    member<&UpdateStreamArgs::dataset>("dataset", "dataset"),
    member<&UpdateStreamArgs::region>("region", "region"),
    member<&UpdateStreamArgs::start_range>("start_range", "start_range"),
    member<&UpdateStreamArgs::end_range>("end_range", "end_range"),
    member<&UpdateStreamArgs::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateStreamArgs::plan>("plan", "plan"),
    member<&UpdateStreamArgs::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&UpdateStreamArgs::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&UpdateStreamArgs::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&UpdateStreamArgs::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&UpdateStreamArgs::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                             "max_buffer_processing_workers"),
    member<&UpdateStreamArgs::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&UpdateStreamArgs::filter_function>("filter_function", "filter_function"),
    member<&UpdateStreamArgs::filter_language>("filter_language", "filter_language"),
    member<&UpdateStreamArgs::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&UpdateStreamArgs::notification_email>("notification_email", "notification_email"),
    member<&UpdateStreamArgs::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&UpdateStreamArgs::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&UpdateStreamArgs::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&UpdateStreamArgs::status>("status", "status"),
    member<&UpdateStreamArgs::memo>("memo", "memo"),
    member<&UpdateStreamArgs::extra_destinations>("extra_destinations", "extra_destinations", {},
                                                  Presence::Optional, kExtraDestinationsParamStub),
};
inline constexpr RecordDesc kUpdateStreamArgs =
    record_desc<UpdateStreamArgs>("UpdateStreamArgs", ClassKind::Hidden, kUpdateStreamArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateStreamArgs*) { return &kUpdateStreamArgs; }

/// test_filter: the words stay text here; they are read when the request is made, and a text that is no
/// word fails the operation on await.
struct TestFilterArgs {
  std::string network;
  std::string dataset;
  std::string block;
  std::optional<std::string> filter_function;
  std::optional<std::string> filter_language;
};

inline constexpr std::array kTestFilterArgsMembers{
    member<&TestFilterArgs::network>("network", "network"),
    member<&TestFilterArgs::dataset>("dataset", "dataset"),
    member<&TestFilterArgs::block>("block", "block"),
    member<&TestFilterArgs::filter_function>("filter_function", "filter_function"),
    member<&TestFilterArgs::filter_language>("filter_language", "filter_language"),
};
inline constexpr RecordDesc kTestFilterArgs =
    record_desc<TestFilterArgs>("TestFilterArgs", ClassKind::Hidden, kTestFilterArgsMembers);
constexpr const RecordDesc* trv_describe(const TestFilterArgs*) { return &kTestFilterArgs; }

struct StreamIdArgs {
  std::string id;
};

inline constexpr std::array kStreamIdArgsMembers{
    segment_param<&StreamIdArgs::id>("id"),
};
inline constexpr RecordDesc kStreamIdArgs =
    record_desc<StreamIdArgs>("StreamIdArgs", ClassKind::Hidden, kStreamIdArgsMembers);
constexpr const RecordDesc* trv_describe(const StreamIdArgs*) { return &kStreamIdArgs; }

struct EnabledCountArgs {
  std::optional<std::string> stream_type;
};

inline constexpr std::array kEnabledCountArgsMembers{
    member<&EnabledCountArgs::stream_type>("stream_type", "type"),
};
inline constexpr RecordDesc kEnabledCountArgs =
    record_desc<EnabledCountArgs>("EnabledCountArgs", ClassKind::Hidden, kEnabledCountArgsMembers);
constexpr const RecordDesc* trv_describe(const EnabledCountArgs*) { return &kEnabledCountArgs; }

// ==== Operations ====

inline constexpr OpDesc kCreateStreamOp{
    "create_stream",
    "($self, name, network, dataset, region, start_range, end_range, destination_attributes, plan, "
    "threshold_fetch_buffer, dataset_batch_size=None, max_batch_size=None, max_buffer_range_size=None, "
    "max_buffer_processing_workers=None, keep_distance_from_tip=None, filter_function=None, filter_language=None, "
    "include_stream_metadata=None, product_type=None, status=None, notification_email=None, charge_min_cap=None, "
    "fix_block_reorgs=None, elastic_batch_enabled=None, extra_destinations=None)",
    "Creates a new Stream on a given blockchain network and dataset, delivering\n"
    "batches to the configured destination. Start from a specific block for\n"
    "backfills or from the tip for real-time streaming, and optionally attach\n"
    "a base64-encoded JavaScript filter to transform data before delivery.\n"
    "The stream can be created in an active or paused state and supports\n"
    "reorg handling, distance-from-tip, elastic batching, notification emails,\n"
    "and extra destinations for multi-destination delivery.",
    &kCreateStreamArgs, &kStream, "Stream", [](const void* p) {
      const auto& a = args_as<CreateStreamArgs>(p);
      CreateStreamParams body;
      fill_stream_body(body, a);
      body.product_type = a.product_type;
      return RequestBuilder(Family::Streams, Method::Post).lit("streams").body(body).done();
    }};

inline constexpr OpDesc kListStreamsOp{
    "list_streams", "($self, stream_type=None, offset=None, limit=None, order_by=None, order_direction=None)",
    "Returns a paginated list of streams on the account. Each stream includes\n"
    "its full configuration \u2014 identifiers, timestamps, network and dataset,\n"
    "filter, block range, destination settings, and operational status \u2014 and\n"
    "surfaces advanced features such as elastic batching and extra\n"
    "destinations, where batches must be delivered to every configured\n"
    "destination before the stream advances. Supports pagination via\n"
    "`offset`/`limit` and sorting via `order_by`/`order_direction`, and can\n"
    "filter by stream type.",
    &kListStreamsParams, &kListStreamsResponse, "ListStreamsResponse", [](const void* p) {
      const auto& a = args_as<ListStreamsParams>(p);
      return RequestBuilder(Family::Streams, Method::Get)
          .lit("streams")
          .query()
          .q("type", a.stream_type)
          .q("offset", a.offset)
          .q("limit", a.limit)
          .q("order_by", a.order_by)
          .q("order_direction", a.order_direction)
          .done();
    }};

inline constexpr OpDesc kDeleteAllStreamsOp{
    "delete_all_streams", "($self)",
    "Removes every stream on the account. Takes no filters and cannot be\nundone.", &kNoArgs, nullptr, "None",
    [](const void*) { return RequestBuilder(Family::Streams, Method::Delete).lit("streams").done(); }};

inline constexpr OpDesc kGetStreamOp{
    "get_stream", "($self, id)",
    "Returns a single stream by ID, including its full configuration and\ncurrent status.", &kStreamIdArgs,
    &kStream, "Stream", [](const void* p) {
      const auto& a = args_as<StreamIdArgs>(p);
      return RequestBuilder(Family::Streams, Method::Get).lit("streams/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kUpdateStreamOp{
    "update_stream",
    "($self, id, name=None, network=None, dataset=None, region=None, start_range=None, end_range=None, "
    "destination_attributes=None, plan=None, threshold_fetch_buffer=None, dataset_batch_size=None, "
    "max_batch_size=None, max_buffer_range_size=None, max_buffer_processing_workers=None, "
    "keep_distance_from_tip=None, filter_function=None, filter_language=None, include_stream_metadata=None, "
    "notification_email=None, charge_min_cap=None, fix_block_reorgs=None, elastic_batch_enabled=None, "
    "status=None, memo=None, extra_destinations=None)",
    "Updates an existing stream's configuration. Only fields present on\n"
    "`params` are modified; omitted fields are left unchanged.",
    &kUpdateStreamArgs, &kStream, "Stream", [](const void* p) {
      const auto& a = args_as<UpdateStreamArgs>(p);
      UpdateStreamParams body;
      fill_stream_body(body, a);
      body.memo = a.memo;
      return RequestBuilder(Family::Streams, Method::Patch).lit("streams/").seg("id", a.id).body(body).done();
    }};

inline constexpr OpDesc kDeleteStreamOp{
    "delete_stream", "($self, id)", "Deletes a single stream by ID.", &kStreamIdArgs, nullptr, "None",
    [](const void* p) {
      const auto& a = args_as<StreamIdArgs>(p);
      return RequestBuilder(Family::Streams, Method::Delete).lit("streams/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kActivateStreamOp{
    "activate_stream", "($self, id)", "Activates a stream by ID, resuming delivery from its current position.",
    &kStreamIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<StreamIdArgs>(p);
      return RequestBuilder(Family::Streams, Method::Post).lit("streams/").seg("id", a.id).lit("/activate").done();
    }};

inline constexpr OpDesc kPauseStreamOp{
    "pause_stream", "($self, id)", "Pauses a stream by ID, halting delivery until it is activated again.",
    &kStreamIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<StreamIdArgs>(p);
      return RequestBuilder(Family::Streams, Method::Post).lit("streams/").seg("id", a.id).lit("/pause").done();
    }};

inline constexpr OpDesc kTestFilterOp{
    "test_filter", "($self, network, dataset, block, filter_function=None, filter_language=None)",
    "Runs a filter function against a specified block on a given network and\n"
    "dataset, returning the filter's output so it can be validated before\n"
    "being attached to a live stream.",
    &kTestFilterArgs, &kTestFilterResponse, "TestFilterResponse", [](const void* p) {
      const auto& a = args_as<TestFilterArgs>(p);
      TestFilterParams body;
      body.network = a.network;
      body.block = a.block;
      body.filter_function = a.filter_function;
      RequestBuilder b(Family::Streams, Method::Post);
      b.lit("streams/test_filter").word(body.dataset, a.dataset);
      if (a.filter_language) b.word(body.filter_language.emplace(), *a.filter_language);
      return b.body(body).done();
    }};

inline constexpr OpDesc kGetEnabledCountOp{
    "get_enabled_count", "($self, stream_type=None)",
    "Returns the total count of currently enabled (active) streams on the\n"
    "account, optionally filtered by stream type.",
    &kEnabledCountArgs, &kEnabledCountResponse, "EnabledCountResponse", [](const void* p) {
      const auto& a = args_as<EnabledCountArgs>(p);
      RequestBuilder b(Family::Streams, Method::Get);
      b.lit("streams/enabled_count");
      if (a.stream_type) b.q("type", *a.stream_type);  // the query is opened only with its pair
      return b.done();
    }};

}  // namespace trv::streams
