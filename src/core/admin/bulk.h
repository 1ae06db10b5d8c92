// src/core/admin/bulk.h — status and tag changes across many endpoints: their records and the three operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// Per-endpoint outcome shared by all three bulk Data records, each of which lists it under
// results.
struct BulkOperationResult {
  std::string id;
  bool success = false;
};

extern const RecordDesc kBulkOperationResult;
// Same overload pattern as the other records: the pointer only selects the descriptor by type and
// is never read.
constexpr const RecordDesc* trv_describe(const BulkOperationResult*) { return &kBulkOperationResult; }

// ==== Status of many endpoints ====

struct BulkUpdateEndpointStatusRequest {
  std::vector<std::string> ids;
  // Only ids is tested before sending; status goes out unchecked.
  std::string status;
};

extern const RecordDesc kBulkUpdateEndpointStatusRequest;
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusRequest*) {
  return &kBulkUpdateEndpointStatusRequest;
}

struct BulkUpdateEndpointStatusData {
  // The three counts are int32 and kept apart from results. Nothing here ties updated_count plus
  // failed_count to total or to results.size(), so each value is taken as the response gives it.
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
};

extern const RecordDesc kBulkUpdateEndpointStatusData;
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusData*) { return &kBulkUpdateEndpointStatusData; }

struct BulkUpdateEndpointStatusResponse {
  std::optional<BulkUpdateEndpointStatusData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kBulkUpdateEndpointStatusResponse;
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusResponse*) {
  return &kBulkUpdateEndpointStatusResponse;
}

// ==== Adding a tag to many endpoints ====

struct BulkTag {
  // tag_id is what BulkRemoveTagRequest needs, while BulkAddTagRequest names a tag only by label.
  // The tag returned in BulkAddTagData is how a caller learns the id for a later removal.
  std::int32_t tag_id = 0;
  std::string label;
};

extern const RecordDesc kBulkTag;
constexpr const RecordDesc* trv_describe(const BulkTag*) { return &kBulkTag; }

struct BulkAddTagRequest {
  std::vector<std::string> ids;
  std::string label;
};

extern const RecordDesc kBulkAddTagRequest;
constexpr const RecordDesc* trv_describe(const BulkAddTagRequest*) { return &kBulkAddTagRequest; }

struct BulkAddTagData {
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
  // A plain member, not an optional, so a BulkAddTagData always holds a BulkTag: zero and an empty
  // label by default.
  BulkTag tag;
};

extern const RecordDesc kBulkAddTagData;
constexpr const RecordDesc* trv_describe(const BulkAddTagData*) { return &kBulkAddTagData; }

struct BulkAddTagResponse {
  std::optional<BulkAddTagData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kBulkAddTagResponse;
constexpr const RecordDesc* trv_describe(const BulkAddTagResponse*) { return &kBulkAddTagResponse; }

// ==== Removing a tag from many endpoints ====

struct BulkRemoveTagRequest {
  // Names the tag by integer id rather than by the add request's label, so the two requests are
  // not interchangeable.
  std::vector<std::string> ids;
  std::int32_t tag_id = 0;
};

extern const RecordDesc kBulkRemoveTagRequest;
constexpr const RecordDesc* trv_describe(const BulkRemoveTagRequest*) { return &kBulkRemoveTagRequest; }

// Same counters and results as BulkAddTagData, without the tag member.
struct BulkRemoveTagData {
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
};

extern const RecordDesc kBulkRemoveTagData;
constexpr const RecordDesc* trv_describe(const BulkRemoveTagData*) { return &kBulkRemoveTagData; }

struct BulkRemoveTagResponse {
  std::optional<BulkRemoveTagData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kBulkRemoveTagResponse;
constexpr const RecordDesc* trv_describe(const BulkRemoveTagResponse*) { return &kBulkRemoveTagResponse; }

// ==== Operations: the request record is the argument list; an empty id list ends the task unsent ====

extern const OpDesc kBulkUpdateEndpointStatusOp;
extern const OpDesc kBulkAddTagOp;
// Removal is sent with Method::Delete to the same path the add operation posts to, and it still
// carries its request record as a body.
extern const OpDesc kBulkRemoveTagOp;

}  // namespace trv::admin
