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
  std::string from;
  std::string to;
  std::optional<bool> include_details;
  std::optional<std::int32_t> limit;
  std::optional<std::string> next_at;
};

inline constexpr std::array kGetEndpointLogsRequestMembers{
    member<&GetEndpointLogsRequest::from>("from", "from", "Start of the query window (timestamp)."),
    member<&GetEndpointLogsRequest::to>("to", "to", "End of the query window (timestamp)."),
    member<&GetEndpointLogsRequest::include_details>(
        "include_details", "include_details", "When true, include full request/response payloads in each entry."),
    member<&GetEndpointLogsRequest::limit>("limit", "limit", "Maximum number of log entries returned."),
    member<&GetEndpointLogsRequest::next_at>("next_at", "next_at",
                                             "Cursor returned by a previous page; pass to fetch the next page."),
};
inline constexpr RecordDesc kGetEndpointLogsRequest =
    record_desc<GetEndpointLogsRequest>("GetEndpointLogsRequest", ClassKind::Plain, kGetEndpointLogsRequestMembers,
                                        "Parameters for `get_endpoint_logs`.");
constexpr const RecordDesc* trv_describe(const GetEndpointLogsRequest*) { return &kGetEndpointLogsRequest; }

// ==== Entries ====

/// The payloads are JSON texts as the service sends them (truncated by it); they stay unparsed.
struct LogDetails {
  std::optional<std::string> request;
  std::optional<std::string> response;
};

inline constexpr std::array kLogDetailsMembers{
    member<&LogDetails::request>("request", "request", "JSON-encoded request body (truncated at 2KB)."),
    member<&LogDetails::response>("response", "response", "JSON-encoded response body (truncated at 2KB)."),
};
inline constexpr RecordDesc kLogDetails = record_desc<LogDetails>(
    "LogDetails", ClassKind::Plain, kLogDetailsMembers, "Raw request/response payloads attached to a log entry.");
constexpr const RecordDesc* trv_describe(const LogDetails*) { return &kLogDetails; }

struct EndpointLog {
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

inline constexpr std::array kEndpointLogMembers{
    member<&EndpointLog::timestamp>("timestamp", "timestamp", "Time the request was received."),
    member<&EndpointLog::method>("method", "method", "RPC method called (e.g. `eth_blockNumber`)."),
    member<&EndpointLog::network>("network", "network", "Network the request was routed to."),
    member<&EndpointLog::http_method>("http_method", "http_method", "HTTP verb (e.g. `POST`)."),
    member<&EndpointLog::status>("status", "status", "Response HTTP status code."),
    member<&EndpointLog::error_code>("error_code", "error_code", "JSON-RPC error code, when present."),
    member<&EndpointLog::url>("url", "url", "Request URL."),
    member<&EndpointLog::request_id>("request_id", "request_id", "Request UUID used to fetch full log details."),
    member<&EndpointLog::details>("details", "details", "Full payloads, included when requested."),
};
inline constexpr RecordDesc kEndpointLog =
    record_desc<EndpointLog>("EndpointLog", ClassKind::Plain, kEndpointLogMembers, "A single endpoint log entry.");
constexpr const RecordDesc* trv_describe(const EndpointLog*) { return &kEndpointLog; }

// ==== Results ====

struct GetEndpointLogsResponse {
  std::vector<EndpointLog> data;
  std::optional<std::string> next_at;
};

inline constexpr std::array kGetEndpointLogsResponseMembers{
    member<&GetEndpointLogsResponse::data>("data", "data", "Log entries on the current page.", Presence::Defaulted),
    member<&GetEndpointLogsResponse::next_at>("next_at", "next_at",
                                              "Cursor for the next page; `None` when there are no more entries."),
};
inline constexpr RecordDesc kGetEndpointLogsResponse =
    record_desc<GetEndpointLogsResponse>("GetEndpointLogsResponse", ClassKind::Plain,
                                         kGetEndpointLogsResponseMembers, "Response from `get_endpoint_logs`.");
constexpr const RecordDesc* trv_describe(const GetEndpointLogsResponse*) { return &kGetEndpointLogsResponse; }

struct GetLogDetailsResponse {
  std::optional<LogDetails> data;
};

inline constexpr std::array kGetLogDetailsResponseMembers{
    member<&GetLogDetailsResponse::data>("data", "data", "Raw request and response payloads for the log entry."),
};
inline constexpr RecordDesc kGetLogDetailsResponse =
    record_desc<GetLogDetailsResponse>("GetLogDetailsResponse", ClassKind::Plain, kGetLogDetailsResponseMembers,
                                       "Response from `get_log_details`.");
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

inline constexpr std::array kGetEndpointLogsArgsMembers{
    segment_param<&GetEndpointLogsArgs::id>("id"),
    member<&GetEndpointLogsArgs::from_time>("from_time", "from_time"),
    member<&GetEndpointLogsArgs::to_time>("to_time", "to_time"),
    member<&GetEndpointLogsArgs::include_details>("include_details", "include_details"),
    member<&GetEndpointLogsArgs::limit>("limit", "limit"),
    member<&GetEndpointLogsArgs::next_at>("next_at", "next_at"),
};
inline constexpr RecordDesc kGetEndpointLogsArgs =
    record_desc<GetEndpointLogsArgs>("GetEndpointLogsArgs", ClassKind::Hidden, kGetEndpointLogsArgsMembers);
constexpr const RecordDesc* trv_describe(const GetEndpointLogsArgs*) { return &kGetEndpointLogsArgs; }

struct GetLogDetailsArgs {
  std::string id;
  std::string request_id;
};

inline constexpr std::array kGetLogDetailsArgsMembers{
    segment_param<&GetLogDetailsArgs::id>("id"),
    member<&GetLogDetailsArgs::request_id>("request_id", "request_id"),
};
inline constexpr RecordDesc kGetLogDetailsArgs =
    record_desc<GetLogDetailsArgs>("GetLogDetailsArgs", ClassKind::Hidden, kGetLogDetailsArgsMembers);
constexpr const RecordDesc* trv_describe(const GetLogDetailsArgs*) { return &kGetLogDetailsArgs; }

// ==== Operations ====

inline constexpr OpDesc kGetEndpointLogsOp{
    "get_endpoint_logs",
    "($self, id, from_time, to_time, include_details=None, limit=None, next_at=None)",
    "Returns activity logs for a specific endpoint. Supports filtering by\n"
    "timestamp range and pagination. Each log entry includes timestamp,\n"
    "HTTP method, network, status code, and error data; full request/response\n"
    "bodies can be included when requested.",
    &kGetEndpointLogsArgs, &kGetEndpointLogsResponse, "GetEndpointLogsResponse", [](const void* p) {
      const auto& a = args_as<GetEndpointLogsArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/logs")
          .q("from", a.from_time)
          .q("to", a.to_time)
          .q("include_details", a.include_details)
          .q("limit", a.limit)
          .q("next_at", a.next_at)
          .done();
    }};

inline constexpr OpDesc kGetLogDetailsOp{
    "get_log_details", "($self, id, request_id)",
    "Returns the raw request and response payloads for a specific log entry\n"
    "on an endpoint, identified by request UUID. Both payloads are\n"
    "JSON-encoded strings and are truncated at 2KB.",
    &kGetLogDetailsArgs, &kGetLogDetailsResponse, "GetLogDetailsResponse", [](const void* p) {
      const auto& a = args_as<GetLogDetailsArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/log_details")
          .q("request_id", a.request_id)
          .done();
    }};

}  // namespace trv::admin
