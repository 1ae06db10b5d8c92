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
  std::optional<std::vector<std::int32_t>> tag_ids;
  std::optional<std::vector<std::string>> tag_labels;
};

inline constexpr std::array kGetEndpointsRequestMembers{
    member<&GetEndpointsRequest::limit>("limit", "limit", "Maximum number of endpoints returned."),
    member<&GetEndpointsRequest::offset>("offset", "offset", "Starting index into the result set."),
    member<&GetEndpointsRequest::search>("search", "search", "Search by subdomain or label."),
    member<&GetEndpointsRequest::sort_by>("sort_by", "sort_by", "Field to sort results by."),
    member<&GetEndpointsRequest::sort_direction>("sort_direction", "sort_direction",
                                                 "Sort direction (`asc` or `desc`)."),
    member<&GetEndpointsRequest::networks>("networks", "networks", "Filter results to endpoints on these networks."),
    member<&GetEndpointsRequest::statuses>("statuses", "statuses", "Filter results to endpoints in these statuses."),
    member<&GetEndpointsRequest::labels>("labels", "labels", "Filter results by label."),
    member<&GetEndpointsRequest::dedicated>("dedicated", "dedicated", "When true, return only dedicated endpoints."),
    member<&GetEndpointsRequest::is_flat_rate>("is_flat_rate", "is_flat_rate",
                                               "When true, return only flat-rate endpoints."),
    member<&GetEndpointsRequest::tag_ids>("tag_ids", "tag_ids", "Filter results by associated tag ids."),
    member<&GetEndpointsRequest::tag_labels>("tag_labels", "tag_labels", "Filter results by associated tag labels."),
};
inline constexpr RecordDesc kGetEndpointsRequest = record_desc<GetEndpointsRequest>(
    "GetEndpointsRequest", ClassKind::Plain, kGetEndpointsRequestMembers, "Parameters for `get_endpoints`.");
constexpr const RecordDesc* trv_describe(const GetEndpointsRequest*) { return &kGetEndpointsRequest; }

struct EndpointTag {
  std::int32_t tag_id = 0;
  std::string label;
};

inline constexpr std::array kEndpointTagMembers{
    member<&EndpointTag::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&EndpointTag::label>("label", "label", "Tag label."),
};
inline constexpr RecordDesc kEndpointTag = record_desc<EndpointTag>(
    "EndpointTag", ClassKind::Plain, kEndpointTagMembers, "Tag reference as returned on an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointTag*) { return &kEndpointTag; }

struct Endpoint {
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

inline constexpr std::array kEndpointMembers{
    member<&Endpoint::id>("id", "id", "Unique endpoint identifier."),
    member<&Endpoint::name>("name", "name", "Trelvane-assigned subdomain."),
    member<&Endpoint::label>("label", "label", "Human-readable label."),
    member<&Endpoint::status>("status", "status", "Current operational status (e.g. `active`, `paused`)."),
    member<&Endpoint::chain>("chain", "chain", "Blockchain the endpoint serves (e.g. `ethereum`)."),
    member<&Endpoint::network>("network", "network", "Specific network within the chain (e.g. `mainnet`)."),
    member<&Endpoint::is_dedicated>("is_dedicated", "is_dedicated", "Whether the endpoint is dedicated."),
    member<&Endpoint::is_flat_rate>("is_flat_rate", "is_flat_rate", "Whether the endpoint is billed at a flat rate."),
    member<&Endpoint::http_url>("http_url", "http_url", "HTTP RPC URL."),
    member<&Endpoint::wss_url>("wss_url", "wss_url", "WebSocket RPC URL, when available."),
    member<&Endpoint::tags>("tags", "tags", "Tags applied to the endpoint.", Presence::Defaulted),
};
inline constexpr RecordDesc kEndpoint = record_desc<Endpoint>(
    "Endpoint", ClassKind::Plain, kEndpointMembers, "Summary representation of an endpoint in list responses.");
constexpr const RecordDesc* trv_describe(const Endpoint*) { return &kEndpoint; }

struct Pagination {
  std::int64_t total = 0;
  std::int32_t limit = 0;
  std::int32_t offset = 0;
};

inline constexpr std::array kPaginationMembers{
    member<&Pagination::total>("total", "total", "Total number of items matching the query across all pages."),
    member<&Pagination::limit>("limit", "limit", "Page size used for this response."),
    member<&Pagination::offset>("offset", "offset", "Starting index of this page within the full result set."),
};
inline constexpr RecordDesc kPagination = record_desc<Pagination>(
    "Pagination", ClassKind::Plain, kPaginationMembers, "Pagination metadata for admin list responses.");
constexpr const RecordDesc* trv_describe(const Pagination*) { return &kPagination; }

struct GetEndpointsResponse {
  std::vector<Endpoint> data;
  std::optional<Pagination> pagination;
  std::optional<std::string> error;
};

inline constexpr std::array kGetEndpointsResponseMembers{
    member<&GetEndpointsResponse::data>("data", "data", "Endpoints on the current page.", Presence::Defaulted),
    member<&GetEndpointsResponse::pagination>("pagination", "pagination", "Pagination metadata for the response."),
    member<&GetEndpointsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetEndpointsResponse = record_desc<GetEndpointsResponse>(
    "GetEndpointsResponse", ClassKind::Plain, kGetEndpointsResponseMembers, "Response from `get_endpoints`.");
constexpr const RecordDesc* trv_describe(const GetEndpointsResponse*) { return &kGetEndpointsResponse; }

// ==== One endpoint in full ====

struct EndpointRateLimits {
  std::optional<bool> rate_limit_by_ip;
  std::optional<std::int32_t> account;
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

inline constexpr std::array kEndpointRateLimitsMembers{
    member<&EndpointRateLimits::rate_limit_by_ip>("rate_limit_by_ip", "rate_limit_by_ip",
                                                  "Whether rate limits are applied per client IP instead of per "
                                                  "endpoint."),
    member<&EndpointRateLimits::account>("account", "account", "Account-level rate limit, when applicable."),
    member<&EndpointRateLimits::rps>("rps", "rps", "Requests per second."),
    member<&EndpointRateLimits::rpm>("rpm", "rpm", "Requests per minute."),
    member<&EndpointRateLimits::rpd>("rpd", "rpd", "Requests per day."),
};
inline constexpr RecordDesc kEndpointRateLimits = record_desc<EndpointRateLimits>(
    "EndpointRateLimits", ClassKind::Plain, kEndpointRateLimitsMembers, "Rate limits applied to an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointRateLimits*) { return &kEndpointRateLimits; }

struct SingleEndpoint {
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

inline constexpr std::array kSingleEndpointMembers{
    member<&SingleEndpoint::id>("id", "id", "Unique endpoint identifier."),
    member<&SingleEndpoint::label>("label", "label", "Human-readable label."),
    member<&SingleEndpoint::status>("status", "status", "Current operational status."),
    member<&SingleEndpoint::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&SingleEndpoint::network>("network", "network", "Specific network within the chain."),
    member<&SingleEndpoint::http_url>("http_url", "http_url", "HTTP RPC URL."),
    member<&SingleEndpoint::wss_url>("wss_url", "wss_url", "WebSocket RPC URL, when available."),
    member<&SingleEndpoint::security>("security", "security", "Endpoint security configuration."),
    member<&SingleEndpoint::rate_limits>("rate_limits", "rate_limits", "Endpoint rate limits."),
    member<&SingleEndpoint::tags>("tags", "tags", "Tags applied to the endpoint.", Presence::Defaulted),
};
inline constexpr RecordDesc kSingleEndpoint = record_desc<SingleEndpoint>(
    "SingleEndpoint", ClassKind::Plain, kSingleEndpointMembers,
    "Full representation of a single endpoint, including its security and rate limits.");
constexpr const RecordDesc* trv_describe(const SingleEndpoint*) { return &kSingleEndpoint; }

struct ShowEndpointResponse {
  std::optional<SingleEndpoint> data;
  std::optional<std::string> error;
};

inline constexpr std::array kShowEndpointResponseMembers{
    member<&ShowEndpointResponse::data>("data", "data", "The endpoint, when found."),
    member<&ShowEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kShowEndpointResponse = record_desc<ShowEndpointResponse>(
    "ShowEndpointResponse", ClassKind::Plain, kShowEndpointResponseMembers, "Response from `show_endpoint`.");
constexpr const RecordDesc* trv_describe(const ShowEndpointResponse*) { return &kShowEndpointResponse; }

struct CreateEndpointResponse {
  SingleEndpoint data;
  std::optional<std::string> error;
};

inline constexpr std::array kCreateEndpointResponseMembers{
    member<&CreateEndpointResponse::data>("data", "data", "The newly created endpoint."),
    member<&CreateEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kCreateEndpointResponse = record_desc<CreateEndpointResponse>(
    "CreateEndpointResponse", ClassKind::Plain, kCreateEndpointResponseMembers, "Response from `create_endpoint`.");
constexpr const RecordDesc* trv_describe(const CreateEndpointResponse*) { return &kCreateEndpointResponse; }

struct UpdateEndpointStatusResponse {
  std::optional<std::string> data;
  std::optional<std::string> error;
};

inline constexpr std::array kUpdateEndpointStatusResponseMembers{
    member<&UpdateEndpointStatusResponse::data>("data", "data", "Confirmation string returned by the API."),
    member<&UpdateEndpointStatusResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kUpdateEndpointStatusResponse =
    record_desc<UpdateEndpointStatusResponse>("UpdateEndpointStatusResponse", ClassKind::Plain,
                                              kUpdateEndpointStatusResponseMembers,
                                              "Response from `update_endpoint_status`.");
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusResponse*) {
  return &kUpdateEndpointStatusResponse;
}

// ==== Request bodies of the endpoint operations ====

struct CreateEndpointRequest {
  std::optional<std::string> chain;
  std::optional<std::string> network;
};

inline constexpr std::array kCreateEndpointRequestMembers{
    member<&CreateEndpointRequest::chain>("chain", "chain", "Blockchain the endpoint should serve (e.g. `ethereum`)."),
    member<&CreateEndpointRequest::network>("network", "network",
                                            "Specific network within the chain (e.g. `mainnet`)."),
};
inline constexpr RecordDesc kCreateEndpointRequest = record_desc<CreateEndpointRequest>(
    "CreateEndpointRequest", ClassKind::Plain, kCreateEndpointRequestMembers, "Parameters for `create_endpoint`.");
constexpr const RecordDesc* trv_describe(const CreateEndpointRequest*) { return &kCreateEndpointRequest; }

struct UpdateEndpointRequest {
  std::optional<std::string> label;
};

inline constexpr std::array kUpdateEndpointRequestMembers{
    member<&UpdateEndpointRequest::label>("label", "label", "New human-readable label."),
};
inline constexpr RecordDesc kUpdateEndpointRequest = record_desc<UpdateEndpointRequest>(
    "UpdateEndpointRequest", ClassKind::Plain, kUpdateEndpointRequestMembers, "Parameters for `update_endpoint`.");
constexpr const RecordDesc* trv_describe(const UpdateEndpointRequest*) { return &kUpdateEndpointRequest; }

struct UpdateEndpointStatusRequest {
  std::string status;
};

inline constexpr std::array kUpdateEndpointStatusRequestMembers{
    member<&UpdateEndpointStatusRequest::status>("status", "status", "New status (`active` or `paused`)."),
};
inline constexpr RecordDesc kUpdateEndpointStatusRequest =
    record_desc<UpdateEndpointStatusRequest>("UpdateEndpointStatusRequest", ClassKind::Plain,
                                             kUpdateEndpointStatusRequestMembers,
                                             "Parameters for `update_endpoint_status`.");
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusRequest*) { return &kUpdateEndpointStatusRequest; }

struct CreateTagRequest {
  std::optional<std::string> label;
};

inline constexpr std::array kCreateTagRequestMembers{
    member<&CreateTagRequest::label>("label", "label", "Label for the new tag."),
};
inline constexpr RecordDesc kCreateTagRequest =
    record_desc<CreateTagRequest>("CreateTagRequest", ClassKind::Plain, kCreateTagRequestMembers,
                                  "Parameters for `create_tag` (on a specific endpoint).");
constexpr const RecordDesc* trv_describe(const CreateTagRequest*) { return &kCreateTagRequest; }

// ==== Operation arguments ====

/// update_endpoint and create_tag: the endpoint id and an optional label.
struct EndpointLabelArgs {
  std::string id;
  std::optional<std::string> label;
};

inline constexpr std::array kEndpointLabelArgsMembers{
    segment_param<&EndpointLabelArgs::id>("id"),
    member<&EndpointLabelArgs::label>("label", "label"),
};
inline constexpr RecordDesc kEndpointLabelArgs =
    record_desc<EndpointLabelArgs>("EndpointLabelArgs", ClassKind::Hidden, kEndpointLabelArgsMembers);
constexpr const RecordDesc* trv_describe(const EndpointLabelArgs*) { return &kEndpointLabelArgs; }

struct UpdateEndpointStatusArgs {
  std::string id;
  std::string status;
};

inline constexpr std::array kUpdateEndpointStatusArgsMembers{
    segment_param<&UpdateEndpointStatusArgs::id>("id"),
    member<&UpdateEndpointStatusArgs::status>("status", "status"),
};
inline constexpr RecordDesc kUpdateEndpointStatusArgs = record_desc<UpdateEndpointStatusArgs>(
    "UpdateEndpointStatusArgs", ClassKind::Hidden, kUpdateEndpointStatusArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateEndpointStatusArgs*) { return &kUpdateEndpointStatusArgs; }

struct DeleteTagArgs {
  std::string id;
  std::string tag_id;
};

inline constexpr std::array kDeleteTagArgsMembers{
    segment_param<&DeleteTagArgs::id>("id"),
    segment_param<&DeleteTagArgs::tag_id>("tag_id"),
};
inline constexpr RecordDesc kDeleteTagArgs =
    record_desc<DeleteTagArgs>("DeleteTagArgs", ClassKind::Hidden, kDeleteTagArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteTagArgs*) { return &kDeleteTagArgs; }

// ==== Operations ====

inline constexpr OpDesc kGetEndpointsOp{
    "get_endpoints",
    "($self, limit=None, offset=None, search=None, sort_by=None, sort_direction=None, networks=None, "
    "statuses=None, labels=None, dedicated=None, is_flat_rate=None, tag_ids=None, tag_labels=None)",
    "Returns a paginated list of endpoints on the account. Supports searching\n"
    "by subdomain or label, filtering by networks, statuses, labels, and\n"
    "tags, and sorting. The response includes endpoint metadata (id, label,\n"
    "status, chain/network, HTTP and WebSocket URLs, tags) plus\n"
    "total/limit/offset pagination info.",
    &kGetEndpointsRequest, &kGetEndpointsResponse, "GetEndpointsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointsRequest>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints")
          .query()
          .q("limit", a.limit)
          .q("offset", a.offset)
          .q("search", a.search)
          .q("sort_by", a.sort_by)
          .q("sort_direction", a.sort_direction)
          .q("networks[]", a.networks)
          .q("statuses[]", a.statuses)
          .q("labels[]", a.labels)
          .q("dedicated", a.dedicated)
          .q("is_flat_rate", a.is_flat_rate)
          .q("tag_ids[]", a.tag_ids)
          .q("tag_labels[]", a.tag_labels)
          .done();
    }};

inline constexpr OpDesc kCreateEndpointOp{
    "create_endpoint", "($self, chain=None, network=None)",
    "Creates a new endpoint for a given blockchain and network. Requires\n"
    "`chain` and `network`; returns the new endpoint with its HTTP and\n"
    "WebSocket URLs, default security configuration (tokens, JWTs, IPs,\n"
    "domain masks, CORS), and rate limits.",
    &kCreateEndpointRequest, &kCreateEndpointResponse, "CreateEndpointResponse", [](const void* p) {
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints")
          .body(args_as<CreateEndpointRequest>(p))
          .done();
    }};

inline constexpr OpDesc kShowEndpointOp{
    "show_endpoint", "($self, id)", "Returns details for a specific endpoint by ID.", &kEndpointIdArgs,
    &kShowEndpointResponse, "ShowEndpointResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kUpdateEndpointOp{
    "update_endpoint", "($self, id, label=None)",
    "Updates editable fields on an endpoint (e.g. its label). Returns a\n"
    "boolean indicating whether the update succeeded.",
    &kEndpointLabelArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointLabelArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id)
          .body(UpdateEndpointRequest{a.label})
          .done();
    }};

inline constexpr OpDesc kArchiveEndpointOp{
    "archive_endpoint", "($self, id)",
    "Archives an endpoint. The API uses `DELETE` but the effect is archival\n"
    "rather than permanent deletion.",
    &kEndpointIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete).lit("endpoints/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kUpdateEndpointStatusOp{
    "update_endpoint_status", "($self, id, status)",
    "Pauses or unpauses an endpoint by setting its status to `active` or\n"
    "`paused`.",
    &kUpdateEndpointStatusArgs, &kUpdateEndpointStatusResponse, "UpdateEndpointStatusResponse", [](const void* p) {
      const auto& a = args_as<UpdateEndpointStatusArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/status")
          .body(UpdateEndpointStatusRequest{a.status})
          .done();
    }};

inline constexpr OpDesc kCreateTagOp{
    "create_tag", "($self, id, label=None)",
    "Creates a new tag on a specific endpoint from a label. Returns the new\n"
    "tag with its id, account info, and timestamps.",
    &kEndpointLabelArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointLabelArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/tags")
          .body(CreateTagRequest{a.label})
          .done();
    }};

inline constexpr OpDesc kDeleteTagOp{
    "delete_tag", "($self, id, tag_id)", "Removes a tag from a specific endpoint by tag id.", &kDeleteTagArgs, nullptr,
    "None", [](const void* p) {
      const auto& a = args_as<DeleteTagArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/tags/").seg("tag_id", a.tag_id)
          .done();
    }};

}  // namespace trv::admin
