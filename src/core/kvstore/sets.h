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

// Doc text shared by the cursor members of the paged set and list responses.
inline constexpr std::string_view kCursorDoc = "Cursor for the next page; empty string when there are no more pages.";

struct KvSetEntry {
  std::string key;
  std::string value;
};

extern const RecordDesc kKvSetEntry;
constexpr const RecordDesc* trv_describe(const KvSetEntry*) { return &kKvSetEntry; }

struct GetSetsResponse {
  // One page of entries. `cursor` is empty once no further page follows.
  std::vector<KvSetEntry> data;
  std::string cursor;
};

extern const RecordDesc kGetSetsResponse;
constexpr const RecordDesc* trv_describe(const GetSetsResponse*) { return &kGetSetsResponse; }

struct GetSetResponse {
  // Reaches the caller through get_set's ApiResponse envelope, which yields this record alone.
  std::string value;
};

extern const RecordDesc kGetSetResponse;
constexpr const RecordDesc* trv_describe(const GetSetResponse*) { return &kGetSetResponse; }

// ==== Request bodies (library only); the two also serve as the arguments of their operations ====

struct CreateSetParams {
  std::string key;
  std::string value;
};

extern const RecordDesc kCreateSetParams;
constexpr const RecordDesc* trv_describe(const CreateSetParams*) { return &kCreateSetParams; }

struct BulkSetsParams {
  // Written as a JSON object with string values. When absent, the member is left out of the bulk
  // body.
  std::optional<StrMap> add_sets;
  std::optional<std::vector<std::string>> delete_sets;
};

extern const RecordDesc kBulkSetsParams;
constexpr const RecordDesc* trv_describe(const BulkSetsParams*) { return &kBulkSetsParams; }

// ==== Operation arguments (shared with the list operations) ====

struct KeyArgs {
  // A path segment, so an empty, "." or ".." key is refused. This record serves get_set,
  // delete_set and delete_list.
  std::string key;
};

extern const RecordDesc kKeyArgs;
constexpr const RecordDesc* trv_describe(const KeyArgs*) { return &kKeyArgs; }

struct PageArgs {
  // Each value becomes a query pair only when present. get_lists uses this record as well.
  std::optional<std::int64_t> limit;
  std::optional<std::string> cursor;
};

extern const RecordDesc kPageArgs;
constexpr const RecordDesc* trv_describe(const PageArgs*) { return &kPageArgs; }

// ==== Operations ====

extern const OpDesc kCreateSetOp;
extern const OpDesc kGetSetsOp;
extern const OpDesc kGetSetOp;
extern const OpDesc kBulkSetsOp;
extern const OpDesc kDeleteSetOp;

}  // namespace trv::kvstore
