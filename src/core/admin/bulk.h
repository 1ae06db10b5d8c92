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

struct BulkOperationResult {
  std::string id;
  bool success = false;
};

inline constexpr std::array kBulkOperationResultMembers{
    member<&BulkOperationResult::id>("id", "id", "Endpoint id the result refers to."),
    member<&BulkOperationResult::success>("success", "success", "Whether the operation succeeded for this endpoint."),
};
inline constexpr RecordDesc kBulkOperationResult =
    record_desc<BulkOperationResult>("BulkOperationResult", ClassKind::Plain, kBulkOperationResultMembers,
                                     "Per-endpoint result within a bulk response.");
constexpr const RecordDesc* trv_describe(const BulkOperationResult*) { return &kBulkOperationResult; }

// ==== Status of many endpoints ====

struct BulkUpdateEndpointStatusRequest {
  std::vector<std::string> ids;
  std::string status;
};

inline constexpr std::array kBulkUpdateEndpointStatusRequestMembers{
    member<&BulkUpdateEndpointStatusRequest::ids>("ids", "ids", "Endpoint ids to update."),
    member<&BulkUpdateEndpointStatusRequest::status>("status", "status", "Target status (`active` or `paused`)."),
};
inline constexpr RecordDesc kBulkUpdateEndpointStatusRequest = record_desc<BulkUpdateEndpointStatusRequest>(
    "BulkUpdateEndpointStatusRequest", ClassKind::Plain, kBulkUpdateEndpointStatusRequestMembers,
    "Parameters for `bulk_update_endpoint_status`.");
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusRequest*) {
  return &kBulkUpdateEndpointStatusRequest;
}

struct BulkUpdateEndpointStatusData {
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
};

inline constexpr std::array kBulkUpdateEndpointStatusDataMembers{
    member<&BulkUpdateEndpointStatusData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkUpdateEndpointStatusData::updated_count>("updated_count", "updated_count",
                                                         "Number successfully updated."),
    member<&BulkUpdateEndpointStatusData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkUpdateEndpointStatusData::results>("results", "results", "Per-endpoint outcomes.",
                                                   Presence::Defaulted),
};
inline constexpr RecordDesc kBulkUpdateEndpointStatusData = record_desc<BulkUpdateEndpointStatusData>(
    "BulkUpdateEndpointStatusData", ClassKind::Plain, kBulkUpdateEndpointStatusDataMembers,
    "Summary data for a `bulk_update_endpoint_status` response.");
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusData*) { return &kBulkUpdateEndpointStatusData; }

struct BulkUpdateEndpointStatusResponse {
  std::optional<BulkUpdateEndpointStatusData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kBulkUpdateEndpointStatusResponseMembers{
    member<&BulkUpdateEndpointStatusResponse::data>("data", "data", "Bulk update summary."),
    member<&BulkUpdateEndpointStatusResponse::error>("error", "error",
                                                     "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kBulkUpdateEndpointStatusResponse = record_desc<BulkUpdateEndpointStatusResponse>(
    "BulkUpdateEndpointStatusResponse", ClassKind::Plain, kBulkUpdateEndpointStatusResponseMembers,
    "Response from `bulk_update_endpoint_status`.");
constexpr const RecordDesc* trv_describe(const BulkUpdateEndpointStatusResponse*) {
  return &kBulkUpdateEndpointStatusResponse;
}

// ==== Adding a tag to many endpoints ====

struct BulkTag {
  std::int32_t tag_id = 0;
  std::string label;
};

inline constexpr std::array kBulkTagMembers{
    member<&BulkTag::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&BulkTag::label>("label", "label", "Tag label."),
};
inline constexpr RecordDesc kBulkTag = record_desc<BulkTag>("BulkTag", ClassKind::Plain, kBulkTagMembers,
                                                            "Tag reference returned on bulk tag operations.");
constexpr const RecordDesc* trv_describe(const BulkTag*) { return &kBulkTag; }

struct BulkAddTagRequest {
  std::vector<std::string> ids;
  std::string label;
};

inline constexpr std::array kBulkAddTagRequestMembers{
    member<&BulkAddTagRequest::ids>("ids", "ids", "Endpoint ids to tag."),
    member<&BulkAddTagRequest::label>("label", "label", "Label of the tag to apply (created if it doesn't exist)."),
};
inline constexpr RecordDesc kBulkAddTagRequest = record_desc<BulkAddTagRequest>(
    "BulkAddTagRequest", ClassKind::Plain, kBulkAddTagRequestMembers, "Parameters for `bulk_add_tag`.");
constexpr const RecordDesc* trv_describe(const BulkAddTagRequest*) { return &kBulkAddTagRequest; }

struct BulkAddTagData {
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
  BulkTag tag;
};

inline constexpr std::array kBulkAddTagDataMembers{
    member<&BulkAddTagData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkAddTagData::updated_count>("updated_count", "updated_count", "Number successfully tagged."),
    member<&BulkAddTagData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkAddTagData::results>("results", "results", "Per-endpoint outcomes.", Presence::Defaulted),
    member<&BulkAddTagData::tag>("tag", "tag", "The tag that was applied."),
};
inline constexpr RecordDesc kBulkAddTagData = record_desc<BulkAddTagData>(
    "BulkAddTagData", ClassKind::Plain, kBulkAddTagDataMembers, "Summary data for a `bulk_add_tag` response.");
constexpr const RecordDesc* trv_describe(const BulkAddTagData*) { return &kBulkAddTagData; }

struct BulkAddTagResponse {
  std::optional<BulkAddTagData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kBulkAddTagResponseMembers{
    member<&BulkAddTagResponse::data>("data", "data", "Bulk add-tag summary."),
    member<&BulkAddTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kBulkAddTagResponse = record_desc<BulkAddTagResponse>(
    "BulkAddTagResponse", ClassKind::Plain, kBulkAddTagResponseMembers, "Response from `bulk_add_tag`.");
constexpr const RecordDesc* trv_describe(const BulkAddTagResponse*) { return &kBulkAddTagResponse; }

// ==== Removing a tag from many endpoints ====

struct BulkRemoveTagRequest {
  std::vector<std::string> ids;
  std::int32_t tag_id = 0;
};

inline constexpr std::array kBulkRemoveTagRequestMembers{
    member<&BulkRemoveTagRequest::ids>("ids", "ids", "Endpoint ids to untag."),
    member<&BulkRemoveTagRequest::tag_id>("tag_id", "tag_id", "Tag to remove."),
};
inline constexpr RecordDesc kBulkRemoveTagRequest = record_desc<BulkRemoveTagRequest>(
    "BulkRemoveTagRequest", ClassKind::Plain, kBulkRemoveTagRequestMembers, "Parameters for `bulk_remove_tag`.");
constexpr const RecordDesc* trv_describe(const BulkRemoveTagRequest*) { return &kBulkRemoveTagRequest; }

struct BulkRemoveTagData {
  std::int32_t total = 0;
  std::int32_t updated_count = 0;
  std::int32_t failed_count = 0;
  std::vector<BulkOperationResult> results;
};

inline constexpr std::array kBulkRemoveTagDataMembers{
    member<&BulkRemoveTagData::total>("total", "total", "Total number of endpoints processed."),
    member<&BulkRemoveTagData::updated_count>("updated_count", "updated_count", "Number successfully updated."),
    member<&BulkRemoveTagData::failed_count>("failed_count", "failed_count", "Number that failed."),
    member<&BulkRemoveTagData::results>("results", "results", "Per-endpoint outcomes.", Presence::Defaulted),
};
inline constexpr RecordDesc kBulkRemoveTagData = record_desc<BulkRemoveTagData>(
    "BulkRemoveTagData", ClassKind::Plain, kBulkRemoveTagDataMembers, "Summary data for a `bulk_remove_tag` response.");
constexpr const RecordDesc* trv_describe(const BulkRemoveTagData*) { return &kBulkRemoveTagData; }

struct BulkRemoveTagResponse {
  std::optional<BulkRemoveTagData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kBulkRemoveTagResponseMembers{
    member<&BulkRemoveTagResponse::data>("data", "data", "Bulk remove-tag summary."),
    member<&BulkRemoveTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kBulkRemoveTagResponse = record_desc<BulkRemoveTagResponse>(
    "BulkRemoveTagResponse", ClassKind::Plain, kBulkRemoveTagResponseMembers, "Response from `bulk_remove_tag`.");
constexpr const RecordDesc* trv_describe(const BulkRemoveTagResponse*) { return &kBulkRemoveTagResponse; }

// ==== Operations: the request record is the argument list; an empty id list ends the task unsent ====

inline constexpr OpDesc kBulkUpdateEndpointStatusOp{
    "bulk_update_endpoint_status", "($self, ids, status)",
    "Pauses or unpauses multiple endpoints in a single call. Accepts an\n"
    "array of endpoint ids and a target status (`active` or `paused`);\n"
    "returns per-endpoint success/failure results plus totals.",
    &kBulkUpdateEndpointStatusRequest, &kBulkUpdateEndpointStatusResponse, "BulkUpdateEndpointStatusResponse",
    [](const void* p) {
      const auto& a = args_as<BulkUpdateEndpointStatusRequest>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .refuse_if(a.ids.empty(), "bulk_update_endpoint_status requires at least one id")
          .lit("endpoints/bulk/status")
          .body(a)
          .done();
    }};

inline constexpr OpDesc kBulkAddTagOp{
    "bulk_add_tag", "($self, ids, label)",
    "Applies a single tag label to multiple endpoints in one call. Returns\n"
    "totals for affected endpoints, successes, and failures, plus the tag\n"
    "that was applied.",
    &kBulkAddTagRequest, &kBulkAddTagResponse, "BulkAddTagResponse", [](const void* p) {
      const auto& a = args_as<BulkAddTagRequest>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .refuse_if(a.ids.empty(), "bulk_add_tag requires at least one id")
          .lit("endpoints/bulk/tags")
          .body(a)
          .done();
    }};

inline constexpr OpDesc kBulkRemoveTagOp{
    "bulk_remove_tag", "($self, ids, tag_id)",
    "Removes a tag from multiple endpoints in one call, identified by an\n"
    "array of endpoint ids and a tag id.",
    &kBulkRemoveTagRequest, &kBulkRemoveTagResponse, "BulkRemoveTagResponse", [](const void* p) {
      const auto& a = args_as<BulkRemoveTagRequest>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .refuse_if(a.ids.empty(), "bulk_remove_tag requires at least one id")
          .lit("endpoints/bulk/tags")
          .body(a)
          .done();
    }};

}  // namespace trv::admin
