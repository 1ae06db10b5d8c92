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
  // Both bounds are optional 64-bit integers. usage_request passes each to a `q` pair as an
  // optional, so an absent bound can stay out of the query.
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

extern const RecordDesc kGetUsageRequest;
constexpr const RecordDesc* trv_describe(const GetUsageRequest*) { return &kGetUsageRequest; }

// ==== Account totals ====

struct UsageData {
  // `credits_used` and the window bounds are required. Remaining credits, limit and overages may
  // be absent.
  std::int64_t credits_used = 0;
  std::optional<std::int64_t> credits_remaining;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> overages;
  // In the account totals the window bounds are required, while every breakdown record below
  // carries them as optionals.
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
};

extern const RecordDesc kUsageData;
constexpr const RecordDesc* trv_describe(const UsageData*) { return &kUsageData; }

struct GetUsageResponse {
  // Optional payload, so an error reply can come with no totals at all.
  std::optional<UsageData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetUsageResponse;
constexpr const RecordDesc* trv_describe(const GetUsageResponse*) { return &kGetUsageResponse; }

// ==== By method (also an endpoint's per-method breakdown) ====

struct MethodUsage {
  // Only the method name and its credits are required. `archive`, `network` and `chain` qualify
  // the row when present.
  std::string method_name;
  std::int64_t credits_used = 0;
  std::optional<bool> archive;
  std::optional<std::string> network;
  std::optional<std::string> chain;
};

extern const RecordDesc kMethodUsage;
constexpr const RecordDesc* trv_describe(const MethodUsage*) { return &kMethodUsage; }

struct UsageByMethodData {
  std::vector<MethodUsage> methods;
  // The breakdowns echo the window as optional bounds, unlike UsageData where the bounds are
  // required.
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

extern const RecordDesc kUsageByMethodData;
constexpr const RecordDesc* trv_describe(const UsageByMethodData*) { return &kUsageByMethodData; }

struct GetUsageByMethodResponse {
  std::optional<UsageByMethodData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetUsageByMethodResponse;
constexpr const RecordDesc* trv_describe(const GetUsageByMethodResponse*) { return &kGetUsageByMethodResponse; }

// ==== By endpoint ====

struct EndpointUsage {
  std::string name;
  std::optional<std::string> chain;
  std::optional<std::string> network;
  std::optional<std::string> status;
  std::int64_t credits_used = 0;
  std::optional<std::string> label;
  // Per-method rows for this one endpoint, reusing MethodUsage.
  std::vector<MethodUsage> methods_breakdown;
  // `requests` is optional here but required, defaulting to 0, in TagUsage.
  std::optional<std::int64_t> requests;
};

extern const RecordDesc kEndpointUsage;
constexpr const RecordDesc* trv_describe(const EndpointUsage*) { return &kEndpointUsage; }

struct UsageByEndpointData {
  // Endpoint rows, each with its own nested method breakdown.
  std::vector<EndpointUsage> endpoints;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

extern const RecordDesc kUsageByEndpointData;
constexpr const RecordDesc* trv_describe(const UsageByEndpointData*) { return &kUsageByEndpointData; }

struct GetUsageByEndpointResponse {
  std::optional<UsageByEndpointData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetUsageByEndpointResponse;
constexpr const RecordDesc* trv_describe(const GetUsageByEndpointResponse*) { return &kGetUsageByEndpointResponse; }

// ==== By chain ====

struct ChainUsage {
  // The smallest row of the reports: a chain name and its credit total, both required.
  std::string name;
  std::int64_t credits_used = 0;
};

extern const RecordDesc kChainUsage;
constexpr const RecordDesc* trv_describe(const ChainUsage*) { return &kChainUsage; }

struct UsageByChainData {
  std::vector<ChainUsage> chains;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

extern const RecordDesc kUsageByChainData;
constexpr const RecordDesc* trv_describe(const UsageByChainData*) { return &kUsageByChainData; }

struct GetUsageByChainResponse {
  std::optional<UsageByChainData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetUsageByChainResponse;
constexpr const RecordDesc* trv_describe(const GetUsageByChainResponse*) { return &kGetUsageByChainResponse; }

// ==== By tag ====

struct TagUsage {
  // Optional and 32-bit like AccountTag::id, so a row can carry a label without any tag id.
  std::optional<std::int32_t> tag_id;
  std::string label;
  std::int64_t credits_used = 0;
  std::int64_t requests = 0;
};

extern const RecordDesc kTagUsage;
constexpr const RecordDesc* trv_describe(const TagUsage*) { return &kTagUsage; }

struct UsageByTagData {
  std::vector<TagUsage> tags;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> end_time;
};

extern const RecordDesc kUsageByTagData;
constexpr const RecordDesc* trv_describe(const UsageByTagData*) { return &kUsageByTagData; }

struct GetUsageByTagResponse {
  std::optional<UsageByTagData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetUsageByTagResponse;
constexpr const RecordDesc* trv_describe(const GetUsageByTagResponse*) { return &kGetUsageByTagResponse; }

// ==== Operations ====

/// A GET of one report path with the window's pairs; neither present leaves the URL without a query.
inline Expected<RequestSpec, BadPathArg> usage_request(std::string_view path, const void* p) {
  // `p` is read as a GetUsageRequest, so it must point at one. `path` is the only thing that tells
  // one report from another.
  const auto& a = args_as<GetUsageRequest>(p);
  // The literal report path comes first, then query() opens the query part. The pairs follow in a
  // fixed order: start_time, then end_time.
  return RequestBuilder(Family::Admin, Method::Get)
      .lit(path)
      .query()
      .q("start_time", a.start_time)
      .q("end_time", a.end_time)
      .done();
}

// A Python-style signature text in which both window bounds are keyword arguments defaulting to
// None.
inline constexpr std::string_view kUsageSignature = "($self, start_time=None, end_time=None)";

extern const OpDesc kGetUsageOp;
extern const OpDesc kGetUsageByEndpointOp;
extern const OpDesc kGetUsageByMethodOp;
extern const OpDesc kGetUsageByChainOp;
extern const OpDesc kGetUsageByTagOp;

}  // namespace trv::admin
