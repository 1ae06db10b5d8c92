// src/core/streams/params.h — what the streams operations send: the list query, the create, update and
// filter-test bodies, and the address-book link they may carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record.h"
#include "streams/destination.h"
#include "streams/vocabularies.h"

namespace trv::streams {

// CreateStreamParams, UpdateStreamParams, TestFilterParams and Stream may each carry one of these.
struct AddressBookConfig {
  // This is required text, while the two filter members below may be absent or empty.
  std::string address_book_id;
  std::optional<std::string> objects_filter_path;
  // This is a plain vector, so having no paths means an empty list, not an absent one, unlike
  // objects_filter_path.
  std::vector<std::string> elements_filter_paths;
};

// The constructor takes elements_filter_paths second and objects_filter_path third: position 1
// reads member 2, and position 2 reads member 1.
inline constexpr std::array<std::size_t, 3> kAddressBookConfigCtorOrder{0, 2, 1};
extern const RecordDesc kAddressBookConfig;
constexpr const RecordDesc* trv_describe(const AddressBookConfig*) { return &kAddressBookConfig; }

/// The query of `list_streams`, in the order of its pairs.
struct ListStreamsParams {
  // All five members are optional; stream_type, order_by and order_direction are free text rather
  // than closed word lists.
  std::optional<std::string> stream_type;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> limit;
  std::optional<std::string> order_by;
  std::optional<std::string> order_direction;
};

extern const RecordDesc kListStreamsParams;
constexpr const RecordDesc* trv_describe(const ListStreamsParams*) { return &kListStreamsParams; }

/// The body of `create_stream`; the destination is written as two keys of the body itself.
struct CreateStreamParams {
  // region comes before network here, unlike in CreateStreamArgs; fill_stream_body assigns by
  // name, so the two orders need not match.
  std::string name;
  StreamRegion region{};
  std::string network;
  StreamDataset dataset{};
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
  // This member is not in CreateStreamArgs, so it becomes present only if it is set after
  // fill_stream_body.
  std::optional<AddressBookConfig> address_book_config;
  std::optional<StreamMetadataLocation> include_stream_metadata;
  // product_type is the one create member that UpdateStreamParams lacks.
  std::optional<ProductType> product_type;
  std::optional<StreamStatus> status;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

extern const RecordDesc kCreateStreamParams;
constexpr const RecordDesc* trv_describe(const CreateStreamParams*) { return &kCreateStreamParams; }

/// The body of `update_stream`: only the members present are written.
struct UpdateStreamParams {
  // Every member is std::optional, including region and dataset, which are required in
  // CreateStreamParams; the stream id is not part of this body.
  std::optional<std::string> name;
  std::optional<StreamRegion> region;
  std::optional<std::string> network;
  std::optional<StreamDataset> dataset;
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
  std::optional<AddressBookConfig> address_book_config;
  std::optional<StreamMetadataLocation> include_stream_metadata;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  std::optional<StreamStatus> status;
  // memo is in this body only, not in CreateStreamParams.
  std::optional<std::string> memo;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

extern const RecordDesc kUpdateStreamParams;
constexpr const RecordDesc* trv_describe(const UpdateStreamParams*) { return &kUpdateStreamParams; }

/// The body of `test_filter`.
struct TestFilterParams {
  std::string network;
  // This is value-initialized to StreamDataset::Block; TestFilterArgs carries the word as text
  // until it is read into this member.
  StreamDataset dataset{};
  std::string block;
  std::optional<std::string> filter_function;
  std::optional<FilterLanguage> filter_language;
  // This is the only member with no counterpart in TestFilterArgs.
  std::optional<AddressBookConfig> address_book_config;
};

extern const RecordDesc kTestFilterParams;
constexpr const RecordDesc* trv_describe(const TestFilterParams*) { return &kTestFilterParams; }

}  // namespace trv::streams
