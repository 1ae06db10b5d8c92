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

// Nested under `data` in GetListsResponse, so the keys arrive as
// {"data":{"keys":[...]},"cursor":...}.
struct GetListsData {
  std::vector<std::string> keys;
};

extern const RecordDesc kGetListsData;
// Overloads on the pointer type tie each record type to its description. The pointer's value is
// never read.
constexpr const RecordDesc* trv_describe(const GetListsData*) { return &kGetListsData; }

struct GetListsResponse {
  GetListsData data;
  // Empty when no page follows. Otherwise it is passed as `cursor` to the next get_lists call.
  std::string cursor;
};

extern const RecordDesc kGetListsResponse;
constexpr const RecordDesc* trv_describe(const GetListsResponse*) { return &kGetListsResponse; }

struct GetListData {
  std::vector<std::string> items;
};

extern const RecordDesc kGetListData;
constexpr const RecordDesc* trv_describe(const GetListData*) { return &kGetListData; }

struct GetListResponse {
  GetListData data;
  std::string cursor;
};

extern const RecordDesc kGetListResponse;
constexpr const RecordDesc* trv_describe(const GetListResponse*) { return &kGetListResponse; }

struct ListContainsItemResponse {
  // Defaults to false. list_contains_item delivers it inside the ApiResponse envelope and yields
  // only this record.
  bool exists = false;
};

extern const RecordDesc kListContainsItemResponse;
constexpr const RecordDesc* trv_describe(const ListContainsItemResponse*) { return &kListContainsItemResponse; }

// ==== Request bodies (library only); `create_list` also takes its body as its arguments ====

struct CreateListParams {
  std::string key;
  // This struct is also create_list's argument record, so both members are required parameters and
  // the whole record is sent as the body.
  std::vector<std::string> items;
};

extern const RecordDesc kCreateListParams;
constexpr const RecordDesc* trv_describe(const CreateListParams*) { return &kCreateListParams; }

struct UpdateListParams {
  // An absent member is left out of the body, so a single PATCH can add items, remove items or do
  // both.
  std::optional<std::vector<std::string>> add_items;
  std::optional<std::vector<std::string>> remove_items;
};

extern const RecordDesc kUpdateListParams;
constexpr const RecordDesc* trv_describe(const UpdateListParams*) { return &kUpdateListParams; }

struct AddListItemParams {
  std::string item;
};

extern const RecordDesc kAddListItemParams;
constexpr const RecordDesc* trv_describe(const AddListItemParams*) { return &kAddListItemParams; }

// ==== Operation arguments ====

struct ListPageArgs {
  // Checked as a path segment: an empty, "." or ".." key is refused before any request is built.
  std::string key;
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;
};

extern const RecordDesc kListPageArgs;
constexpr const RecordDesc* trv_describe(const ListPageArgs*) { return &kListPageArgs; }

struct UpdateListArgs {
  // Goes into the update_list path. The two optionals are copied into an UpdateListParams body.
  std::string key;
  std::optional<std::vector<std::string>> add_items;
  std::optional<std::vector<std::string>> remove_items;
};

extern const RecordDesc kUpdateListArgs;
constexpr const RecordDesc* trv_describe(const UpdateListArgs*) { return &kUpdateListArgs; }

struct KeyItemArgs {
  // Shared by list_contains_item and delete_list_item, where both members are path segments.
  // add_list_item also uses it through kAddListItemArgs, where only the key is a segment.
  std::string key;
  std::string item;
};

extern const RecordDesc kKeyItemArgs;
constexpr const RecordDesc* trv_describe(const KeyItemArgs*) { return &kKeyItemArgs; }

// The same parameters where the item travels in the body, not in the path.
extern const RecordDesc kAddListItemArgs;

// ==== Operations ====

extern const OpDesc kCreateListOp;
extern const OpDesc kGetListsOp;
extern const OpDesc kGetListOp;
extern const OpDesc kUpdateListOp;
extern const OpDesc kAddListItemOp;
extern const OpDesc kListContainsItemOp;
extern const OpDesc kDeleteListItemOp;
extern const OpDesc kDeleteListOp;

}  // namespace trv::kvstore
