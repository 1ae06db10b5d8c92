// src/core/kvstore/sets.h — kvstore sets: entries, pages, bodies and the five set operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvstore/envelope.h"
#include "operation.h"
#include "record.h"

namespace trv::kvstore {

inline constexpr std::string_view kCursorDoc = "Cursor for the next page; empty string when there are no more pages.";

struct KvSetEntry {
  std::string key;
  std::string value;
};

inline constexpr std::array kKvSetEntryMembers{
    member<&KvSetEntry::key>("key", "key", "Key identifying the set."),
    member<&KvSetEntry::value>("value", "value", "Stored string value."),
};
inline constexpr RecordDesc kKvSetEntry =
    record_desc<KvSetEntry>("KvSetEntry", ClassKind::WithCtor, kKvSetEntryMembers,
                            "A single key/value entry returned by `get_sets`.", "(key, value)");
constexpr const RecordDesc* trv_describe(const KvSetEntry*) { return &kKvSetEntry; }

struct GetSetsResponse {
  std::vector<KvSetEntry> data;
  std::string cursor;
};

inline constexpr std::array kGetSetsResponseMembers{
    member<&GetSetsResponse::data>("data", "data", "Key/value entries on the current page."),
    member<&GetSetsResponse::cursor>("cursor", "cursor", kCursorDoc),
};
inline constexpr RecordDesc kGetSetsResponse = record_desc<GetSetsResponse>(
    "GetSetsResponse", ClassKind::WithCtor, kGetSetsResponseMembers, "Response from `get_sets`.", "(data, cursor)");
constexpr const RecordDesc* trv_describe(const GetSetsResponse*) { return &kGetSetsResponse; }

struct GetSetResponse {
  std::string value;
};

inline constexpr std::array kGetSetResponseMembers{
    member<&GetSetResponse::value>("value", "value", "Stored string value."),
};
inline constexpr RecordDesc kGetSetResponse = record_desc<GetSetResponse>(
    "GetSetResponse", ClassKind::WithCtor, kGetSetResponseMembers, "Response from `get_set`.", "(value)");
constexpr const RecordDesc* trv_describe(const GetSetResponse*) { return &kGetSetResponse; }

// ==== Request bodies (library only); the two also serve as the arguments of their operations ====

struct CreateSetParams {
  std::string key;
  std::string value;
};

inline constexpr std::array kCreateSetParamsMembers{
    member<&CreateSetParams::key>("key", "key"),
    member<&CreateSetParams::value>("value", "value"),
};
inline constexpr RecordDesc kCreateSetParams =
    record_desc<CreateSetParams>("CreateSetParams", ClassKind::Hidden, kCreateSetParamsMembers);
constexpr const RecordDesc* trv_describe(const CreateSetParams*) { return &kCreateSetParams; }

struct BulkSetsParams {
  std::optional<StrMap> add_sets;
  std::optional<std::vector<std::string>> delete_sets;
};

inline constexpr std::array kBulkSetsParamsMembers{
    member<&BulkSetsParams::add_sets>("add_sets", "add_sets"),
    member<&BulkSetsParams::delete_sets>("delete_sets", "delete_sets"),
};
inline constexpr RecordDesc kBulkSetsParams =
    record_desc<BulkSetsParams>("BulkSetsParams", ClassKind::Hidden, kBulkSetsParamsMembers);
constexpr const RecordDesc* trv_describe(const BulkSetsParams*) { return &kBulkSetsParams; }

// ==== Operation arguments (shared with the list operations) ====

struct KeyArgs {
  std::string key;
};

inline constexpr std::array kKeyArgsMembers{segment_param<&KeyArgs::key>("key")};
inline constexpr RecordDesc kKeyArgs = record_desc<KeyArgs>("KeyArgs", ClassKind::Hidden, kKeyArgsMembers);
constexpr const RecordDesc* trv_describe(const KeyArgs*) { return &kKeyArgs; }

struct PageArgs {
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;
};

inline constexpr std::array kPageArgsMembers{
    member<&PageArgs::limit>("limit", "limit"),
    member<&PageArgs::cursor>("cursor", "cursor"),
};
inline constexpr RecordDesc kPageArgs = record_desc<PageArgs>("PageArgs", ClassKind::Hidden, kPageArgsMembers);
constexpr const RecordDesc* trv_describe(const PageArgs*) { return &kPageArgs; }

// ==== Operations ====

inline constexpr OpDesc kCreateSetOp{
    "create_set", "($self, key, value)", "Creates a new set, storing a single string value under the given key.",
    &kCreateSetParams, nullptr, "None", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Post).lit("sets").body(args_as<CreateSetParams>(p)).done();
    }};

inline constexpr OpDesc kGetSetsOp{
    "get_sets", "($self, limit=None, cursor=None)",
    "Returns a paginated page of key/value entries from the store. Use the\n"
    "response `cursor` to fetch subsequent pages.",
    &kPageArgs, &kGetSetsResponse, "GetSetsResponse", [](const void* p) {
      const auto& a = args_as<PageArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Get).lit("sets").q("limit", a.limit).q("cursor", a.cursor).done();
    }};

inline constexpr OpDesc kGetSetOp{
    "get_set", "($self, key)", "Returns the string value stored for a single set by key.", &kKeyArgs,
    &kApiResponse<GetSetResponse>, "GetSetResponse", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Get).lit("sets/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

inline constexpr OpDesc kBulkSetsOp{
    "bulk_sets", "($self, add_sets=None, delete_sets=None)",
    "Adds and removes multiple sets in a single request. Either `add_sets`,\n"
    "`delete_sets`, or both may be supplied.",
    &kBulkSetsParams, nullptr, "None", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Post).lit("sets/bulk").body(args_as<BulkSetsParams>(p)).done();
    }};

inline constexpr OpDesc kDeleteSetOp{
    "delete_set", "($self, key)", "Removes a single set by key.", &kKeyArgs, nullptr, "None", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Delete).lit("sets/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

}  // namespace trv::kvstore
