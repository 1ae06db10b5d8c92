// src/core/admin/multichain.h — the multichain switch and the client-IP header: records and operations.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "admin/endpoint_security.h"
#include "operation.h"
#include "record.h"

namespace trv::admin {

struct CreateOrUpdateIpCustomHeaderRequest {
  std::string header_name;
};

inline constexpr std::array kCreateOrUpdateIpCustomHeaderRequestMembers{
    member<&CreateOrUpdateIpCustomHeaderRequest::header_name>(
        "header_name", "header_name", "Header name used to identify the client IP (e.g. `X-Forwarded-For`)."),
};
inline constexpr RecordDesc kCreateOrUpdateIpCustomHeaderRequest =
    record_desc<CreateOrUpdateIpCustomHeaderRequest>("CreateOrUpdateIpCustomHeaderRequest", ClassKind::Plain,
                                                     kCreateOrUpdateIpCustomHeaderRequestMembers,
                                                     "Parameters for `create_or_update_ip_custom_header`.");
constexpr const RecordDesc* trv_describe(const CreateOrUpdateIpCustomHeaderRequest*) {
  return &kCreateOrUpdateIpCustomHeaderRequest;
}

struct IpCustomHeaderData {
  std::string header_name;
};

inline constexpr std::array kIpCustomHeaderDataMembers{
    member<&IpCustomHeaderData::header_name>("header_name", "header_name", "Configured header name."),
};
inline constexpr RecordDesc kIpCustomHeaderData =
    record_desc<IpCustomHeaderData>("IpCustomHeaderData", ClassKind::Plain, kIpCustomHeaderDataMembers,
                                    "Data wrapper for the IP custom header configuration.");
constexpr const RecordDesc* trv_describe(const IpCustomHeaderData*) { return &kIpCustomHeaderData; }

struct CreateOrUpdateIpCustomHeaderResponse {
  std::optional<IpCustomHeaderData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kCreateOrUpdateIpCustomHeaderResponseMembers{
    member<&CreateOrUpdateIpCustomHeaderResponse::data>("data", "data", "Stored header configuration."),
    member<&CreateOrUpdateIpCustomHeaderResponse::error>("error", "error",
                                                         "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kCreateOrUpdateIpCustomHeaderResponse =
    record_desc<CreateOrUpdateIpCustomHeaderResponse>("CreateOrUpdateIpCustomHeaderResponse", ClassKind::Plain,
                                                      kCreateOrUpdateIpCustomHeaderResponseMembers,
                                                      "Response from `create_or_update_ip_custom_header`.");
constexpr const RecordDesc* trv_describe(const CreateOrUpdateIpCustomHeaderResponse*) {
  return &kCreateOrUpdateIpCustomHeaderResponse;
}

// ==== Operation arguments ====

struct IpCustomHeaderArgs {
  std::string id;
  std::string header_name;
};

inline constexpr std::array kIpCustomHeaderArgsMembers{
    segment_param<&IpCustomHeaderArgs::id>("id"),
    member<&IpCustomHeaderArgs::header_name>("header_name", "header_name"),
};
inline constexpr RecordDesc kIpCustomHeaderArgs =
    record_desc<IpCustomHeaderArgs>("IpCustomHeaderArgs", ClassKind::Hidden, kIpCustomHeaderArgsMembers);
constexpr const RecordDesc* trv_describe(const IpCustomHeaderArgs*) { return &kIpCustomHeaderArgs; }

// ==== Operations ====

inline constexpr OpDesc kEnableMultichainOp{
    "enable_multichain", "($self, id)",
    "Enables multichain functionality on an endpoint, allowing a single\n"
    "endpoint to serve multiple chains.",
    &kEndpointIdArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/enable_multichain")
          .done();
    }};

inline constexpr OpDesc kDisableMultichainOp{
    "disable_multichain", "($self, id)", "Disables multichain functionality on an endpoint.", &kEndpointIdArgs,
    nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/disable_multichain")
          .done();
    }};

inline constexpr OpDesc kCreateOrUpdateIpCustomHeaderOp{
    "create_or_update_ip_custom_header", "($self, id, header_name)",
    "Sets the custom HTTP header used to identify the client IP for an\n"
    "endpoint (for example, `X-Forwarded-For`). This header is used by\n"
    "IP-based security features to resolve the real client address when\n"
    "requests are proxied.",
    &kIpCustomHeaderArgs, &kCreateOrUpdateIpCustomHeaderResponse, "CreateOrUpdateIpCustomHeaderResponse",
    [](const void* p) {
      const auto& a = args_as<IpCustomHeaderArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/ip_custom_header")
          .body(CreateOrUpdateIpCustomHeaderRequest{a.header_name})
          .done();
    }};

inline constexpr OpDesc kDeleteIpCustomHeaderOp{
    "delete_ip_custom_header", "($self, id)", "Removes the custom IP header configuration from an endpoint.",
    &kEndpointIdArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/ip_custom_header")
          .done();
    }};

}  // namespace trv::admin
