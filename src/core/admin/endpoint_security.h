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
  // value is optional inside a record that is itself optional in EndpointSecurityOptions, so an
  // unset header setting can appear at either level.
  std::optional<std::string> value;
};

extern const RecordDesc kEndpointIpCustomHeaderOption;
constexpr const RecordDesc* trv_describe(const EndpointIpCustomHeaderOption*) {
  return &kEndpointIpCustomHeaderOption;
}

struct EndpointSecurityOptions {
  // One optional flag per item list of EndpointSecurity (tokens, jwts, domain masks, ips,
  // referrers, request filters); each flag is unset, true or false, and nothing in the type ties a
  // flag to whether its list is present.
  std::optional<bool> tokens;
  std::optional<bool> jwts;
  std::optional<bool> domain_masks;
  std::optional<bool> ips;
  std::optional<bool> referrers;
  std::optional<bool> request_filters;
  std::optional<EndpointIpCustomHeaderOption> ip_custom_header;
};

extern const RecordDesc kEndpointSecurityOptions;
constexpr const RecordDesc* trv_describe(const EndpointSecurityOptions*) { return &kEndpointSecurityOptions; }

struct EndpointToken {
  // Every item record in this section begins with a required string id, which the Delete*Args
  // records below pair with the endpoint id.
  std::string id;
  std::string token;
};

extern const RecordDesc kEndpointToken;
constexpr const RecordDesc* trv_describe(const EndpointToken*) { return &kEndpointToken; }

struct EndpointJwt {
  // public_key, kid and name are required here, while CreateJwtRequest and CreateJwtArgs hold the
  // same three as optionals, so a create body may omit any of them.
  std::string id;
  std::string public_key;
  std::string kid;
  std::string name;
};

extern const RecordDesc kEndpointJwt;
constexpr const RecordDesc* trv_describe(const EndpointJwt*) { return &kEndpointJwt; }

struct EndpointReferrer {
  std::string id;
  // Unlike the other items, the referrer text itself is optional, so a stored referrer can come
  // back with only its id.
  std::optional<std::string> referrer;
};

extern const RecordDesc kEndpointReferrer;
constexpr const RecordDesc* trv_describe(const EndpointReferrer*) { return &kEndpointReferrer; }

struct EndpointDomainMask {
  std::string id;
  // The stored item calls its text domain, while CreateDomainMaskRequest and CreateDomainMaskArgs
  // call the same input domain_mask.
  std::string domain;
};

extern const RecordDesc kEndpointDomainMask;
constexpr const RecordDesc* trv_describe(const EndpointDomainMask*) { return &kEndpointDomainMask; }

struct EndpointIp {
  std::string id;
  std::string ip;
};

extern const RecordDesc kEndpointIp;
constexpr const RecordDesc* trv_describe(const EndpointIp*) { return &kEndpointIp; }

struct EndpointRequestFilter {
  std::string id;
  // method is a required list that may be empty; the create and update bodies in request_filters.h
  // hold it as an optional list instead.
  std::vector<std::string> method;
};

extern const RecordDesc kEndpointRequestFilter;
constexpr const RecordDesc* trv_describe(const EndpointRequestFilter*) { return &kEndpointRequestFilter; }

struct EndpointSecurity {
  // Every member is optional, and an absent list is distinct from a present empty one, so check
  // has_value before iterating any of them.
  std::optional<EndpointSecurityOptions> options;
  std::optional<std::vector<EndpointToken>> tokens;
  std::optional<std::vector<EndpointJwt>> jwts;
  std::optional<std::vector<EndpointReferrer>> referrers;
  std::optional<std::vector<EndpointDomainMask>> domain_masks;
  std::optional<std::vector<EndpointIp>> ips;
  std::optional<std::vector<EndpointRequestFilter>> request_filters;
};

extern const RecordDesc kEndpointSecurity;
constexpr const RecordDesc* trv_describe(const EndpointSecurity*) { return &kEndpointSecurity; }

struct GetEndpointSecurityResponse {
  // data and error are both optional, so a response may hold either, both or neither; the type
  // alone does not say which one is set.
  std::optional<EndpointSecurity> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetEndpointSecurityResponse;
constexpr const RecordDesc* trv_describe(const GetEndpointSecurityResponse*) {
  return &kGetEndpointSecurityResponse;
}

// ==== Security items: request bodies and the delete result ====

struct CreateReferrerRequest {
  // Each create body below has only optional fields, so a fully empty body can be built.
  std::optional<std::string> referrer;
};

extern const RecordDesc kCreateReferrerRequest;
constexpr const RecordDesc* trv_describe(const CreateReferrerRequest*) { return &kCreateReferrerRequest; }

struct CreateIpRequest {
  std::optional<std::string> ip;
};

extern const RecordDesc kCreateIpRequest;
constexpr const RecordDesc* trv_describe(const CreateIpRequest*) { return &kCreateIpRequest; }

struct CreateDomainMaskRequest {
  std::optional<std::string> domain_mask;
};

extern const RecordDesc kCreateDomainMaskRequest;
constexpr const RecordDesc* trv_describe(const CreateDomainMaskRequest*) { return &kCreateDomainMaskRequest; }

struct CreateJwtRequest {
  std::optional<std::string> public_key;
  std::optional<std::string> kid;
  std::optional<std::string> name;
};

extern const RecordDesc kCreateJwtRequest;
constexpr const RecordDesc* trv_describe(const CreateJwtRequest*) { return &kCreateJwtRequest; }

struct DeleteBoolResponse {
  // data has three states, unset, true or false, and error is optional beside it.
  std::optional<bool> data;
  std::optional<std::string> error;
};

extern const RecordDesc kDeleteBoolResponse;
constexpr const RecordDesc* trv_describe(const DeleteBoolResponse*) { return &kDeleteBoolResponse; }

// ==== Operation arguments ====

/// The arguments of every operation whose one parameter is the endpoint id.
struct EndpointIdArgs {
  std::string id;
};

extern const RecordDesc kEndpointIdArgs;
constexpr const RecordDesc* trv_describe(const EndpointIdArgs*) { return &kEndpointIdArgs; }

struct DeleteTokenArgs {
  // id is the endpoint and token_id the item; every Delete*Args below keeps this two-id shape and
  // changes only the second name (referrer_id, ip_id, domain_mask_id, jwt_id).
  std::string id;
  std::string token_id;
};

extern const RecordDesc kDeleteTokenArgs;
constexpr const RecordDesc* trv_describe(const DeleteTokenArgs*) { return &kDeleteTokenArgs; }

struct CreateReferrerArgs {
  // Each Create*Args repeats its Create*Request body field by field, with the same optional types,
  // and puts the required endpoint id in front.
  std::string id;
  std::optional<std::string> referrer;
};

extern const RecordDesc kCreateReferrerArgs;
constexpr const RecordDesc* trv_describe(const CreateReferrerArgs*) { return &kCreateReferrerArgs; }

struct DeleteReferrerArgs {
  std::string id;
  std::string referrer_id;
};

extern const RecordDesc kDeleteReferrerArgs;
constexpr const RecordDesc* trv_describe(const DeleteReferrerArgs*) { return &kDeleteReferrerArgs; }

struct CreateIpArgs {
  std::string id;
  std::optional<std::string> ip;
};

extern const RecordDesc kCreateIpArgs;
constexpr const RecordDesc* trv_describe(const CreateIpArgs*) { return &kCreateIpArgs; }

struct DeleteIpArgs {
  std::string id;
  std::string ip_id;
};

extern const RecordDesc kDeleteIpArgs;
constexpr const RecordDesc* trv_describe(const DeleteIpArgs*) { return &kDeleteIpArgs; }

struct CreateDomainMaskArgs {
  std::string id;
  std::optional<std::string> domain_mask;
};

extern const RecordDesc kCreateDomainMaskArgs;
constexpr const RecordDesc* trv_describe(const CreateDomainMaskArgs*) { return &kCreateDomainMaskArgs; }

struct DeleteDomainMaskArgs {
  std::string id;
  std::string domain_mask_id;
};

extern const RecordDesc kDeleteDomainMaskArgs;
constexpr const RecordDesc* trv_describe(const DeleteDomainMaskArgs*) { return &kDeleteDomainMaskArgs; }

struct CreateJwtArgs {
  std::string id;
  // Same three optional fields as CreateJwtRequest, in the same order.
  std::optional<std::string> public_key;
  std::optional<std::string> kid;
  std::optional<std::string> name;
};

extern const RecordDesc kCreateJwtArgs;
constexpr const RecordDesc* trv_describe(const CreateJwtArgs*) { return &kCreateJwtArgs; }

struct DeleteJwtArgs {
  std::string id;
  std::string jwt_id;
};

extern const RecordDesc kDeleteJwtArgs;
constexpr const RecordDesc* trv_describe(const DeleteJwtArgs*) { return &kDeleteJwtArgs; }

// ==== Operations ====

extern const OpDesc kCreateTokenOp;
// Operation descriptors; each is an extern const object, so every translation unit that includes
// this header refers to one shared object.
extern const OpDesc kDeleteTokenOp;
extern const OpDesc kCreateReferrerOp;
extern const OpDesc kDeleteReferrerOp;
extern const OpDesc kCreateIpOp;
extern const OpDesc kDeleteIpOp;
extern const OpDesc kCreateDomainMaskOp;
extern const OpDesc kDeleteDomainMaskOp;
extern const OpDesc kCreateJwtOp;
extern const OpDesc kDeleteJwtOp;
extern const OpDesc kGetEndpointSecurityOp;

}  // namespace trv::admin
