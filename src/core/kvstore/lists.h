// src/core/kvstore/lists.h — kvstore lists: key and item pages, membership, bodies and the eight list operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvstore/envelope.h"
#include "kvstore/sets.h"
#include "operation.h"
#include "record.h"

namespace trv::kvstore {

struct GetListsData {
  std::vector<std::string> keys;
};

inline constexpr std::array kGetListsDataMembers{
    member<&GetListsData::keys>("keys", "keys", "List keys on the current page."),
};
inline constexpr RecordDesc kGetListsData = record_desc<GetListsData>(
    "GetListsData", ClassKind::WithCtor, kGetListsDataMembers, "Inner data for `get_lists` responses.", "(keys)");
constexpr const RecordDesc* trv_describe(const GetListsData*) { return &kGetListsData; }

struct GetListsResponse {
  GetListsData data;
  std::string cursor;
};

inline constexpr std::array kGetListsResponseMembers{
    member<&GetListsResponse::data>("data", "data", "List keys on the current page."),
    member<&GetListsResponse::cursor>("cursor", "cursor", kCursorDoc),
};
inline constexpr RecordDesc kGetListsResponse =
    record_desc<GetListsResponse>("GetListsResponse", ClassKind::WithCtor, kGetListsResponseMembers,
                                  "Response from `get_lists`.", "(data, cursor)");
constexpr const RecordDesc* trv_describe(const GetListsResponse*) { return &kGetListsResponse; }

struct GetListData {
  std::vector<std::string> items;
};

inline constexpr std::array kGetListDataMembers{
    member<&GetListData::items>("items", "items", "Items in the list on the current page."),
};
inline constexpr RecordDesc kGetListData = record_desc<GetListData>(
    "GetListData", ClassKind::WithCtor, kGetListDataMembers, "Inner data for `get_list` responses.", "(items)");
constexpr const RecordDesc* trv_describe(const GetListData*) { return &kGetListData; }

struct GetListResponse {
  GetListData data;
  std::string cursor;
};

inline constexpr std::array kGetListResponseMembers{
    member<&GetListResponse::data>("data", "data", "Items for the list on the current page."),
    member<&GetListResponse::cursor>("cursor", "cursor", kCursorDoc),
};
inline constexpr RecordDesc kGetListResponse = record_desc<GetListResponse>(
    "GetListResponse", ClassKind::WithCtor, kGetListResponseMembers, "Response from `get_list`.", "(data, cursor)");
constexpr const RecordDesc* trv_describe(const GetListResponse*) { return &kGetListResponse; }

struct ListContainsItemResponse {
  bool exists = false;
};

inline constexpr std::array kListContainsItemResponseMembers{
    member<&ListContainsItemResponse::exists>("exists", "exists", "`true` when the item is present in the list."),
};
inline constexpr RecordDesc kListContainsItemResponse =
    record_desc<ListContainsItemResponse>("ListContainsItemResponse", ClassKind::WithCtor,
                                          kListContainsItemResponseMembers, "Response from `list_contains_item`.",
                                          "(exists)");
constexpr const RecordDesc* trv_describe(const ListContainsItemResponse*) { return &kListContainsItemResponse; }

// ==== Request bodies (library only); `create_list` also takes its body as its arguments ====

struct CreateListParams {
  std::string key;
  std::vector<std::string> items;
};

inline constexpr std::array kCreateListParamsMembers{
    member<&CreateListParams::key>("key", "key"),
    member<&CreateListParams::items>("items", "items"),
};
inline constexpr RecordDesc kCreateListParams =
    record_desc<CreateListParams>("CreateListParams", ClassKind::Hidden, kCreateListParamsMembers);
constexpr const RecordDesc* trv_describe(const CreateListParams*) { return &kCreateListParams; }

struct UpdateListParams {
  std::optional<std::vector<std::string>> add_items;
  std::optional<std::vector<std::string>> remove_items;
};

inline constexpr std::array kUpdateListParamsMembers{
    member<&UpdateListParams::add_items>("add_items", "add_items"),
    member<&UpdateListParams::remove_items>("remove_items", "remove_items"),
};
inline constexpr RecordDesc kUpdateListParams =
    record_desc<UpdateListParams>("UpdateListParams", ClassKind::Hidden, kUpdateListParamsMembers);
constexpr const RecordDesc* trv_describe(const UpdateListParams*) { return &kUpdateListParams; }

struct AddListItemParams {
  std::string item;
};

inline constexpr std::array kAddListItemParamsMembers{member<&AddListItemParams::item>("item", "item")};
inline constexpr RecordDesc kAddListItemParams =
    record_desc<AddListItemParams>("AddListItemParams", ClassKind::Hidden, kAddListItemParamsMembers);
constexpr const RecordDesc* trv_describe(const AddListItemParams*) { return &kAddListItemParams; }

// ==== Operation arguments ====

struct ListPageArgs {
  std::string key;
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;
};

inline constexpr std::array kListPageArgsMembers{
    segment_param<&ListPageArgs::key>("key"),
    member<&ListPageArgs::limit>("limit", "limit"),
    member<&ListPageArgs::cursor>("cursor", "cursor"),
};
inline constexpr RecordDesc kListPageArgs =
    record_desc<ListPageArgs>("ListPageArgs", ClassKind::Hidden, kListPageArgsMembers);
constexpr const RecordDesc* trv_describe(const ListPageArgs*) { return &kListPageArgs; }

struct UpdateListArgs {
  std::string key;
  std::optional<std::vector<std::string>> add_items;
  std::optional<std::vector<std::string>> remove_items;
};

inline constexpr std::array kUpdateListArgsMembers{
    segment_param<&UpdateListArgs::key>("key"),
    member<&UpdateListArgs::add_items>("add_items", "add_items"),
    member<&UpdateListArgs::remove_items>("remove_items", "remove_items"),
};
inline constexpr RecordDesc kUpdateListArgs =
    record_desc<UpdateListArgs>("UpdateListArgs", ClassKind::Hidden, kUpdateListArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateListArgs*) { return &kUpdateListArgs; }

struct KeyItemArgs {
  std::string key;
  std::string item;
};

inline constexpr std::array kKeyItemArgsMembers{
    segment_param<&KeyItemArgs::key>("key"),
    segment_param<&KeyItemArgs::item>("item"),
};
inline constexpr RecordDesc kKeyItemArgs =
    record_desc<KeyItemArgs>("KeyItemArgs", ClassKind::Hidden, kKeyItemArgsMembers);
constexpr const RecordDesc* trv_describe(const KeyItemArgs*) { return &kKeyItemArgs; }

// The same parameters where the item travels in the body, not in the path.
inline constexpr std::array kAddListItemArgsMembers{
    segment_param<&KeyItemArgs::key>("key"),
    member<&KeyItemArgs::item>("item", "item"),
};
inline constexpr RecordDesc kAddListItemArgs =
    record_desc<KeyItemArgs>("AddListItemArgs", ClassKind::Hidden, kAddListItemArgsMembers);

// ==== Operations ====

inline constexpr OpDesc kCreateListOp{
    "create_list", "($self, key, items)", "Creates a new list under the given key, seeded with the provided items.",
    &kCreateListParams, nullptr, "None", [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Post).lit("lists").body(args_as<CreateListParams>(p)).done();
    }};

inline constexpr OpDesc kGetListsOp{
    "get_lists", "($self, limit=None, cursor=None)",
    "Returns a paginated page of list keys from the store. Use the response\n"
    "`cursor` to fetch subsequent pages.",
    &kPageArgs, &kGetListsResponse, "GetListsResponse", [](const void* p) {
      const auto& a = args_as<PageArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Get).lit("lists").q("limit", a.limit).q("cursor", a.cursor).done();
    }};

inline constexpr OpDesc kGetListOp{
    "get_list", "($self, key, limit=None, cursor=None)",
    "Returns a paginated page of items from the list identified by `key`.\n"
    "Use the response `cursor` to fetch subsequent pages.",
    &kListPageArgs, &kGetListResponse, "GetListResponse", [](const void* p) {
      const auto& a = args_as<ListPageArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Get)
          .lit("lists/").seg("key", a.key)
          .q("limit", a.limit).q("cursor", a.cursor)
          .done();
    }};

inline constexpr OpDesc kUpdateListOp{
    "update_list", "($self, key, add_items=None, remove_items=None)",
    "Updates an existing list by adding and/or removing items in a single\n"
    "operation. Either `add_items`, `remove_items`, or both may be supplied.",
    &kUpdateListArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateListArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Patch)
          .lit("lists/").seg("key", a.key)
          .body(UpdateListParams{a.add_items, a.remove_items})
          .done();
    }};

inline constexpr OpDesc kAddListItemOp{
    "add_list_item", "($self, key, item)", "Appends a single item to the list identified by `key`.",
    &kAddListItemArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Post)
          .lit("lists/").seg("key", a.key).lit("/items")
          .body(AddListItemParams{a.item})
          .done();
    }};

inline constexpr OpDesc kListContainsItemOp{
    "list_contains_item", "($self, key, item)", "Checks whether the specified list contains the given item.",
    &kKeyItemArgs, &kApiResponse<ListContainsItemResponse>, "ListContainsItemResponse", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Get)
          .lit("lists/").seg("key", a.key).lit("/contains/").seg("item", a.item)
          .done();
    }};

inline constexpr OpDesc kDeleteListItemOp{
    "delete_list_item", "($self, key, item)", "Removes a specific item from the list identified by `key`.",
    &kKeyItemArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<KeyItemArgs>(p);
      return RequestBuilder(Family::KvStore, Method::Delete)
          .lit("lists/").seg("key", a.key).lit("/items/").seg("item", a.item)
          .done();
    }};

inline constexpr OpDesc kDeleteListOp{
    "delete_list", "($self, key)", "Removes a list and all of its items by key.", &kKeyArgs, nullptr, "None",
    [](const void* p) {
      return RequestBuilder(Family::KvStore, Method::Delete).lit("lists/").seg("key", args_as<KeyArgs>(p).key).done();
    }};

}  // namespace trv::kvstore
