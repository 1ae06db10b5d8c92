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
  std::string id;
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
  std::string status;
  std::string created;
};

inline constexpr std::array kMethodRateLimiterMembers{
    member<&MethodRateLimiter::id>("id", "id", "Rate limiter identifier."),
    member<&MethodRateLimiter::interval>("interval", "interval",
                                         "Interval over which the rate applies (e.g. `second`, `minute`)."),
    member<&MethodRateLimiter::methods>("methods", "methods", "RPC methods the limiter applies to.",
                                        Presence::Defaulted),
    member<&MethodRateLimiter::rate>("rate", "rate", "Maximum number of calls allowed per interval."),
    member<&MethodRateLimiter::status>("status", "status", "Whether the limiter is `enabled` or `disabled`."),
    member<&MethodRateLimiter::created>("created", "created", "Creation timestamp."),
};
inline constexpr RecordDesc kMethodRateLimiter =
    record_desc<MethodRateLimiter>("MethodRateLimiter", ClassKind::Plain, kMethodRateLimiterMembers,
                                   "A per-method rate limiter configured on an endpoint.");
constexpr const RecordDesc* trv_describe(const MethodRateLimiter*) { return &kMethodRateLimiter; }

struct GetMethodRateLimitsData {
  std::vector<MethodRateLimiter> rate_limiters;
};

inline constexpr std::array kGetMethodRateLimitsDataMembers{
    member<&GetMethodRateLimitsData::rate_limiters>("rate_limiters", "rate_limiters",
                                                    "Rate limiters configured on the endpoint.", Presence::Defaulted),
};
inline constexpr RecordDesc kGetMethodRateLimitsData =
    record_desc<GetMethodRateLimitsData>("GetMethodRateLimitsData", ClassKind::Plain,
                                         kGetMethodRateLimitsDataMembers, "Inner data for `get_method_rate_limits`.");
constexpr const RecordDesc* trv_describe(const GetMethodRateLimitsData*) { return &kGetMethodRateLimitsData; }

struct GetMethodRateLimitsResponse {
  std::optional<GetMethodRateLimitsData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetMethodRateLimitsResponseMembers{
    member<&GetMethodRateLimitsResponse::data>("data", "data", "Rate limiters payload."),
    member<&GetMethodRateLimitsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetMethodRateLimitsResponse =
    record_desc<GetMethodRateLimitsResponse>("GetMethodRateLimitsResponse", ClassKind::Plain,
                                             kGetMethodRateLimitsResponseMembers,
                                             "Response from `get_method_rate_limits`.");
constexpr const RecordDesc* trv_describe(const GetMethodRateLimitsResponse*) { return &kGetMethodRateLimitsResponse; }

struct CreateMethodRateLimitResponse {
  std::optional<MethodRateLimiter> data;
  std::optional<std::string> error;
};

inline constexpr std::array kCreateMethodRateLimitResponseMembers{
    member<&CreateMethodRateLimitResponse::data>("data", "data", "The created rate limiter."),
    member<&CreateMethodRateLimitResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kCreateMethodRateLimitResponse =
    record_desc<CreateMethodRateLimitResponse>("CreateMethodRateLimitResponse", ClassKind::Plain,
                                               kCreateMethodRateLimitResponseMembers,
                                               "Response from `create_method_rate_limit`.");
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitResponse*) {
  return &kCreateMethodRateLimitResponse;
}

struct UpdateMethodRateLimitResponse {
  std::optional<MethodRateLimiter> data;
  std::optional<std::string> error;
};

inline constexpr std::array kUpdateMethodRateLimitResponseMembers{
    member<&UpdateMethodRateLimitResponse::data>("data", "data", "The updated rate limiter."),
    member<&UpdateMethodRateLimitResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kUpdateMethodRateLimitResponse =
    record_desc<UpdateMethodRateLimitResponse>("UpdateMethodRateLimitResponse", ClassKind::Plain,
                                               kUpdateMethodRateLimitResponseMembers,
                                               "Response from `update_method_rate_limit`.");
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitResponse*) {
  return &kUpdateMethodRateLimitResponse;
}

// ==== Request bodies ====

struct CreateMethodRateLimitRequest {
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
};

inline constexpr std::array kCreateMethodRateLimitRequestMembers{
    member<&CreateMethodRateLimitRequest::interval>("interval", "interval",
                                                    "Interval over which the rate applies (e.g. `second`)."),
    member<&CreateMethodRateLimitRequest::methods>("methods", "methods", "RPC methods the limiter applies to."),
    member<&CreateMethodRateLimitRequest::rate>("rate", "rate", "Maximum number of calls allowed per interval."),
};
inline constexpr RecordDesc kCreateMethodRateLimitRequest =
    record_desc<CreateMethodRateLimitRequest>("CreateMethodRateLimitRequest", ClassKind::Plain,
                                              kCreateMethodRateLimitRequestMembers,
                                              "Parameters for `create_method_rate_limit`.");
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitRequest*) {
  return &kCreateMethodRateLimitRequest;
}

struct UpdateMethodRateLimitRequest {
  std::optional<std::vector<std::string>> methods;
  std::optional<std::string> status;
  std::optional<std::int32_t> rate;
};

inline constexpr std::array kUpdateMethodRateLimitRequestMembers{
    member<&UpdateMethodRateLimitRequest::methods>("methods", "methods",
                                                   "New set of RPC methods the limiter applies to."),
    member<&UpdateMethodRateLimitRequest::status>("status", "status", "New status (`enabled` or `disabled`)."),
    member<&UpdateMethodRateLimitRequest::rate>("rate", "rate", "New rate value."),
};
inline constexpr RecordDesc kUpdateMethodRateLimitRequest =
    record_desc<UpdateMethodRateLimitRequest>("UpdateMethodRateLimitRequest", ClassKind::Plain,
                                              kUpdateMethodRateLimitRequestMembers,
                                              "Parameters for `update_method_rate_limit`. Only provided fields are "
                                              "changed.");
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitRequest*) {
  return &kUpdateMethodRateLimitRequest;
}

struct RateLimitSettings {
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

inline constexpr std::array kRateLimitSettingsMembers{
    member<&RateLimitSettings::rps>("rps", "rps", "Requests per second."),
    member<&RateLimitSettings::rpm>("rpm", "rpm", "Requests per minute."),
    member<&RateLimitSettings::rpd>("rpd", "rpd", "Requests per day."),
};
inline constexpr RecordDesc kRateLimitSettings = record_desc<RateLimitSettings>(
    "RateLimitSettings", ClassKind::Plain, kRateLimitSettingsMembers, "Endpoint-wide rate limit settings.");
constexpr const RecordDesc* trv_describe(const RateLimitSettings*) { return &kRateLimitSettings; }

/// The body is always {"rate_limits":{...}}: `rate_limits` is a required nested record.
struct UpdateRateLimitsRequest {
  RateLimitSettings rate_limits;
};

inline constexpr std::array kUpdateRateLimitsRequestMembers{
    member<&UpdateRateLimitsRequest::rate_limits>("rate_limits", "rate_limits", "Rate limit values to apply."),
};
inline constexpr RecordDesc kUpdateRateLimitsRequest =
    record_desc<UpdateRateLimitsRequest>("UpdateRateLimitsRequest", ClassKind::Plain,
                                         kUpdateRateLimitsRequestMembers, "Parameters for `update_rate_limits`.");
constexpr const RecordDesc* trv_describe(const UpdateRateLimitsRequest*) { return &kUpdateRateLimitsRequest; }

// ==== Operation arguments ====

struct CreateMethodRateLimitArgs {
  std::string id;
  std::string interval;
  std::vector<std::string> methods;
  std::int32_t rate = 0;
};

inline constexpr std::array kCreateMethodRateLimitArgsMembers{
    segment_param<&CreateMethodRateLimitArgs::id>("id"),
    member<&CreateMethodRateLimitArgs::interval>("interval", "interval"),
    member<&CreateMethodRateLimitArgs::methods>("methods", "methods"),
    member<&CreateMethodRateLimitArgs::rate>("rate", "rate"),
};
inline constexpr RecordDesc kCreateMethodRateLimitArgs = record_desc<CreateMethodRateLimitArgs>(
    "CreateMethodRateLimitArgs", ClassKind::Hidden, kCreateMethodRateLimitArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateMethodRateLimitArgs*) { return &kCreateMethodRateLimitArgs; }

struct UpdateMethodRateLimitArgs {
  std::string id;
  std::string method_rate_limit_id;
  std::optional<std::vector<std::string>> methods;
  std::optional<std::string> status;
  std::optional<std::int32_t> rate;
};

inline constexpr std::array kUpdateMethodRateLimitArgsMembers{
    segment_param<&UpdateMethodRateLimitArgs::id>("id"),
    segment_param<&UpdateMethodRateLimitArgs::method_rate_limit_id>("method_rate_limit_id"),
    member<&UpdateMethodRateLimitArgs::methods>("methods", "methods"),
    member<&UpdateMethodRateLimitArgs::status>("status", "status"),
    member<&UpdateMethodRateLimitArgs::rate>("rate", "rate"),
};
inline constexpr RecordDesc kUpdateMethodRateLimitArgs = record_desc<UpdateMethodRateLimitArgs>(
    "UpdateMethodRateLimitArgs", ClassKind::Hidden, kUpdateMethodRateLimitArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateMethodRateLimitArgs*) { return &kUpdateMethodRateLimitArgs; }

struct DeleteMethodRateLimitArgs {
  std::string id;
  std::string method_rate_limit_id;
};

inline constexpr std::array kDeleteMethodRateLimitArgsMembers{
    segment_param<&DeleteMethodRateLimitArgs::id>("id"),
    segment_param<&DeleteMethodRateLimitArgs::method_rate_limit_id>("method_rate_limit_id"),
};
inline constexpr RecordDesc kDeleteMethodRateLimitArgs = record_desc<DeleteMethodRateLimitArgs>(
    "DeleteMethodRateLimitArgs", ClassKind::Hidden, kDeleteMethodRateLimitArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteMethodRateLimitArgs*) { return &kDeleteMethodRateLimitArgs; }

struct UpdateRateLimitsArgs {
  std::string id;
  std::optional<std::int32_t> rps;
  std::optional<std::int32_t> rpm;
  std::optional<std::int32_t> rpd;
};

inline constexpr std::array kUpdateRateLimitsArgsMembers{
    segment_param<&UpdateRateLimitsArgs::id>("id"),
    member<&UpdateRateLimitsArgs::rps>("rps", "rps"),
    member<&UpdateRateLimitsArgs::rpm>("rpm", "rpm"),
    member<&UpdateRateLimitsArgs::rpd>("rpd", "rpd"),
};
inline constexpr RecordDesc kUpdateRateLimitsArgs =
    record_desc<UpdateRateLimitsArgs>("UpdateRateLimitsArgs", ClassKind::Hidden, kUpdateRateLimitsArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateRateLimitsArgs*) { return &kUpdateRateLimitsArgs; }

// ==== Operations ====

inline constexpr OpDesc kGetMethodRateLimitsOp{
    "get_method_rate_limits", "($self, id)",
    "Returns the method rate limits configured on an endpoint, including\n"
    "each limiter's interval, methods, rate, and status.",
    &kEndpointIdArgs, &kGetMethodRateLimitsResponse, "GetMethodRateLimitsResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits")
          .done();
    }};

inline constexpr OpDesc kCreateMethodRateLimitOp{
    "create_method_rate_limit", "($self, id, interval, methods, rate)",
    "Creates a per-method rate limit on an endpoint. A method rate limit\n"
    "caps specific RPC methods rather than the endpoint as a whole, defined\n"
    "by an `interval` (e.g. `second`), the target `methods`, and a `rate`.",
    &kCreateMethodRateLimitArgs, &kCreateMethodRateLimitResponse, "CreateMethodRateLimitResponse",
    [](const void* p) {
      const auto& a = args_as<CreateMethodRateLimitArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits")
          .body(CreateMethodRateLimitRequest{a.interval, a.methods, a.rate})
          .done();
    }};

inline constexpr OpDesc kUpdateMethodRateLimitOp{
    "update_method_rate_limit", "($self, id, method_rate_limit_id, methods=None, status=None, rate=None)",
    "Updates an existing method rate limit on an endpoint. Accepts the\n"
    "methods to apply the limit to, the desired `status`, and the `rate`.",
    &kUpdateMethodRateLimitArgs, &kUpdateMethodRateLimitResponse, "UpdateMethodRateLimitResponse",
    [](const void* p) {
      const auto& a = args_as<UpdateMethodRateLimitArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits/")
          .seg("method_rate_limit_id", a.method_rate_limit_id)
          .body(UpdateMethodRateLimitRequest{a.methods, a.status, a.rate})
          .done();
    }};

inline constexpr OpDesc kDeleteMethodRateLimitOp{
    "delete_method_rate_limit", "($self, id, method_rate_limit_id)",
    "Removes a method rate limit from an endpoint by method rate limit id.", &kDeleteMethodRateLimitArgs, nullptr,
    "None", [](const void* p) {
      const auto& a = args_as<DeleteMethodRateLimitArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/method-rate-limits/")
          .seg("method_rate_limit_id", a.method_rate_limit_id)
          .done();
    }};

inline constexpr OpDesc kUpdateRateLimitsOp{
    "update_rate_limits", "($self, id, rps=None, rpm=None, rpd=None)",
    "Updates the overall rate limits on an endpoint. Accepts `rps`\n"
    "(requests per second), `rpm` (requests per minute), and `rpd` (requests\n"
    "per day).",
    &kUpdateRateLimitsArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateRateLimitsArgs>(p);
      return RequestBuilder(Family::Admin, Method::Put)
          .lit("endpoints/").seg("id", a.id).lit("/rate-limits")
          .body(UpdateRateLimitsRequest{RateLimitSettings{a.rps, a.rpm, a.rpd}})
          .done();
    }};

}  // namespace trv::admin
