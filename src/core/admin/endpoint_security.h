// src/core/admin/endpoint_security.h — the endpoint security snapshot, its items' create/delete operations.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Security snapshot (read only) ====

struct EndpointIpCustomHeaderOption {
  std::optional<std::string> value;
};

inline constexpr std::array kEndpointIpCustomHeaderOptionMembers{
    member<&EndpointIpCustomHeaderOption::value>("value", "value", "Header name (e.g. `X-Forwarded-For`)."),
};
inline constexpr RecordDesc kEndpointIpCustomHeaderOption = record_desc<EndpointIpCustomHeaderOption>(
    "EndpointIpCustomHeaderOption", ClassKind::Plain, kEndpointIpCustomHeaderOptionMembers,
    "Custom header option value for IP identification.");
constexpr const RecordDesc* trv_describe(const EndpointIpCustomHeaderOption*) {
  return &kEndpointIpCustomHeaderOption;
}

struct EndpointSecurityOptions {
  std::optional<bool> tokens;
  std::optional<bool> jwts;
  std::optional<bool> domain_masks;
  std::optional<bool> ips;
  std::optional<bool> referrers;
  std::optional<bool> request_filters;
  std::optional<EndpointIpCustomHeaderOption> ip_custom_header;
};

inline constexpr std::array kEndpointSecurityOptionsMembers{
    member<&EndpointSecurityOptions::tokens>("tokens", "tokens", "Whether token authentication is enforced."),
    member<&EndpointSecurityOptions::jwts>("jwts", "jwts", "Whether JWT validation is enforced."),
    member<&EndpointSecurityOptions::domain_masks>("domain_masks", "domainMasks",
                                                   "Whether domain masking is enabled."),
    member<&EndpointSecurityOptions::ips>("ips", "ips", "Whether IP whitelisting is enforced."),
    member<&EndpointSecurityOptions::referrers>("referrers", "referrers", "Whether referrer validation is enforced."),
    member<&EndpointSecurityOptions::request_filters>("request_filters", "requestFilters",
                                                      "Whether request (method) filtering is enforced."),
    member<&EndpointSecurityOptions::ip_custom_header>("ip_custom_header", "ipCustomHeader",
                                                       "Custom header used to identify the client IP."),
};
inline constexpr RecordDesc kEndpointSecurityOptions = record_desc<EndpointSecurityOptions>(
    "EndpointSecurityOptions", ClassKind::Plain, kEndpointSecurityOptionsMembers,
    "Boolean toggles controlling which security features are enabled.");
constexpr const RecordDesc* trv_describe(const EndpointSecurityOptions*) { return &kEndpointSecurityOptions; }

struct EndpointToken {
  std::string id;
  std::string token;
};

inline constexpr std::array kEndpointTokenMembers{
    member<&EndpointToken::id>("id", "id", "Token identifier."),
    member<&EndpointToken::token>("token", "token", "Token secret."),
};
inline constexpr RecordDesc kEndpointToken = record_desc<EndpointToken>(
    "EndpointToken", ClassKind::Plain, kEndpointTokenMembers, "Authentication token configured on an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointToken*) { return &kEndpointToken; }

struct EndpointJwt {
  std::string id;
  std::string public_key;
  std::string kid;
  std::string name;
};

inline constexpr std::array kEndpointJwtMembers{
    member<&EndpointJwt::id>("id", "id", "JWT identifier."),
    member<&EndpointJwt::public_key>("public_key", "public_key", "Public key used to verify signed JWTs."),
    member<&EndpointJwt::kid>("kid", "kid", "Key identifier (`kid`) embedded in JWT headers."),
    member<&EndpointJwt::name>("name", "name", "Human-readable name."),
};
inline constexpr RecordDesc kEndpointJwt =
    record_desc<EndpointJwt>("EndpointJwt", ClassKind::Plain, kEndpointJwtMembers,
                             "JWT configured on an endpoint for signed-request authentication.");
constexpr const RecordDesc* trv_describe(const EndpointJwt*) { return &kEndpointJwt; }

struct EndpointReferrer {
  std::string id;
  std::optional<std::string> referrer;
};

inline constexpr std::array kEndpointReferrerMembers{
    member<&EndpointReferrer::id>("id", "id", "Referrer entry identifier."),
    member<&EndpointReferrer::referrer>("referrer", "referrer", "Allowed referrer URL or domain."),
};
inline constexpr RecordDesc kEndpointReferrer =
    record_desc<EndpointReferrer>("EndpointReferrer", ClassKind::Plain, kEndpointReferrerMembers,
                                  "Allowed referrer entry for request-origin validation.");
constexpr const RecordDesc* trv_describe(const EndpointReferrer*) { return &kEndpointReferrer; }

struct EndpointDomainMask {
  std::string id;
  std::string domain;
};

inline constexpr std::array kEndpointDomainMaskMembers{
    member<&EndpointDomainMask::id>("id", "id", "Domain mask identifier."),
    member<&EndpointDomainMask::domain>("domain", "domain", "Masking domain."),
};
inline constexpr RecordDesc kEndpointDomainMask = record_desc<EndpointDomainMask>(
    "EndpointDomainMask", ClassKind::Plain, kEndpointDomainMaskMembers, "Domain mask configured on an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointDomainMask*) { return &kEndpointDomainMask; }

struct EndpointIp {
  std::string id;
  std::string ip;
};

inline constexpr std::array kEndpointIpMembers{
    member<&EndpointIp::id>("id", "id", "IP entry identifier."),
    member<&EndpointIp::ip>("ip", "ip", "Whitelisted IP address."),
};
inline constexpr RecordDesc kEndpointIp = record_desc<EndpointIp>("EndpointIp", ClassKind::Plain, kEndpointIpMembers,
                                                                  "Whitelisted IP address on an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointIp*) { return &kEndpointIp; }

struct EndpointRequestFilter {
  std::string id;
  std::vector<std::string> method;
};

inline constexpr std::array kEndpointRequestFilterMembers{
    member<&EndpointRequestFilter::id>("id", "id", "Filter identifier."),
    member<&EndpointRequestFilter::method>("method", "method", "Whitelisted RPC methods.", Presence::Defaulted),
};
inline constexpr RecordDesc kEndpointRequestFilter =
    record_desc<EndpointRequestFilter>("EndpointRequestFilter", ClassKind::Plain, kEndpointRequestFilterMembers,
                                       "Request (method) filter configured on an endpoint.");
constexpr const RecordDesc* trv_describe(const EndpointRequestFilter*) { return &kEndpointRequestFilter; }

struct EndpointSecurity {
  std::optional<EndpointSecurityOptions> options;
  std::optional<std::vector<EndpointToken>> tokens;
  std::optional<std::vector<EndpointJwt>> jwts;
  std::optional<std::vector<EndpointReferrer>> referrers;
  std::optional<std::vector<EndpointDomainMask>> domain_masks;
  std::optional<std::vector<EndpointIp>> ips;
  std::optional<std::vector<EndpointRequestFilter>> request_filters;
};

inline constexpr std::array kEndpointSecurityMembers{
    member<&EndpointSecurity::options>("options", "options", "Per-feature enabled/disabled toggles."),
    member<&EndpointSecurity::tokens>("tokens", "tokens", "Authentication tokens configured on the endpoint."),
    member<&EndpointSecurity::jwts>("jwts", "jwts", "JWTs configured on the endpoint."),
    member<&EndpointSecurity::referrers>("referrers", "referrers", "Allowed referrer URLs/domains."),
    member<&EndpointSecurity::domain_masks>("domain_masks", "domain_masks", "Configured domain masks."),
    member<&EndpointSecurity::ips>("ips", "ips", "Whitelisted IP addresses."),
    member<&EndpointSecurity::request_filters>("request_filters", "request_filters", "Request (method) filters."),
};
inline constexpr RecordDesc kEndpointSecurity = record_desc<EndpointSecurity>(
    "EndpointSecurity", ClassKind::Plain, kEndpointSecurityMembers,
    "Security configuration for an endpoint \u2014 the aggregate of tokens, JWTs,\n"
    "referrers, domain masks, IPs, and request filters plus their enabled\n"
    "toggles.");
constexpr const RecordDesc* trv_describe(const EndpointSecurity*) { return &kEndpointSecurity; }

struct GetEndpointSecurityResponse {
  std::optional<EndpointSecurity> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetEndpointSecurityResponseMembers{
    member<&GetEndpointSecurityResponse::data>("data", "data", "The endpoint's security configuration."),
    member<&GetEndpointSecurityResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kGetEndpointSecurityResponse =
    record_desc<GetEndpointSecurityResponse>("GetEndpointSecurityResponse", ClassKind::Plain,
                                             kGetEndpointSecurityResponseMembers,
                                             "Response from `get_endpoint_security`.");
constexpr const RecordDesc* trv_describe(const GetEndpointSecurityResponse*) {
  return &kGetEndpointSecurityResponse;
}

// ==== Security items: request bodies and the delete result ====

struct CreateReferrerRequest {
  std::optional<std::string> referrer;
};

inline constexpr std::array kCreateReferrerRequestMembers{
    member<&CreateReferrerRequest::referrer>("referrer", "referrer", "Allowed referrer URL or domain."),
};
inline constexpr RecordDesc kCreateReferrerRequest = record_desc<CreateReferrerRequest>(
    "CreateReferrerRequest", ClassKind::Plain, kCreateReferrerRequestMembers, "Parameters for `create_referrer`.");
constexpr const RecordDesc* trv_describe(const CreateReferrerRequest*) { return &kCreateReferrerRequest; }

struct CreateIpRequest {
  std::optional<std::string> ip;
};

inline constexpr std::array kCreateIpRequestMembers{
    member<&CreateIpRequest::ip>("ip", "ip", "IP address to whitelist."),
};
inline constexpr RecordDesc kCreateIpRequest = record_desc<CreateIpRequest>(
    "CreateIpRequest", ClassKind::Plain, kCreateIpRequestMembers, "Parameters for `create_ip`.");
constexpr const RecordDesc* trv_describe(const CreateIpRequest*) { return &kCreateIpRequest; }

struct CreateDomainMaskRequest {
  std::optional<std::string> domain_mask;
};

inline constexpr std::array kCreateDomainMaskRequestMembers{
    member<&CreateDomainMaskRequest::domain_mask>("domain_mask", "domain_mask",
                                                  "Custom domain that will mask the endpoint's Trelvane URL."),
};
inline constexpr RecordDesc kCreateDomainMaskRequest =
    record_desc<CreateDomainMaskRequest>("CreateDomainMaskRequest", ClassKind::Plain,
                                         kCreateDomainMaskRequestMembers, "Parameters for `create_domain_mask`.");
constexpr const RecordDesc* trv_describe(const CreateDomainMaskRequest*) { return &kCreateDomainMaskRequest; }

struct CreateJwtRequest {
  std::optional<std::string> public_key;
  std::optional<std::string> kid;
  std::optional<std::string> name;
};

inline constexpr std::array kCreateJwtRequestMembers{
    member<&CreateJwtRequest::public_key>("public_key", "public_key", "Public key used to verify signed JWTs."),
    member<&CreateJwtRequest::kid>("kid", "kid", "Key identifier (`kid`) embedded in JWT headers."),
    member<&CreateJwtRequest::name>("name", "name", "Human-readable name for the JWT configuration."),
};
inline constexpr RecordDesc kCreateJwtRequest = record_desc<CreateJwtRequest>(
    "CreateJwtRequest", ClassKind::Plain, kCreateJwtRequestMembers, "Parameters for `create_jwt`.");
constexpr const RecordDesc* trv_describe(const CreateJwtRequest*) { return &kCreateJwtRequest; }

struct DeleteBoolResponse {
  std::optional<bool> data;
  std::optional<std::string> error;
};

inline constexpr std::array kDeleteBoolResponseMembers{
    member<&DeleteBoolResponse::data>("data", "data", "`true` when the deletion succeeded."),
    member<&DeleteBoolResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kDeleteBoolResponse =
    record_desc<DeleteBoolResponse>("DeleteBoolResponse", ClassKind::Plain, kDeleteBoolResponseMembers,
                                    "Response wrapper for delete operations that return a boolean success flag.");
constexpr const RecordDesc* trv_describe(const DeleteBoolResponse*) { return &kDeleteBoolResponse; }

// ==== Operation arguments ====

/// The arguments of every operation whose one parameter is the endpoint id.
struct EndpointIdArgs {
  std::string id;
};

inline constexpr std::array kEndpointIdArgsMembers{segment_param<&EndpointIdArgs::id>("id")};
inline constexpr RecordDesc kEndpointIdArgs =
    record_desc<EndpointIdArgs>("EndpointIdArgs", ClassKind::Hidden, kEndpointIdArgsMembers);
constexpr const RecordDesc* trv_describe(const EndpointIdArgs*) { return &kEndpointIdArgs; }

struct DeleteTokenArgs {
  std::string id;
  std::string token_id;
};

inline constexpr std::array kDeleteTokenArgsMembers{
    segment_param<&DeleteTokenArgs::id>("id"),
    segment_param<&DeleteTokenArgs::token_id>("token_id"),
};
inline constexpr RecordDesc kDeleteTokenArgs =
    record_desc<DeleteTokenArgs>("DeleteTokenArgs", ClassKind::Hidden, kDeleteTokenArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteTokenArgs*) { return &kDeleteTokenArgs; }

struct CreateReferrerArgs {
  std::string id;
  std::optional<std::string> referrer;
};

inline constexpr std::array kCreateReferrerArgsMembers{
    segment_param<&CreateReferrerArgs::id>("id"),
    member<&CreateReferrerArgs::referrer>("referrer", "referrer"),
};
inline constexpr RecordDesc kCreateReferrerArgs =
    record_desc<CreateReferrerArgs>("CreateReferrerArgs", ClassKind::Hidden, kCreateReferrerArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateReferrerArgs*) { return &kCreateReferrerArgs; }

struct DeleteReferrerArgs {
  std::string id;
  std::string referrer_id;
};

inline constexpr std::array kDeleteReferrerArgsMembers{
    segment_param<&DeleteReferrerArgs::id>("id"),
    segment_param<&DeleteReferrerArgs::referrer_id>("referrer_id"),
};
inline constexpr RecordDesc kDeleteReferrerArgs =
    record_desc<DeleteReferrerArgs>("DeleteReferrerArgs", ClassKind::Hidden, kDeleteReferrerArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteReferrerArgs*) { return &kDeleteReferrerArgs; }

struct CreateIpArgs {
  std::string id;
  std::optional<std::string> ip;
};

inline constexpr std::array kCreateIpArgsMembers{
    segment_param<&CreateIpArgs::id>("id"),
    member<&CreateIpArgs::ip>("ip", "ip"),
};
inline constexpr RecordDesc kCreateIpArgs =
    record_desc<CreateIpArgs>("CreateIpArgs", ClassKind::Hidden, kCreateIpArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateIpArgs*) { return &kCreateIpArgs; }

struct DeleteIpArgs {
  std::string id;
  std::string ip_id;
};

inline constexpr std::array kDeleteIpArgsMembers{
    segment_param<&DeleteIpArgs::id>("id"),
    segment_param<&DeleteIpArgs::ip_id>("ip_id"),
};
inline constexpr RecordDesc kDeleteIpArgs =
    record_desc<DeleteIpArgs>("DeleteIpArgs", ClassKind::Hidden, kDeleteIpArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteIpArgs*) { return &kDeleteIpArgs; }

struct CreateDomainMaskArgs {
  std::string id;
  std::optional<std::string> domain_mask;
};

inline constexpr std::array kCreateDomainMaskArgsMembers{
    segment_param<&CreateDomainMaskArgs::id>("id"),
    member<&CreateDomainMaskArgs::domain_mask>("domain_mask", "domain_mask"),
};
inline constexpr RecordDesc kCreateDomainMaskArgs =
    record_desc<CreateDomainMaskArgs>("CreateDomainMaskArgs", ClassKind::Hidden, kCreateDomainMaskArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateDomainMaskArgs*) { return &kCreateDomainMaskArgs; }

struct DeleteDomainMaskArgs {
  std::string id;
  std::string domain_mask_id;
};

inline constexpr std::array kDeleteDomainMaskArgsMembers{
    segment_param<&DeleteDomainMaskArgs::id>("id"),
    segment_param<&DeleteDomainMaskArgs::domain_mask_id>("domain_mask_id"),
};
inline constexpr RecordDesc kDeleteDomainMaskArgs =
    record_desc<DeleteDomainMaskArgs>("DeleteDomainMaskArgs", ClassKind::Hidden, kDeleteDomainMaskArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteDomainMaskArgs*) { return &kDeleteDomainMaskArgs; }

struct CreateJwtArgs {
  std::string id;
  std::optional<std::string> public_key;
  std::optional<std::string> kid;
  std::optional<std::string> name;
};

inline constexpr std::array kCreateJwtArgsMembers{
    segment_param<&CreateJwtArgs::id>("id"),
    member<&CreateJwtArgs::public_key>("public_key", "public_key"),
    member<&CreateJwtArgs::kid>("kid", "kid"),
    member<&CreateJwtArgs::name>("name", "name"),
};
inline constexpr RecordDesc kCreateJwtArgs =
    record_desc<CreateJwtArgs>("CreateJwtArgs", ClassKind::Hidden, kCreateJwtArgsMembers);
constexpr const RecordDesc* trv_describe(const CreateJwtArgs*) { return &kCreateJwtArgs; }

struct DeleteJwtArgs {
  std::string id;
  std::string jwt_id;
};

inline constexpr std::array kDeleteJwtArgsMembers{
    segment_param<&DeleteJwtArgs::id>("id"),
    segment_param<&DeleteJwtArgs::jwt_id>("jwt_id"),
};
inline constexpr RecordDesc kDeleteJwtArgs =
    record_desc<DeleteJwtArgs>("DeleteJwtArgs", ClassKind::Hidden, kDeleteJwtArgsMembers);
constexpr const RecordDesc* trv_describe(const DeleteJwtArgs*) { return &kDeleteJwtArgs; }

// ==== Operations ====

inline constexpr OpDesc kCreateTokenOp{
    "create_token", "($self, id)", "Generates a new authentication token for an endpoint.", &kEndpointIdArgs,
    nullptr, "None", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/tokens")
          .done();
    }};

inline constexpr OpDesc kDeleteTokenOp{
    "delete_token", "($self, id, token_id)", "Revokes a token on an endpoint by token id.", &kDeleteTokenArgs,
    &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteTokenArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/tokens/").seg("token_id", a.token_id)
          .done();
    }};

inline constexpr OpDesc kCreateReferrerOp{
    "create_referrer", "($self, id, referrer=None)",
    "Adds a referrer to an endpoint's security settings, specifying which\n"
    "external URL or domain is permitted to call the endpoint.",
    &kCreateReferrerArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateReferrerArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/referrers")
          .body(CreateReferrerRequest{a.referrer})
          .done();
    }};

inline constexpr OpDesc kDeleteReferrerOp{
    "delete_referrer", "($self, id, referrer_id)",
    "Removes a referrer from an endpoint's security settings by referrer id.", &kDeleteReferrerArgs,
    &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteReferrerArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/referrers/").seg("referrer_id", a.referrer_id)
          .done();
    }};

inline constexpr OpDesc kCreateIpOp{
    "create_ip", "($self, id, ip=None)", "Adds an IP address to an endpoint's security whitelist.", &kCreateIpArgs,
    nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateIpArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/ips")
          .body(CreateIpRequest{a.ip})
          .done();
    }};

inline constexpr OpDesc kDeleteIpOp{
    "delete_ip", "($self, id, ip_id)", "Removes an IP address from an endpoint's security whitelist by ip id.",
    &kDeleteIpArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteIpArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/ips/").seg("ip_id", a.ip_id)
          .done();
    }};

inline constexpr OpDesc kCreateDomainMaskOp{
    "create_domain_mask", "($self, id, domain_mask=None)",
    "Adds a domain mask to an endpoint \u2014 a custom domain used to hide the\n"
    "endpoint's Trelvane URL so requests can be routed through your own\n"
    "domain.",
    &kCreateDomainMaskArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateDomainMaskArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/domain_masks")
          .body(CreateDomainMaskRequest{a.domain_mask})
          .done();
    }};

inline constexpr OpDesc kDeleteDomainMaskOp{
    "delete_domain_mask", "($self, id, domain_mask_id)", "Removes a domain mask from an endpoint by domain mask id.",
    &kDeleteDomainMaskArgs, &kDeleteBoolResponse, "DeleteBoolResponse", [](const void* p) {
      const auto& a = args_as<DeleteDomainMaskArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/domain_masks/").seg("domain_mask_id", a.domain_mask_id)
          .done();
    }};

inline constexpr OpDesc kCreateJwtOp{
    "create_jwt", "($self, id, public_key=None, kid=None, name=None)",
    "Creates a new JWT for endpoint authentication. Accepts a public key,\n"
    "key id (`kid`), and token name.",
    &kCreateJwtArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<CreateJwtArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("endpoints/").seg("id", a.id).lit("/security/jwts")
          .body(CreateJwtRequest{a.public_key, a.kid, a.name})
          .done();
    }};

inline constexpr OpDesc kDeleteJwtOp{
    "delete_jwt", "($self, id, jwt_id)",
    "Removes a JWT from an endpoint's security configuration by jwt id,\n"
    "revoking its access.",
    &kDeleteJwtArgs, nullptr, "None", [](const void* p) {
      const auto& a = args_as<DeleteJwtArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("endpoints/").seg("id", a.id).lit("/security/jwts/").seg("jwt_id", a.jwt_id)
          .done();
    }};

inline constexpr OpDesc kGetEndpointSecurityOp{
    "get_endpoint_security", "($self, id)",
    "Returns the full security configuration for an endpoint in a single\n"
    "call, without loading the entire endpoint object. The response includes\n"
    "tokens, JWTs, referrers, domain masks, IPs, and a security options\n"
    "object describing which features are enabled.",
    &kEndpointIdArgs, &kGetEndpointSecurityResponse, "GetEndpointSecurityResponse", [](const void* p) {
      const auto& a = args_as<EndpointIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/").seg("id", a.id).lit("/security").done();
    }};

}  // namespace trv::admin
