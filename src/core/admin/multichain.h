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
  // header_name is a required string; IpCustomHeaderData has the same single field, while the
  // security snapshot shows it as the optional value of EndpointIpCustomHeaderOption.
  std::string header_name;
};

extern const RecordDesc kCreateOrUpdateIpCustomHeaderRequest;
constexpr const RecordDesc* trv_describe(const CreateOrUpdateIpCustomHeaderRequest*) {
  return &kCreateOrUpdateIpCustomHeaderRequest;
}

struct IpCustomHeaderData {
  std::string header_name;
};

extern const RecordDesc kIpCustomHeaderData;
constexpr const RecordDesc* trv_describe(const IpCustomHeaderData*) { return &kIpCustomHeaderData; }

struct CreateOrUpdateIpCustomHeaderResponse {
  // data and error are both optional, so either, both or neither may be set.
  std::optional<IpCustomHeaderData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kCreateOrUpdateIpCustomHeaderResponse;
constexpr const RecordDesc* trv_describe(const CreateOrUpdateIpCustomHeaderResponse*) {
  return &kCreateOrUpdateIpCustomHeaderResponse;
}

// ==== Operation arguments ====

struct IpCustomHeaderArgs {
  // Pairs the endpoint id with the header name; both are required strings.
  std::string id;
  std::string header_name;
};

extern const RecordDesc kIpCustomHeaderArgs;
constexpr const RecordDesc* trv_describe(const IpCustomHeaderArgs*) { return &kIpCustomHeaderArgs; }

// ==== Operations ====

extern const OpDesc kEnableMultichainOp;
extern const OpDesc kDisableMultichainOp;
extern const OpDesc kCreateOrUpdateIpCustomHeaderOp;
extern const OpDesc kDeleteIpCustomHeaderOp;

}  // namespace trv::admin
