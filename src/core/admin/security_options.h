// src/core/admin/security_options.h — an endpoint's security option switches: records and the two operations.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "admin/endpoint_security.h"
#include "operation.h"
#include "record.h"

namespace trv::admin {

struct SecurityOption {
  std::string option;
  std::string status;
  std::optional<std::string> value;
};

inline constexpr std::array kSecurityOptionMembers{
    member<&SecurityOption::option>("option", "option",
                                    "Name of the security feature (e.g. `tokens`, `jwts`, `ips`)."),
    member<&SecurityOption::status>("status", "status", "Whether the feature is `enabled` or `disabled`."),
    member<&SecurityOption::value>("value", "value", "Optional configuration value associated with the feature."),
};
inline constexpr RecordDesc kSecurityOption =
    record_desc<SecurityOption>("SecurityOption", ClassKind::Plain, kSecurityOptionMembers,
                                "A single security feature's name, status, and optional value.");
constexpr const RecordDesc* trv_describe(const SecurityOption*) { return &kSecurityOption; }

struct GetSecurityOptionsResponse {
  std::vector<SecurityOption> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetSecurityOptionsResponseMembers{
    member<&GetSecurityOptionsResponse::data>("data", "data", "Security options on the endpoint.",
                                              Presence::Defaulted),
    member<&GetSecurityOptionsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetSecurityOptionsResponse =
    record_desc<GetSecurityOptionsResponse>("GetSecurityOptionsResponse", ClassKind::Plain,
                                            kGetSecurityOptionsResponseMembers,
                                            "Response from `get_security_options`.");
constexpr const RecordDesc* trv_describe(const GetSecurityOptionsResponse*) { return &kGetSecurityOptionsResponse; }

struct SecurityOptionsUpdate {
  std::optional<std::string> tokens;
  std::optional<std::string> referrers;
  std::optional<std::string> jwts;
  std::optional<std::string> ips;
  std::optional<std::string> domain_masks;
  std::optional<std::string> hsts;
  std::optional<std::string> cors;
  std::optional<std::string> request_filters;
  std::optional<std::string> ip_custom_header;
};

inline constexpr std::array kSecurityOptionsUpdateMembers{
    member<&SecurityOptionsUpdate::tokens>("tokens", "tokens", "Token authentication toggle."),
    member<&SecurityOptionsUpdate::referrers>("referrers", "referrers", "Referrer validation toggle."),
    member<&SecurityOptionsUpdate::jwts>("jwts", "jwts", "JWT validation toggle."),
    member<&SecurityOptionsUpdate::ips>("ips", "ips", "IP whitelist toggle."),
    member<&SecurityOptionsUpdate::domain_masks>("domain_masks", "domainMasks", "Domain masking toggle."),
    member<&SecurityOptionsUpdate::hsts>("hsts", "hsts", "HSTS (HTTP Strict Transport Security) toggle."),
    member<&SecurityOptionsUpdate::cors>("cors", "cors", "CORS toggle."),
    member<&SecurityOptionsUpdate::request_filters>("request_filters", "requestFilters",
                                                    "Request (method) filter toggle."),
    member<&SecurityOptionsUpdate::ip_custom_header>("ip_custom_header", "ipCustomHeader",
                                                     "Custom IP header toggle."),
};
inline constexpr RecordDesc kSecurityOptionsUpdate = record_desc<SecurityOptionsUpdate>(
    "SecurityOptionsUpdate", ClassKind::Plain, kSecurityOptionsUpdateMembers,
    "Per-feature toggles for `update_security_options`. Each field accepts\n"
    "`enabled` or `disabled`.");
constexpr const RecordDesc* trv_describe(const SecurityOptionsUpdate*) { return &kSecurityOptionsUpdate; }

/// The body is always {"options":{...}}: `options` is a required nested record.
struct UpdateSecurityOptionsRequest {
  SecurityOptionsUpdate options;
};

inline constexpr std::array kUpdateSecurityOptionsRequestMembers{
    member<&UpdateSecurityOptionsRequest::options>("options", "options", "Security toggles to apply."),
};
inline constexpr RecordDesc kUpdateSecurityOptionsRequest =
    record_desc<UpdateSecurityOptionsRequest>("UpdateSecurityOptionsRequest", ClassKind::Plain,
                                              kUpdateSecurityOptionsRequestMembers,
                                              "Parameters for `update_security_options`.");
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsRequest*) {
  return &kUpdateSecurityOptionsRequest;
}

struct UpdateSecurityOptionsResponse {
  std::vector<SecurityOption> data;
  std::optional<std::string> error;
};

inline constexpr std::array kUpdateSecurityOptionsResponseMembers{
    member<&UpdateSecurityOptionsResponse::data>("data", "data", "Updated security options.", Presence::Defaulted),
    member<&UpdateSecurityOptionsResponse::error>("error", "error",
                                                  "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kUpdateSecurityOptionsResponse =
    record_desc<UpdateSecurityOptionsResponse>("UpdateSecurityOptionsResponse", ClassKind::Plain,
                                               kUpdateSecurityOptionsResponseMembers,
                                               "Response from `update_security_options`.");
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsResponse*) {
  return &kUpdateSecurityOptionsResponse;
}

// ==== Operation arguments ====

struct UpdateSecurityOptionsArgs {
  std::string id;
  std::optional<std::string> tokens;
  std::optional<std::string> referrers;
  std::optional<std::string> jwts;
  std::optional<std::string> ips;
  std::optional<std::string> domain_masks;
  std::optional<std::string> hsts;
  std::optional<std::string> cors;
  std::optional<std::string> request_filters;
  std::optional<std::string> ip_custom_header;
};

inline constexpr std::array kUpdateSecurityOptionsArgsMembers{
    segment_param<&UpdateSecurityOptionsArgs::id>("id"),
    member<&UpdateSecurityOptionsArgs::tokens>("tokens", "tokens"),
    member<&UpdateSecurityOptionsArgs::referrers>("referrers", "referrers"),
    member<&UpdateSecurityOptionsArgs::jwts>("jwts", "jwts"),
    member<&UpdateSecurityOptionsArgs::ips>("ips", "ips"),
    member<&UpdateSecurityOptionsArgs::domain_masks>("domain_masks", "domain_masks"),
    member<&UpdateSecurityOptionsArgs::hsts>("hsts", "hsts"),
    member<&UpdateSecurityOptionsArgs::cors>("cors", "cors"),
    member<&UpdateSecurityOptionsArgs::request_filters>("request_filters", "request_filters"),
    member<&UpdateSecurityOptionsArgs::ip_custom_header>("ip_custom_header", "ip_custom_header"),
};
inline constexpr RecordDesc kUpdateSecurityOptionsArgs = record_desc<UpdateSecurityOptionsArgs>(
    "UpdateSecurityOptionsArgs", ClassKind::Hidden, kUpdateSecurityOptionsArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsArgs*) { return &kUpdateSecurityOptionsArgs; }

// ==== Operations ====

inline constexpr OpDesc kGetSecurityOptionsOp{
    "get_security_options", "($self, id)",
    "Returns the security options for an endpoint \u2014 an object of security\n"
    "feature toggles with their current enabled/disabled status.",
    &kEndpointIdArgs, &kGetSecurityOptionsResponse, "GetSecurityOptionsResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get)
          .lit("endpoints/").seg("id", a.id).lit("/security_options")
          .done();
    }};

inline constexpr OpDesc kUpdateSecurityOptionsOp{
    "update_security_options",
    "($self, id, tokens=None, referrers=None, jwts=None, ips=None, domain_masks=None, hsts=None, cors=None, "
    "request_filters=None, ip_custom_header=None)",
    "Updates which security features are enabled on an endpoint. Each option\n"
    "in the submitted object can be toggled `enabled` or `disabled` \u2014\n"
    "examples include token auth, JWT validation, IP restrictions, CORS,\n"
    "HSTS, referrer validation, and domain masking.",
    &kUpdateSecurityOptionsArgs, &kUpdateSecurityOptionsResponse, "UpdateSecurityOptionsResponse",
    [](const void* p) {
      const auto& a = args_as<UpdateSecurityOptionsArgs>(p);
      UpdateSecurityOptionsRequest body{SecurityOptionsUpdate{a.tokens, a.referrers, a.jwts, a.ips, a.domain_masks,
                                                              a.hsts, a.cors, a.request_filters, a.ip_custom_header}};
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/").seg("id", a.id).lit("/security_options")
          .body(body)
          .done();
    }};

}  // namespace trv::admin
