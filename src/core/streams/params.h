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

struct AddressBookConfig {
  std::string address_book_id;
  std::optional<std::string> objects_filter_path;
  std::vector<std::string> elements_filter_paths;
};

inline constexpr std::array kAddressBookConfigMembers{
    member<&AddressBookConfig::address_book_id>("address_book_id", "address_book_id",
                                                "Identifier of the address book to use."),
    member<&AddressBookConfig::objects_filter_path>(
        "objects_filter_path", "objects_filter_path",
        "Optional JSON path that resolves to an object whose fields are matched against the book."),
    member<&AddressBookConfig::elements_filter_paths>(
        "elements_filter_paths", "elements_filter_paths",
        "JSON paths whose resolved values are matched against the book's addresses."),
};
inline constexpr std::array<std::size_t, 3> kAddressBookConfigCtorOrder{0, 2, 1};
inline constexpr RecordDesc kAddressBookConfig = with_ctor_order(
    record_desc<AddressBookConfig>(
        "AddressBookConfig", ClassKind::WithCtor, kAddressBookConfigMembers,
        "Links a stream's filter to an address book so JSON paths resolve against its\nmanaged address set.",
        "(address_book_id, elements_filter_paths, objects_filter_path=None)"),
    kAddressBookConfigCtorOrder);
constexpr const RecordDesc* trv_describe(const AddressBookConfig*) { return &kAddressBookConfig; }

/// The query of `list_streams`, in the order of its pairs.
struct ListStreamsParams {
  std::optional<std::string> stream_type;
  std::optional<std::int64_t> offset;
  std::optional<std::int64_t> limit;
  std::optional<std::string> order_by;
  std::optional<std::string> order_direction;
};

inline constexpr std::array kListStreamsParamsMembers{
    member<&ListStreamsParams::stream_type>("stream_type", "type"),
    member<&ListStreamsParams::offset>("offset", "offset"),
    member<&ListStreamsParams::limit>("limit", "limit"),
    member<&ListStreamsParams::order_by>("order_by", "order_by"),
    member<&ListStreamsParams::order_direction>("order_direction", "order_direction"),
};
inline constexpr RecordDesc kListStreamsParams =
    record_desc<ListStreamsParams>("ListStreamsParams", ClassKind::Hidden, kListStreamsParamsMembers);
constexpr const RecordDesc* trv_describe(const ListStreamsParams*) { return &kListStreamsParams; }

/// The body of `create_stream`; the destination is written as two keys of the body itself.
struct CreateStreamParams {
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
  std::optional<AddressBookConfig> address_book_config;
  std::optional<StreamMetadataLocation> include_stream_metadata;
  std::optional<ProductType> product_type;
  std::optional<StreamStatus> status;
  std::optional<std::string> notification_email;
  std::optional<std::int32_t> charge_min_cap;
  std::optional<std::int32_t> fix_block_reorgs;
  std::optional<bool> elastic_batch_enabled;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

inline constexpr std::array kCreateStreamParamsMembers{
    member<&CreateStreamParams::name>("name", "name"),
    member<&CreateStreamParams::region>("region", "region"),
    member<&CreateStreamParams::network>("network", "network"),
    member<&CreateStreamParams::dataset>("dataset", "dataset"),
    member<&CreateStreamParams::start_range>("start_range", "start_range"),
    member<&CreateStreamParams::end_range>("end_range", "end_range"),
    member<&CreateStreamParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&CreateStreamParams::plan>("plan", "plan"),
    member<&CreateStreamParams::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&CreateStreamParams::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&CreateStreamParams::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&CreateStreamParams::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&CreateStreamParams::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                               "max_buffer_processing_workers"),
    member<&CreateStreamParams::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&CreateStreamParams::filter_function>("filter_function", "filter_function"),
    member<&CreateStreamParams::filter_language>("filter_language", "filter_language"),
    member<&CreateStreamParams::address_book_config>("address_book_config", "address_book_config"),
    member<&CreateStreamParams::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&CreateStreamParams::product_type>("product_type", "product_type"),
    member<&CreateStreamParams::status>("status", "status"),
    member<&CreateStreamParams::notification_email>("notification_email", "notification_email"),
    member<&CreateStreamParams::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&CreateStreamParams::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&CreateStreamParams::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&CreateStreamParams::extra_destinations>("extra_destinations", "extra_destinations"),
};
inline constexpr RecordDesc kCreateStreamParams =
    record_desc<CreateStreamParams>("CreateStreamParams", ClassKind::Hidden, kCreateStreamParamsMembers);
constexpr const RecordDesc* trv_describe(const CreateStreamParams*) { return &kCreateStreamParams; }

/// The body of `update_stream`: only the members present are written.
struct UpdateStreamParams {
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
  std::optional<std::string> memo;
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};

inline constexpr std::array kUpdateStreamParamsMembers{
    member<&UpdateStreamParams::name>("name", "name"),
    member<&UpdateStreamParams::region>("region", "region"),
    member<&UpdateStreamParams::network>("network", "network"),
    member<&UpdateStreamParams::dataset>("dataset", "dataset"),
    member<&UpdateStreamParams::start_range>("start_range", "start_range"),
    member<&UpdateStreamParams::end_range>("end_range", "end_range"),
    member<&UpdateStreamParams::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&UpdateStreamParams::plan>("plan", "plan"),
    member<&UpdateStreamParams::threshold_fetch_buffer>("threshold_fetch_buffer", "threshold_fetch_buffer"),
    member<&UpdateStreamParams::dataset_batch_size>("dataset_batch_size", "dataset_batch_size"),
    member<&UpdateStreamParams::max_batch_size>("max_batch_size", "max_batch_size"),
    member<&UpdateStreamParams::max_buffer_range_size>("max_buffer_range_size", "max_buffer_range_size"),
    member<&UpdateStreamParams::max_buffer_processing_workers>("max_buffer_processing_workers",
                                                               "max_buffer_processing_workers"),
    member<&UpdateStreamParams::keep_distance_from_tip>("keep_distance_from_tip", "keep_distance_from_tip"),
    member<&UpdateStreamParams::filter_function>("filter_function", "filter_function"),
    member<&UpdateStreamParams::filter_language>("filter_language", "filter_language"),
    member<&UpdateStreamParams::address_book_config>("address_book_config", "address_book_config"),
    member<&UpdateStreamParams::include_stream_metadata>("include_stream_metadata", "include_stream_metadata"),
    member<&UpdateStreamParams::notification_email>("notification_email", "notification_email"),
    member<&UpdateStreamParams::charge_min_cap>("charge_min_cap", "charge_min_cap"),
    member<&UpdateStreamParams::fix_block_reorgs>("fix_block_reorgs", "fix_block_reorgs"),
    member<&UpdateStreamParams::elastic_batch_enabled>("elastic_batch_enabled", "elastic_batch_enabled"),
    member<&UpdateStreamParams::status>("status", "status"),
    member<&UpdateStreamParams::memo>("memo", "memo"),
    member<&UpdateStreamParams::extra_destinations>("extra_destinations", "extra_destinations"),
};
inline constexpr RecordDesc kUpdateStreamParams =
    record_desc<UpdateStreamParams>("UpdateStreamParams", ClassKind::Hidden, kUpdateStreamParamsMembers);
constexpr const RecordDesc* trv_describe(const UpdateStreamParams*) { return &kUpdateStreamParams; }

/// The body of `test_filter`.
struct TestFilterParams {
  std::string network;
  StreamDataset dataset{};
  std::string block;
  std::optional<std::string> filter_function;
  std::optional<FilterLanguage> filter_language;
  std::optional<AddressBookConfig> address_book_config;
};

inline constexpr std::array kTestFilterParamsMembers{
    member<&TestFilterParams::network>("network", "network"),
    member<&TestFilterParams::dataset>("dataset", "dataset"),
    member<&TestFilterParams::block>("block", "block"),
    member<&TestFilterParams::filter_function>("filter_function", "filter_function"),
    member<&TestFilterParams::filter_language>("filter_language", "filter_language"),
    member<&TestFilterParams::address_book_config>("address_book_config", "address_book_config"),
};
inline constexpr RecordDesc kTestFilterParams =
    record_desc<TestFilterParams>("TestFilterParams", ClassKind::Hidden, kTestFilterParamsMembers);
constexpr const RecordDesc* trv_describe(const TestFilterParams*) { return &kTestFilterParams; }

}  // namespace trv::streams
