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

extern const RecordDesc kGetEndpointMetricsRequest;
// trv_describe is overloaded once per record type; its pointer parameter is unnamed and never
// read, so a null pointer of the right type is enough to pick the overload and get that record's
// descriptor at compile time.
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsRequest*) { return &kGetEndpointMetricsRequest; }

struct GetAccountMetricsRequest {
  std::string period;
  std::string metric;
  // Only the account query has percentile; because it is optional, leaving it unset is distinct
  // from setting it to an empty string.
  std::optional<std::string> percentile;
};

extern const RecordDesc kGetAccountMetricsRequest;
constexpr const RecordDesc* trv_describe(const GetAccountMetricsRequest*) { return &kGetAccountMetricsRequest; }

// ==== Series ====

struct EndpointMetric {
  std::vector<std::vector<std::int64_t>> data;  // points, each a list of integers as received
  // tag is a required string, so a series built without one carries an empty tag.
  std::string tag;
};

extern const RecordDesc kEndpointMetric;
constexpr const RecordDesc* trv_describe(const EndpointMetric*) { return &kEndpointMetric; }

struct GetEndpointMetricsResponse {
  // The endpoint and account responses share one layout yet stay separate types, so each has its
  // own descriptor and trv_describe overload; data and error can both be set, or neither.
  std::vector<EndpointMetric> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetEndpointMetricsResponse;
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsResponse*) { return &kGetEndpointMetricsResponse; }

struct GetAccountMetricsResponse {
  std::vector<EndpointMetric> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetAccountMetricsResponse;
constexpr const RecordDesc* trv_describe(const GetAccountMetricsResponse*) { return &kGetAccountMetricsResponse; }

// ==== Operation arguments ====

struct GetEndpointMetricsArgs {
  // The endpoint id plus the two fields of GetEndpointMetricsRequest; all three are required
  // strings that start empty.
  std::string id;
  std::string period;
  std::string metric;
};

extern const RecordDesc kGetEndpointMetricsArgs;
constexpr const RecordDesc* trv_describe(const GetEndpointMetricsArgs*) { return &kGetEndpointMetricsArgs; }

// ==== Operations ====

extern const OpDesc kGetEndpointMetricsOp;
extern const OpDesc kGetAccountMetricsOp;

}  // namespace trv::admin
