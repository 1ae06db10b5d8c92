// src/core/admin/usage.h — RPC usage reports: the window query, the account, endpoint, method, chain and tag
// breakdowns, and the five report operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== The window query of every report ====

struct GetUsageRequest {
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

inline constexpr std::array kGetUsageRequestMembers{
    member<&GetUsageRequest::start_time>("start_time", "start_time", "Start of the query window (Unix timestamp)."),
    member<&GetUsageRequest::end_time>("end_time", "end_time", "End of the query window (Unix timestamp)."),
};
inline constexpr RecordDesc kGetUsageRequest = record_desc<GetUsageRequest>(
    "GetUsageRequest", ClassKind::Plain, kGetUsageRequestMembers,
    "Parameters for the account usage methods (`get_usage`, `get_usage_by_*`).\n"
    "Both bounds are optional; omit for account-to-date totals.");
constexpr const RecordDesc* trv_describe(const GetUsageRequest*) { return &kGetUsageRequest; }

// ==== Account totals ====

struct UsageData {
  std::int64_t credits_used = 0;
  std::optional<std::int64_t> credits_remaining;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> overages;
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
};

inline constexpr std::array kUsageDataMembers{
    member<&UsageData::credits_used>("credits_used", "credits_used", "Credits consumed during the window."),
    member<&UsageData::credits_remaining>("credits_remaining", "credits_remaining",
                                          "Credits still available, when the plan has a finite limit."),
    member<&UsageData::limit>("limit", "limit", "Plan's credit limit, when applicable."),
    member<&UsageData::overages>("overages", "overages", "Credits consumed beyond the plan limit."),
    member<&UsageData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageData::end_time>("end_time", "end_time", "End of the queried window."),
};
inline constexpr RecordDesc kUsageData = record_desc<UsageData>(
    "UsageData", ClassKind::Plain, kUsageDataMembers, "Aggregate account usage for a time window.");
constexpr const RecordDesc* trv_describe(const UsageData*) { return &kUsageData; }

struct GetUsageResponse {
  std::optional<UsageData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetUsageResponseMembers{
    member<&GetUsageResponse::data>("data", "data", "Aggregate usage payload."),
    member<&GetUsageResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetUsageResponse = record_desc<GetUsageResponse>(
    "GetUsageResponse", ClassKind::Plain, kGetUsageResponseMembers, "Response from `get_usage`.");
constexpr const RecordDesc* trv_describe(const GetUsageResponse*) { return &kGetUsageResponse; }

// ==== By method (also an endpoint's per-method breakdown) ====

struct MethodUsage {
  std::string method_name;
  std::int64_t credits_used = 0;
  std::optional<bool> archive;
  std::optional<std::string> network;
  std::optional<std::string> chain;
};

inline constexpr std::array kMethodUsageMembers{
    member<&MethodUsage::method_name>("method_name", "method_name", "RPC method name."),
    member<&MethodUsage::credits_used>("credits_used", "credits_used", "Credits consumed by this method."),
    member<&MethodUsage::archive>("archive", "archive", "Whether the call required an archival node."),
    member<&MethodUsage::network>("network", "network", "Network the calls targeted."),
    member<&MethodUsage::chain>("chain", "chain", "Chain the calls targeted."),
};
inline constexpr RecordDesc kMethodUsage =
    record_desc<MethodUsage>("MethodUsage", ClassKind::Plain, kMethodUsageMembers, "Per-method usage row.");
constexpr const RecordDesc* trv_describe(const MethodUsage*) { return &kMethodUsage; }

struct UsageByMethodData {
  std::vector<MethodUsage> methods;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

inline constexpr std::array kUsageByMethodDataMembers{
    member<&UsageByMethodData::methods>("methods", "methods", "Per-method rows.", Presence::Defaulted),
    member<&UsageByMethodData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByMethodData::end_time>("end_time", "end_time", "End of the queried window."),
};
inline constexpr RecordDesc kUsageByMethodData = record_desc<UsageByMethodData>(
    "UsageByMethodData", ClassKind::Plain, kUsageByMethodDataMembers, "Inner data for `get_usage_by_method`.");
constexpr const RecordDesc* trv_describe(const UsageByMethodData*) { return &kUsageByMethodData; }

struct GetUsageByMethodResponse {
  std::optional<UsageByMethodData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetUsageByMethodResponseMembers{
    member<&GetUsageByMethodResponse::data>("data", "data", "Per-method usage payload."),
    member<&GetUsageByMethodResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetUsageByMethodResponse =
    record_desc<GetUsageByMethodResponse>("GetUsageByMethodResponse", ClassKind::Plain,
                                          kGetUsageByMethodResponseMembers, "Response from `get_usage_by_method`.");
constexpr const RecordDesc* trv_describe(const GetUsageByMethodResponse*) { return &kGetUsageByMethodResponse; }

// ==== By endpoint ====

struct EndpointUsage {
  std::string name;
  std::optional<std::string> chain;
  std::optional<std::string> network;
  std::optional<std::string> status;
  std::int64_t credits_used = 0;
  std::optional<std::string> label;
  std::vector<MethodUsage> methods_breakdown;
  std::optional<std::int64_t> requests;
};

inline constexpr std::array kEndpointUsageMembers{
    member<&EndpointUsage::name>("name", "name", "Endpoint subdomain."),
    member<&EndpointUsage::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&EndpointUsage::network>("network", "network", "Network within the chain."),
    member<&EndpointUsage::status>("status", "status", "Operational status during the window."),
    member<&EndpointUsage::credits_used>("credits_used", "credits_used", "Total credits consumed by this endpoint."),
    member<&EndpointUsage::label>("label", "label", "Human-readable label."),
    member<&EndpointUsage::methods_breakdown>("methods_breakdown", "methods_breakdown",
                                              "Per-method credit breakdown.", Presence::Defaulted),
    member<&EndpointUsage::requests>("requests", "requests", "Request count during the window."),
};
inline constexpr RecordDesc kEndpointUsage =
    record_desc<EndpointUsage>("EndpointUsage", ClassKind::Plain, kEndpointUsageMembers, "Per-endpoint usage row.");
constexpr const RecordDesc* trv_describe(const EndpointUsage*) { return &kEndpointUsage; }

struct UsageByEndpointData {
  std::vector<EndpointUsage> endpoints;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

inline constexpr std::array kUsageByEndpointDataMembers{
    member<&UsageByEndpointData::endpoints>("endpoints", "endpoints", "Per-endpoint rows.", Presence::Defaulted),
    member<&UsageByEndpointData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByEndpointData::end_time>("end_time", "end_time", "End of the queried window."),
};
inline constexpr RecordDesc kUsageByEndpointData =
    record_desc<UsageByEndpointData>("UsageByEndpointData", ClassKind::Plain, kUsageByEndpointDataMembers,
                                     "Inner data for `get_usage_by_endpoint`.");
constexpr const RecordDesc* trv_describe(const UsageByEndpointData*) { return &kUsageByEndpointData; }

struct GetUsageByEndpointResponse {
  std::optional<UsageByEndpointData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetUsageByEndpointResponseMembers{
    member<&GetUsageByEndpointResponse::data>("data", "data", "Per-endpoint usage payload."),
    member<&GetUsageByEndpointResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetUsageByEndpointResponse = record_desc<GetUsageByEndpointResponse>(
    "GetUsageByEndpointResponse", ClassKind::Plain, kGetUsageByEndpointResponseMembers,
    "Response from `get_usage_by_endpoint`.");
constexpr const RecordDesc* trv_describe(const GetUsageByEndpointResponse*) { return &kGetUsageByEndpointResponse; }

// ==== By chain ====

struct ChainUsage {
  std::string name;
  std::int64_t credits_used = 0;
};

inline constexpr std::array kChainUsageMembers{
    member<&ChainUsage::name>("name", "name", "Chain name or slug."),
    member<&ChainUsage::credits_used>("credits_used", "credits_used", "Credits consumed on the chain."),
};
inline constexpr RecordDesc kChainUsage =
    record_desc<ChainUsage>("ChainUsage", ClassKind::Plain, kChainUsageMembers, "Per-chain usage row.");
constexpr const RecordDesc* trv_describe(const ChainUsage*) { return &kChainUsage; }

struct UsageByChainData {
  std::vector<ChainUsage> chains;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

inline constexpr std::array kUsageByChainDataMembers{
    member<&UsageByChainData::chains>("chains", "chains", "Per-chain rows.", Presence::Defaulted),
    member<&UsageByChainData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByChainData::end_time>("end_time", "end_time", "End of the queried window."),
};
inline constexpr RecordDesc kUsageByChainData = record_desc<UsageByChainData>(
    "UsageByChainData", ClassKind::Plain, kUsageByChainDataMembers, "Inner data for `get_usage_by_chain`.");
constexpr const RecordDesc* trv_describe(const UsageByChainData*) { return &kUsageByChainData; }

struct GetUsageByChainResponse {
  std::optional<UsageByChainData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetUsageByChainResponseMembers{
    member<&GetUsageByChainResponse::data>("data", "data", "Per-chain usage payload."),
    member<&GetUsageByChainResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetUsageByChainResponse =
    record_desc<GetUsageByChainResponse>("GetUsageByChainResponse", ClassKind::Plain,
                                         kGetUsageByChainResponseMembers, "Response from `get_usage_by_chain`.");
constexpr const RecordDesc* trv_describe(const GetUsageByChainResponse*) { return &kGetUsageByChainResponse; }

// ==== By tag ====

struct TagUsage {
  std::optional<std::int32_t> tag_id;
  std::string label;
  std::int64_t credits_used = 0;
  std::int64_t requests = 0;
};

inline constexpr std::array kTagUsageMembers{
    member<&TagUsage::tag_id>("tag_id", "tag_id", "Tag identifier."),
    member<&TagUsage::label>("label", "label", "Tag label."),
    member<&TagUsage::credits_used>("credits_used", "credits_used", "Credits consumed by endpoints with this tag."),
    member<&TagUsage::requests>("requests", "requests", "Request count during the window."),
};
inline constexpr RecordDesc kTagUsage =
    record_desc<TagUsage>("TagUsage", ClassKind::Plain, kTagUsageMembers, "Per-tag usage row.");
constexpr const RecordDesc* trv_describe(const TagUsage*) { return &kTagUsage; }

struct UsageByTagData {
  std::vector<TagUsage> tags;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

inline constexpr std::array kUsageByTagDataMembers{
    member<&UsageByTagData::tags>("tags", "tags", "Per-tag rows.", Presence::Defaulted),
    member<&UsageByTagData::start_time>("start_time", "start_time", "Start of the queried window."),
    member<&UsageByTagData::end_time>("end_time", "end_time", "End of the queried window."),
};
inline constexpr RecordDesc kUsageByTagData = record_desc<UsageByTagData>(
    "UsageByTagData", ClassKind::Plain, kUsageByTagDataMembers, "Inner data for `get_usage_by_tag`.");
constexpr const RecordDesc* trv_describe(const UsageByTagData*) { return &kUsageByTagData; }

struct GetUsageByTagResponse {
  std::optional<UsageByTagData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetUsageByTagResponseMembers{
    member<&GetUsageByTagResponse::data>("data", "data", "Per-tag usage payload."),
    member<&GetUsageByTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetUsageByTagResponse = record_desc<GetUsageByTagResponse>(
    "GetUsageByTagResponse", ClassKind::Plain, kGetUsageByTagResponseMembers, "Response from `get_usage_by_tag`.");
constexpr const RecordDesc* trv_describe(const GetUsageByTagResponse*) { return &kGetUsageByTagResponse; }

// ==== Operations ====

/// A GET of one report path with the window's pairs; neither present leaves the URL without a query.
inline Expected<RequestSpec, BadPathArg> usage_request(std::string_view path, const void* p) {
  const auto& a = args_as<GetUsageRequest>(p);
  return RequestBuilder(Family::Admin, Method::Get)
      .lit(path)
      .query()
      .q("start_time", a.start_time)
      .q("end_time", a.end_time)
      .done();
}

inline constexpr std::string_view kUsageSignature = "($self, start_time=None, end_time=None)";

inline constexpr OpDesc kGetUsageOp{
    "get_usage", kUsageSignature,
    "Returns account RPC usage totals for an optional time range. The\n"
    "response includes `credits_used`, `credits_remaining`, the account\n"
    "`limit`, any `overages`, and the queried time window.",
    &kGetUsageRequest, &kGetUsageResponse, "GetUsageResponse",
    [](const void* p) { return usage_request("usage/rpc", p); }};

inline constexpr OpDesc kGetUsageByEndpointOp{
    "get_usage_by_endpoint", kUsageSignature,
    "Returns RPC usage broken down per endpoint over an optional time range.\n"
    "Each entry includes endpoint metadata, aggregate `credits_used` and\n"
    "`requests`, and a per-method credit breakdown.",
    &kGetUsageRequest, &kGetUsageByEndpointResponse, "GetUsageByEndpointResponse",
    [](const void* p) { return usage_request("usage/rpc/by-endpoint", p); }};

inline constexpr OpDesc kGetUsageByMethodOp{
    "get_usage_by_method", kUsageSignature,
    "Returns RPC usage grouped by method over an optional time range. Each\n"
    "entry includes the method name, credits consumed, and archival status.\n"
    "Ranges longer than one week are rounded to midnight UTC.",
    &kGetUsageRequest, &kGetUsageByMethodResponse, "GetUsageByMethodResponse",
    [](const void* p) { return usage_request("usage/rpc/by-method", p); }};

inline constexpr OpDesc kGetUsageByChainOp{
    "get_usage_by_chain", kUsageSignature,
    "Returns RPC usage grouped by chain over an optional time range. Each\n"
    "entry includes the chain and its credit consumption.",
    &kGetUsageRequest, &kGetUsageByChainResponse, "GetUsageByChainResponse",
    [](const void* p) { return usage_request("usage/rpc/by-chain", p); }};

inline constexpr OpDesc kGetUsageByTagOp{
    "get_usage_by_tag", kUsageSignature,
    "Returns RPC usage grouped by endpoint tag over an optional time range.\n"
    "Each entry includes the tag id, label, credits consumed, and request\n"
    "count.",
    &kGetUsageRequest, &kGetUsageByTagResponse, "GetUsageByTagResponse",
    [](const void* p) { return usage_request("usage/rpc/by-tag", p); }};

}  // namespace trv::admin
