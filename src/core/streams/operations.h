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
  // Members are copied by name, so the different member orders of the argument and body structs do
  // not matter. For the update pair both sides are std::optional, so an absent argument stays
  // absent in the body.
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
  // The destination list is copied whole, along with the kind chosen in each variant.
  body.extra_destinations = a.extra_destinations;
}

/// Stub text of an extra-destinations parameter: any iterable of destination objects.
inline constexpr std::string_view kExtraDestinationsParamStub = "typing.Optional[typing.Any]";

/// create_stream: plain values first in signature order, then the destination objects, then the words
/// (the conversion order of the call).
struct CreateStreamArgs {
  // The body orders its first members as name, region, network, dataset, while this struct orders
  // them as name, network, dataset, region.
  std::string name;
  std::string network;
  // This is value-initialized to 0, which is StreamDataset::Block, word "block"; region below
  // likewise starts at UsaEast, word "usa_east".
  StreamDataset dataset{};
  StreamRegion region{};
  std::int64_t start_range = 0;
  std::int64_t end_range = 0;
  // This is required, and a default-constructed variant holds its first alternative: a
  // WebhookAttributes with an empty url and zero counters.
  DestinationAttributes destination_attributes;
  std::string plan;
  std::int64_t threshold_fetch_buffer = 0;
  // The five batching and buffer sizes are optional 64-bit values, while threshold_fetch_buffer
  // above is required and defaults to 0.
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
  // charge_min_cap and fix_block_reorgs are 32-bit, unlike the 64-bit sizes above.
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  // std::nullopt means no list was given, while an empty vector is a given list with no entries.
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

extern const RecordDesc kCreateStreamArgs;
constexpr const RecordDesc* trv_describe(const CreateStreamArgs*) { return &kCreateStreamArgs; }

struct UpdateStreamArgs {
  // This is the only required member; the update body has no id, so fill_stream_body does not copy
  // it.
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
  // memo appears only in the update arguments and body, not in the create ones.
  std::optional<std::string> memo;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

extern const RecordDesc kUpdateStreamArgs;
constexpr const RecordDesc* trv_describe(const UpdateStreamArgs*) { return &kUpdateStreamArgs; }

/// test_filter: the words stay text here; they are read when the request is made, and a text that is no
/// word fails the operation on await.
struct TestFilterArgs {
  // All three leading members are required text.
  std::string network;
  std::string dataset;
  std::string block;
  std::optional<std::string> filter_function;
  std::optional<std::string> filter_language;
};

extern const RecordDesc kTestFilterArgs;
constexpr const RecordDesc* trv_describe(const TestFilterArgs*) { return &kTestFilterArgs; }

struct StreamIdArgs {
  // This is a single required string, and the record has no optional members.
  std::string id;
};

extern const RecordDesc kStreamIdArgs;
constexpr const RecordDesc* trv_describe(const StreamIdArgs*) { return &kStreamIdArgs; }

struct EnabledCountArgs {
  // This is plain optional text, like stream_type in ListStreamsParams, not a ProductType word.
  std::optional<std::string> stream_type;
};

extern const RecordDesc kEnabledCountArgs;
constexpr const RecordDesc* trv_describe(const EnabledCountArgs*) { return &kEnabledCountArgs; }

// ==== Operations ====

extern const OpDesc kCreateStreamOp;
// With kCreateStreamOp above there are ten descriptors, the number that kStreamsOpCount gives, so
// adding or removing an operation means changing that count as well.
extern const OpDesc kListStreamsOp;
extern const OpDesc kDeleteAllStreamsOp;
extern const OpDesc kGetStreamOp;
extern const OpDesc kUpdateStreamOp;
extern const OpDesc kDeleteStreamOp;
extern const OpDesc kActivateStreamOp;
extern const OpDesc kPauseStreamOp;
extern const OpDesc kTestFilterOp;
extern const OpDesc kGetEnabledCountOp;

}  // namespace trv::streams
