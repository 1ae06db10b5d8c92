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

// One entry of an endpoint's security listing. Only `value` is optional, so an entry can report an
// option and its status with no value.
struct SecurityOption {
  std::string option;
  std::string status;
  std::optional<std::string> value;
};

extern const RecordDesc kSecurityOption;
// The overload is chosen by the static pointer type alone and the pointer is never read, so a null
// `const SecurityOption*` is enough to reach the description.
constexpr const RecordDesc* trv_describe(const SecurityOption*) { return &kSecurityOption; }

struct GetSecurityOptionsResponse {
  std::vector<SecurityOption> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetSecurityOptionsResponse;
constexpr const RecordDesc* trv_describe(const GetSecurityOptionsResponse*) { return &kGetSecurityOptionsResponse; }

// Each of the nine switches is an optional string, so one update can carry any subset of them,
// including none.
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

extern const RecordDesc kSecurityOptionsUpdate;
constexpr const RecordDesc* trv_describe(const SecurityOptionsUpdate*) { return &kSecurityOptionsUpdate; }

/// The body is always {"options":{...}}: `options` is a required nested record.
struct UpdateSecurityOptionsRequest {
  // Held by value, not in an optional, so a default-constructed request already holds an options
  // record with all nine switches absent.
  SecurityOptionsUpdate options;
};

extern const RecordDesc kUpdateSecurityOptionsRequest;
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsRequest*) {
  return &kUpdateSecurityOptionsRequest;
}

// Same shape as GetSecurityOptionsResponse: the option list in `data`, next to an optional `error`
// message.
struct UpdateSecurityOptionsResponse {
  std::vector<SecurityOption> data;
  std::optional<std::string> error;
};

extern const RecordDesc kUpdateSecurityOptionsResponse;
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsResponse*) {
  return &kUpdateSecurityOptionsResponse;
}

// ==== Operation arguments ====

struct UpdateSecurityOptionsArgs {
  // `id` is the only required argument. The nine optional switches match SecurityOptionsUpdate
  // member for member.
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

extern const RecordDesc kUpdateSecurityOptionsArgs;
constexpr const RecordDesc* trv_describe(const UpdateSecurityOptionsArgs*) { return &kUpdateSecurityOptionsArgs; }

// ==== Operations ====

extern const OpDesc kGetSecurityOptionsOp;
extern const OpDesc kUpdateSecurityOptionsOp;

}  // namespace trv::admin
