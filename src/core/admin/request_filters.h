// src/core/admin/request_filters.h — an endpoint's request (method) filters: records and operations.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

struct CreateRequestFilterRequest {
  std::optional<std::vector<std::string>> method;
};

inline constexpr std::array kCreateRequestFilterRequestMembers{
    member<&CreateRequestFilterRequest::method>("method", "method",
                                                "Whitelisted RPC methods; other methods will be blocked."),
};
inline constexpr RecordDesc kCreateRequestFilterRequest =
    record_desc<CreateRequestFilterRequest>("CreateRequestFilterRequest", ClassKind::Plain,
                                            kCreateRequestFilterRequestMembers,
                                            "Parameters for `create_request_filter`.");
constexpr const RecordDesc* trv_describe(const CreateRequestFilterRequest*) { return &kCreateRequestFilterRequest; }

struct CreateRequestFilterData {
  std::string id;
};

inline constexpr std::array kCreateRequestFilterDataMembers{
    member<&CreateRequestFilterData::id>("id", "id", "Identifier of the newly created request filter."),
};
inline constexpr RecordDesc kCreateRequestFilterData =
    record_desc<CreateRequestFilterData>("CreateRequestFilterData", ClassKind::Plain,
                                         kCreateRequestFilterDataMembers, "Data wrapper for a created request filter.");
constexpr const RecordDesc* trv_describe(const CreateRequestFilterData*) { return &kCreateRequestFilterData; }

struct CreateRequestFilterResponse {
  std::optional<CreateRequestFilterData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kCreateRequestFilterResponseMembers{
    member<&CreateRequestFilterResponse::data>("data", "data", "The created filter payload."),
    member<&CreateRequestFilterResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kCreateRequestFilterResponse =
    record_desc<CreateRequestFilterResponse>("CreateRequestFilterResponse", ClassKind::Plain,
                                             kCreateRequestFilterResponseMembers,
                                             "Response from `create_request_filter`.");
constexpr const RecordDesc* trv_describe(const CreateRequestFilterResponse*) { return &kCreateRequestFilterResponse; }

struct UpdateRequestFilterRequest {
  std::optional<std::vector<std::string>> method;
};

inline constexpr std::array kUpdateRequestFilterRequestMembers{
    member<&UpdateRequestFilterRequest::method>("method", "method", "New set of whitelisted RPC methods."),
};
inline constexpr RecordDesc kUpdateRequestFilterRequest =
    record_desc<UpdateRequestFilterRequest>("UpdateRequestFilterRequest", ClassKind::Plain,
                                            kUpdateRequestFilterRequestMembers,
                                            "Parameters for `update_request_filter`.");
constexpr const RecordDesc* trv_describe(const UpdateRequestFilterRequest*) { return &kUpdateRequestFilterRequest; }

// ==== Operation arguments ====

struct CreateRequestFilterArgs {
  std::string id;
  std::optional<std::vector<std::string>> method;
};

inline constexpr std::array kCreateRequestFilterArgsMembers{
    segment_param<&CreateRequestFilterArgs::id>("id"),
    member<&CreateRequestFilterArgs::method>("method", "method"),
};
inline constexpr RecordDesc kCreateRequestFilterArgs = record_desc<CreateRequestFilterArgs>(
    "CreateRequestFilterArgs", ClassKind::Hidden, kCreateRequestFilterArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateRequestFilterArgs*) { return &kCreateRequestFilterArgs; }

struct UpdateRequestFilterArgs {
  std::string id;
  std::string request_filter_id;
  std::optional<std::vector<std::string>> method;
};

inline constexpr std::array kUpdateRequestFilterArgsMembers{
    segment_param<&UpdateRequestFilterArgs::id>("id"),
    segment_param<&UpdateRequestFilterArgs::request_filter_id>("request_filter_id"),
    member<&UpdateRequestFilterArgs::method>("method", "method"),
};
inline constexpr RecordDesc kUpdateRequestFilterArgs = record_desc<UpdateRequestFilterArgs>(
    "UpdateRequestFilterArgs", ClassKind::Hidden, kUpdateRequestFilterArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateRequestFilterArgs*) { return &kUpdateRequestFilterArgs; }

struct DeleteRequestFilterArgs {
  std::string id;
  std::string request_filter_id;
};

inline constexpr std::array kDeleteRequestFilterArgsMembers{
    segment_param<&DeleteRequestFilterArgs::id>("id"),
    segment_param<&DeleteRequestFilterArgs::request_filter_id>("request_filter_id"),
};
inline constexpr RecordDesc kDeleteRequestFilterArgs = record_desc<DeleteRequestFilterArgs>(
    "DeleteRequestFilterArgs", ClassKind::Hidden, kDeleteRequestFilterArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteRequestFilterArgs*) { return &kDeleteRequestFilterArgs; }

// ==== Operations ====

inline constexpr OpDesc kCreateRequestFilterOp{
    "create_request_filter", "($self, id, method=None)",
    "Creates a request filter on an endpoint \u2014 a method whitelist that\n"
    "restricts which RPC methods may be called. Accepts an array of method\n"
    "names; other methods are blocked.",
    &kCreateRequestFilterArgs, &kCreateRequestFilterResponse, "CreateRequestFilterResponse", [](const void* p) {
      const auto& a = args_as<CreateRequestFilterArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters")
          .body(CreateRequestFilterRequest{a.method})
          .done();
    }};

inline constexpr OpDesc kUpdateRequestFilterOp{
    "update_request_filter", "($self, id, request_filter_id, method=None)",
    "Updates an existing request filter on an endpoint, replacing the\n"
    "whitelisted method list.",
    &kUpdateRequestFilterArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<UpdateRequestFilterArgs>(p);
      return RequestBuilder(Family::Admin, Method::Put)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters/")
          .seg("request_filter_id", a.request_filter_id)
          .body(UpdateRequestFilterRequest{a.method})
          .done();
    }};

inline constexpr OpDesc kDeleteRequestFilterOp{
    "delete_request_filter", "($self, id, request_filter_id)",
    "Removes a request filter from an endpoint's security configuration by\n"
    "request filter id.",
    &kDeleteRequestFilterArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<DeleteRequestFilterArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/request_filters/")
          .seg("request_filter_id", a.request_filter_id)
          .done();
    }};

}  // namespace trv::admin
