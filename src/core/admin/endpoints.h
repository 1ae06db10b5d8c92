// src/core/admin/endpoints.h — the endpoint list, one endpoint's records, the endpoint and tag operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "admin/endpoint_security.h"
#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Endpoint list ====

struct GetEndpointsRequest {
  // Every filter is optional, so an unset one can be told apart from zero, false or an empty list;
  // limit and offset are 32-bit while Pagination::total is 64-bit.
  std::optional<std::int32_t> limit;
  std::optional<std::int32_t> offset;
  std::optional<std::string> search;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_direction;
  std::optional<std::vector<std::string>> networks;
  std::optional<std::vector<std::string>> statuses;
  std::optional<std::vector<std::string>> labels;
  std::optional<bool> dedicated;
  std::optional<bool> is_flat_rate;
  // Tags can be matched either by numeric id, the int32 type of EndpointTag::tag_id, or by label
  // text.
  std::optional<std::vector<std::int32_t>> tag_ids;
  std::optional<std::vector<std::string>> tag_labels;
};

extern const RecordDesc kGetEndpointsRequest;
constexpr const RecordDesc* trv_describe(const GetEndpointsRequest*) { return &kGetEndpointsRequest; }

struct EndpointTag {
  // tag_id defaults to 0, so a default-constructed tag reads as id 0.
  std::int32_t tag_id = 0;
  std::string label;
};

extern const RecordDesc kEndpointTag;
constexpr const RecordDesc* trv_describe(const EndpointTag*) { return &kEndpointTag; }

struct Endpoint {
  // Listing record: name, status, chain, network and http_url are required strings, label and
  // wss_url are optional, and both flags default to false.
  std::string id;
  std::string name;
  std::optional<std::string> label;
  std::string status;
  std::string chain;
  std::string network;
  bool is_dedicated = false;
  bool is_flat_rate = false;
  std::string http_url;
  std::optional<std::string> wss_url;
  std::vector<EndpointTag> tags;
};

extern const RecordDesc kEndpoint;
constexpr const RecordDesc* trv_describe(const Endpoint*) { return &kEndpoint; }

struct Pagination {
  // total is 64-bit while limit and offset are 32-bit, the same types as GetEndpointsRequest's
  // limit and offset; all three start at 0.
  std::int64_t total = 0;
  std::int32_t limit = 0;
  std::int32_t offset = 0;
};

extern const RecordDesc kPagination;
constexpr const RecordDesc* trv_describe(const Pagination*) { return &kPagination; }

struct GetEndpointsResponse {
  std::vector<Endpoint> data;
  // pagination is optional, so a response without it gives no total; data starts as an empty list.
  std::optional<Pagination> pagination;
  std::optional<std::string> error;
};

extern const RecordDesc kGetEndpointsResponse;
constexpr const RecordDesc* trv_describe(const GetEndpointsResponse*) { return &kGetEndpointsResponse; }

// ==== One endpoint in full ====

struct EndpointRateLimits {
  // Holds rate_limit_by_ip and account on top of the rps, rpm and rpd that RateLimitSettings in
  // rate_limits.h can set; all five are optional.
  std::optional<bool> rate_limit_by_ip;
  std::optional<std::int32_t> account;
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

extern const RecordDesc kEndpointRateLimits;
constexpr const RecordDesc* trv_describe(const EndpointRateLimits*) { return &kEndpointRateLimits; }

struct SingleEndpoint {
  // Unlike Endpoint, status is optional and there is no name or flags, but the full security
  // snapshot and rate limits come along as optional nested records.
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> status;
  std::string chain;
  std::string network;
  std::string http_url;
  std::optional<std::string> wss_url;
  std::optional<EndpointSecurity> security;
  std::optional<EndpointRateLimits> rate_limits;
  std::vector<EndpointTag> tags;
};

extern const RecordDesc kSingleEndpoint;
constexpr const RecordDesc* trv_describe(const SingleEndpoint*) { return &kSingleEndpoint; }

struct ShowEndpointResponse {
  // data is optional here but required in CreateEndpointResponse, whose SingleEndpoint always
  // exists as a value, with empty strings and lists until filled.
  std::optional<SingleEndpoint> data;
  std::optional<std::string> error;
};

extern const RecordDesc kShowEndpointResponse;
constexpr const RecordDesc* trv_describe(const ShowEndpointResponse*) { return &kShowEndpointResponse; }

struct CreateEndpointResponse {
  SingleEndpoint data;
  std::optional<std::string> error;
};

extern const RecordDesc kCreateEndpointResponse;
constexpr const RecordDesc* trv_describe(const CreateEndpointResponse*) { return &kCreateEndpointResponse; }

struct UpdateEndpointStatusResponse {
  // data is a plain optional string here, not a nested record.
  std::optional<std::string> data;
  std::optional<std::string> error;
};

extern const RecordDesc kUpdateEndpointStatusResponse;
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusResponse*) {
  return &kUpdateEndpointStatusResponse;
}

// ==== Request bodies of the endpoint operations ====

struct CreateEndpointRequest {
  // Both fields are optional, so a body with neither chain nor network can be built.
  std::optional<std::string> chain;
  std::optional<std::string> network;
};

extern const RecordDesc kCreateEndpointRequest;
constexpr const RecordDesc* trv_describe(const CreateEndpointRequest*) { return &kCreateEndpointRequest; }

struct UpdateEndpointRequest {
  std::optional<std::string> label;
};

extern const RecordDesc kUpdateEndpointRequest;
constexpr const RecordDesc* trv_describe(const UpdateEndpointRequest*) { return &kUpdateEndpointRequest; }

struct UpdateEndpointStatusRequest {
  // status is required here and in UpdateEndpointStatusArgs, whereas UpdateEndpointRequest's label
  // is optional.
  std::string status;
};

extern const RecordDesc kUpdateEndpointStatusRequest;
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusRequest*) { return &kUpdateEndpointStatusRequest; }

struct CreateTagRequest {
  std::optional<std::string> label;
};

extern const RecordDesc kCreateTagRequest;
constexpr const RecordDesc* trv_describe(const CreateTagRequest*) { return &kCreateTagRequest; }

// ==== Operation arguments ====

/// update_endpoint and create_tag: the endpoint id and an optional label.
struct EndpointLabelArgs {
  std::string id;
  std::optional<std::string> label;
};

extern const RecordDesc kEndpointLabelArgs;
constexpr const RecordDesc* trv_describe(const EndpointLabelArgs*) { return &kEndpointLabelArgs; }

struct UpdateEndpointStatusArgs {
  std::string id;
  std::string status;
};

extern const RecordDesc kUpdateEndpointStatusArgs;
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusArgs*) { return &kUpdateEndpointStatusArgs; }

struct DeleteTagArgs {
  std::string id;
  // tag_id is a string here though EndpointTag stores it as int32, so a caller must turn the
  // number into text.
  std::string tag_id;
};

extern const RecordDesc kDeleteTagArgs;
constexpr const RecordDesc* trv_describe(const DeleteTagArgs*) { return &kDeleteTagArgs; }

// ==== Operations ====

extern const OpDesc kGetEndpointsOp;
// Operation descriptors, each an extern const object shared by every file that includes this
// header.
extern const OpDesc kCreateEndpointOp;
extern const OpDesc kShowEndpointOp;
extern const OpDesc kUpdateEndpointOp;
extern const OpDesc kArchiveEndpointOp;
extern const OpDesc kUpdateEndpointStatusOp;
extern const OpDesc kCreateTagOp;
extern const OpDesc kDeleteTagOp;

}  // namespace trv::admin
