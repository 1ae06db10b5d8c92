// src/core/admin/rate_limits.h — endpoint-wide rate limits and method rate limiters: records and operations.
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

// ==== Read from responses ====

struct MethodRateLimiter {
  // Every field is required; rate defaults to 0, and interval, status and created are free strings
  // whose format the type does not fix.
  std::string id;
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
  std::string status;
  std::string created;
};

extern const RecordDesc kMethodRateLimiter;
constexpr const RecordDesc* trv_describe(const MethodRateLimiter*) { return &kMethodRateLimiter; }

struct GetMethodRateLimitsData {
  // A plain list, empty when there are no limiters.
  std::vector<MethodRateLimiter> rate_limiters;
};

extern const RecordDesc kGetMethodRateLimitsData;
constexpr const RecordDesc* trv_describe(const GetMethodRateLimitsData*) { return &kGetMethodRateLimitsData; }

struct GetMethodRateLimitsResponse {
  std::optional<GetMethodRateLimitsData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetMethodRateLimitsResponse;
constexpr const RecordDesc* trv_describe(const GetMethodRateLimitsResponse*) { return &kGetMethodRateLimitsResponse; }

struct CreateMethodRateLimitResponse {
  // The create and update responses share one layout yet are separate types, each with its own
  // descriptor.
  std::optional<MethodRateLimiter> data;
  std::optional<std::string> error;
};

extern const RecordDesc kCreateMethodRateLimitResponse;
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitResponse*) {
  return &kCreateMethodRateLimitResponse;
}

struct UpdateMethodRateLimitResponse {
  std::optional<MethodRateLimiter> data;
  std::optional<std::string> error;
};

extern const RecordDesc kUpdateMethodRateLimitResponse;
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitResponse*) {
  return &kUpdateMethodRateLimitResponse;
}

// ==== Request bodies ====

struct CreateMethodRateLimitRequest {
  // All three fields are required, so a default body has an empty interval, no methods and rate 0;
  // the update body below has no interval at all.
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
};

extern const RecordDesc kCreateMethodRateLimitRequest;
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitRequest*) {
  return &kCreateMethodRateLimitRequest;
}

struct UpdateMethodRateLimitRequest {
  // Every field is optional, so a body can carry any subset; an unset methods list is distinct
  // from an empty one.
  std::optional<std::vector<std::string>> methods;
  std::optional<std::string> status;
  std::optional<std::int32_t> rate;
};

extern const RecordDesc kUpdateMethodRateLimitRequest;
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitRequest*) {
  return &kUpdateMethodRateLimitRequest;
}

struct RateLimitSettings {
  // Each limit is optional, and unset is distinct from 0.
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

extern const RecordDesc kRateLimitSettings;
constexpr const RecordDesc* trv_describe(const RateLimitSettings*) { return &kRateLimitSettings; }

/// The body is always {"rate_limits":{...}}: `rate_limits` is a required nested record.
struct UpdateRateLimitsRequest {
  RateLimitSettings rate_limits;
};

extern const RecordDesc kUpdateRateLimitsRequest;
constexpr const RecordDesc* trv_describe(const UpdateRateLimitsRequest*) { return &kUpdateRateLimitsRequest; }

// ==== Operation arguments ====

struct CreateMethodRateLimitArgs {
  // Repeats the three fields of CreateMethodRateLimitRequest after the endpoint id, with the same
  // rate default of 0.
  std::string id;
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
};

extern const RecordDesc kCreateMethodRateLimitArgs;
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitArgs*) { return &kCreateMethodRateLimitArgs; }

struct UpdateMethodRateLimitArgs {
  std::string id;
  // method_rate_limit_id sits beside the endpoint id; the three optional fields copy
  // UpdateMethodRateLimitRequest.
  std::string method_rate_limit_id;
  std::optional<std::vector<std::string>> methods;
  std::optional<std::string> status;
  std::optional<std::int32_t> rate;
};

extern const RecordDesc kUpdateMethodRateLimitArgs;
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitArgs*) { return &kUpdateMethodRateLimitArgs; }

struct DeleteMethodRateLimitArgs {
  std::string id;
  std::string method_rate_limit_id;
};

extern const RecordDesc kDeleteMethodRateLimitArgs;
constexpr const RecordDesc* trv_describe(const DeleteMethodRateLimitArgs*) { return &kDeleteMethodRateLimitArgs; }

struct UpdateRateLimitsArgs {
  // rps, rpm and rpd are flat here, while UpdateRateLimitsRequest nests them under rate_limits, so
  // building the body means moving them into a RateLimitSettings.
  std::string id;
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

extern const RecordDesc kUpdateRateLimitsArgs;
constexpr const RecordDesc* trv_describe(const UpdateRateLimitsArgs*) { return &kUpdateRateLimitsArgs; }

// ==== Operations ====

extern const OpDesc kGetMethodRateLimitsOp;
// Operation descriptors, each an extern const object shared by every includer.
extern const OpDesc kCreateMethodRateLimitOp;
extern const OpDesc kUpdateMethodRateLimitOp;
extern const OpDesc kDeleteMethodRateLimitOp;
extern const OpDesc kUpdateRateLimitsOp;

}  // namespace trv::admin
