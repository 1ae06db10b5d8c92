// src/core/admin/logs.h — an endpoint's request logs, one logged request's payloads, and their operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Query ====

struct GetEndpointLogsRequest {
  // from and to are required strings, empty when unset; GetEndpointLogsArgs names them from_time
  // and to_time, so the two records do not match field by field by name.
  std::string from;
  std::string to;
  // include_details is optional, and EndpointLog keeps details optional too, so entries can come
  // back without payloads.
  std::optional<bool> include_details;
  std::optional<std::int32_t> limit;
  // next_at has the same optional string type as GetEndpointLogsResponse::next_at.
  std::optional<std::string> next_at;
};

extern const RecordDesc kGetEndpointLogsRequest;
constexpr const RecordDesc* trv_describe(const GetEndpointLogsRequest*) { return &kGetEndpointLogsRequest; }

// ==== Entries ====

/// The payloads are JSON texts as the service sends them (truncated by it); they stay unparsed.
struct LogDetails {
  std::optional<std::string> request;
  std::optional<std::string> response;
};

extern const RecordDesc kLogDetails;
constexpr const RecordDesc* trv_describe(const LogDetails*) { return &kLogDetails; }

struct EndpointLog {
  // Only timestamp is required; every other field may be absent. status is 32-bit while error_code
  // is 64-bit.
  std::string timestamp;
  std::optional<std::string> method;
  std::optional<std::string> network;
  std::optional<std::string> http_method;
  std::optional<std::int32_t> status;
  std::optional<std::int64_t> error_code;
  std::optional<std::string> url;
  std::optional<std::string> request_id;
  std::optional<LogDetails> details;
};

extern const RecordDesc kEndpointLog;
constexpr const RecordDesc* trv_describe(const EndpointLog*) { return &kEndpointLog; }

// ==== Results ====

struct GetEndpointLogsResponse {
  // Unlike the responses in the other admin headers, neither log response has an error member.
  std::vector<EndpointLog> data;
  std::optional<std::string> next_at;
};

extern const RecordDesc kGetEndpointLogsResponse;
constexpr const RecordDesc* trv_describe(const GetEndpointLogsResponse*) { return &kGetEndpointLogsResponse; }

struct GetLogDetailsResponse {
  std::optional<LogDetails> data;
};

extern const RecordDesc kGetLogDetailsResponse;
constexpr const RecordDesc* trv_describe(const GetLogDetailsResponse*) { return &kGetLogDetailsResponse; }

// ==== Operation arguments ====

struct GetEndpointLogsArgs {
  std::string id;
  std::string from_time;
  std::string to_time;
  std::optional<bool> include_details;
  std::optional<std::int32_t> limit;
  std::optional<std::string> next_at;
};

extern const RecordDesc kGetEndpointLogsArgs;
constexpr const RecordDesc* trv_describe(const GetEndpointLogsArgs*) { return &kGetEndpointLogsArgs; }

struct GetLogDetailsArgs {
  std::string id;
  // request_id is required here though EndpointLog::request_id is optional, so an entry without
  // one cannot be passed on as is.
  std::string request_id;
};

extern const RecordDesc kGetLogDetailsArgs;
constexpr const RecordDesc* trv_describe(const GetLogDetailsArgs*) { return &kGetLogDetailsArgs; }

// ==== Operations ====

extern const OpDesc kGetEndpointLogsOp;
extern const OpDesc kGetLogDetailsOp;

}  // namespace trv::admin
