// src/core/admin/endpoint_metrics.h — metric series of one endpoint or of the whole account, and their operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Queries ====

struct GetEndpointMetricsRequest {
  std::string period;
  std::string metric;
};

inline constexpr std::array kGetEndpointMetricsRequestMembers{
    member<&GetEndpointMetricsRequest::period>("period", "period", "Time period (`hour`, `day`, `week`, or `month`)."),
    member<&GetEndpointMetricsRequest::metric>(
        "metric", "metric", "Metric name (e.g. `method_calls_over_time`, `response_status_breakdown`)."),
};
inline constexpr RecordDesc kGetEndpointMetricsRequest =
    record_desc<GetEndpointMetricsRequest>("GetEndpointMetricsRequest", ClassKind::Plain,
                                           kGetEndpointMetricsRequestMembers, "Parameters for `get_endpoint_metrics`.");
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsRequest*) { return &kGetEndpointMetricsRequest; }

struct GetAccountMetricsRequest {
  std::string period;
  std::string metric;
  std::optional<std::string> percentile;
};

inline constexpr std::array kGetAccountMetricsRequestMembers{
    member<&GetAccountMetricsRequest::period>("period", "period", "Time period (`hour`, `day`, `week`, or `month`)."),
    member<&GetAccountMetricsRequest::metric>("metric", "metric",
                                              "Metric name (e.g. `method_calls_over_time`, `credits_over_time`)."),
    member<&GetAccountMetricsRequest::percentile>(
        "percentile", "percentile", "Optional percentile for latency metrics (e.g. `p50`, `p95`, `p99`)."),
};
inline constexpr RecordDesc kGetAccountMetricsRequest =
    record_desc<GetAccountMetricsRequest>("GetAccountMetricsRequest", ClassKind::Plain,
                                          kGetAccountMetricsRequestMembers, "Parameters for `get_account_metrics`.");
constexpr const RecordDesc* trv_describe(const GetAccountMetricsRequest*) { return &kGetAccountMetricsRequest; }

// ==== Series ====

struct EndpointMetric {
  std::vector<std::vector<std::int64_t>> data;  // points, each a list of integers as received
  std::string tag;
};

inline constexpr std::array kEndpointMetricMembers{
    member<&EndpointMetric::data>("data", "data", "Data points, each as `[timestamp, value]`."),
    member<&EndpointMetric::tag>("tag", "tag", "Human-readable tag identifying the series."),
};
inline constexpr RecordDesc kEndpointMetric = record_desc<EndpointMetric>(
    "EndpointMetric", ClassKind::Plain, kEndpointMetricMembers,
    "A single metric series, consisting of a descriptive tag and timestamped data points.");
constexpr const RecordDesc* trv_describe(const EndpointMetric*) { return &kEndpointMetric; }

struct GetEndpointMetricsResponse {
  std::vector<EndpointMetric> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetEndpointMetricsResponseMembers{
    member<&GetEndpointMetricsResponse::data>("data", "data", "Metric series returned for the endpoint.",
                                              Presence::Defaulted),
    member<&GetEndpointMetricsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetEndpointMetricsResponse = record_desc<GetEndpointMetricsResponse>(
    "GetEndpointMetricsResponse", ClassKind::Plain, kGetEndpointMetricsResponseMembers,
    "Response from `get_endpoint_metrics`.");
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsResponse*) { return &kGetEndpointMetricsResponse; }

struct GetAccountMetricsResponse {
  std::vector<EndpointMetric> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetAccountMetricsResponseMembers{
    member<&GetAccountMetricsResponse::data>("data", "data", "Metric series returned for the account.",
                                             Presence::Defaulted),
    member<&GetAccountMetricsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetAccountMetricsResponse = record_desc<GetAccountMetricsResponse>(
    "GetAccountMetricsResponse", ClassKind::Plain, kGetAccountMetricsResponseMembers,
    "Response from `get_account_metrics`.");
constexpr const RecordDesc* trv_describe(const GetAccountMetricsResponse*) { return &kGetAccountMetricsResponse; }

// ==== Operation arguments ====

struct GetEndpointMetricsArgs {
  std::string id;
  std::string period;
  std::string metric;
};

inline constexpr std::array kGetEndpointMetricsArgsMembers{
    segment_param<&GetEndpointMetricsArgs::id>("id"),
    member<&GetEndpointMetricsArgs::period>("period", "period"),
    member<&GetEndpointMetricsArgs::metric>("metric", "metric"),
};
inline constexpr RecordDesc kGetEndpointMetricsArgs = record_desc<GetEndpointMetricsArgs>(
    "GetEndpointMetricsArgs", ClassKind::Hidden, kGetEndpointMetricsArgsMembers);
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsArgs*) { return &kGetEndpointMetricsArgs; }

// ==== Operations ====

inline constexpr OpDesc kGetEndpointMetricsOp{
    "get_endpoint_metrics", "($self, id, period, metric)",
    "Returns time-series metrics for a specific endpoint. Requires a\n"
    "`period` (`hour`, `day`, `week`, or `month`) and a metric type such as\n"
    "`method_calls_over_time` or `response_status_breakdown`.",
    &kGetEndpointMetricsArgs, &kGetEndpointMetricsResponse, "GetEndpointMetricsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointMetricsArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/metrics")
          .q("period", a.period)
          .q("metric", a.metric)
          .done();
    }};

inline constexpr OpDesc kGetAccountMetricsOp{
    "get_account_metrics", "($self, period, metric, percentile=None)",
    "Returns aggregated metrics across all endpoints on the account. Accepts\n"
    "a `period` (`hour`, `day`, `week`, or `month`) and a metric type such\n"
    "as `method_calls_over_time` or `credits_over_time`.",
    &kGetAccountMetricsRequest, &kGetAccountMetricsResponse, "GetAccountMetricsResponse", [](const void* p) {
      const auto& q = args_as<GetAccountMetricsRequest>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("metrics")
          .q("period", q.period)
          .q("metric", q.metric)
          .q("percentile", q.percentile)
          .done();
    }};

}  // namespace trv::admin
