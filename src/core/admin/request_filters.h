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
  // method is an optional list, so unset and empty are two different states; the stored
  // EndpointRequestFilter keeps it as a required list.
  std::optional<std::vector<std::string>> method;
};

extern const RecordDesc kCreateRequestFilterRequest;
constexpr const RecordDesc* trv_describe(const CreateRequestFilterRequest*) { return &kCreateRequestFilterRequest; }

struct CreateRequestFilterData {
  // The create result carries only the new filter's id, not its methods.
  std::string id;
};

extern const RecordDesc kCreateRequestFilterData;
constexpr const RecordDesc* trv_describe(const CreateRequestFilterData*) { return &kCreateRequestFilterData; }

struct CreateRequestFilterResponse {
  std::optional<CreateRequestFilterData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kCreateRequestFilterResponse;
constexpr const RecordDesc* trv_describe(const CreateRequestFilterResponse*) { return &kCreateRequestFilterResponse; }

struct UpdateRequestFilterRequest {
  // Same single optional field as the create body, but a separate type with its own descriptor.
  std::optional<std::vector<std::string>> method;
};

extern const RecordDesc kUpdateRequestFilterRequest;
constexpr const RecordDesc* trv_describe(const UpdateRequestFilterRequest*) { return &kUpdateRequestFilterRequest; }

// ==== Operation arguments ====

struct CreateRequestFilterArgs {
  std::string id;
  // Puts the endpoint id in front of the create body's optional method list.
  std::optional<std::vector<std::string>> method;
};

extern const RecordDesc kCreateRequestFilterArgs;
constexpr const RecordDesc* trv_describe(const CreateRequestFilterArgs*) { return &kCreateRequestFilterArgs; }

struct UpdateRequestFilterArgs {
  std::string id;
  // Pairs the endpoint id with the filter's id; the delete arguments below keep the same two ids
  // without a method list.
  std::string request_filter_id;
  std::optional<std::vector<std::string>> method;
};

extern const RecordDesc kUpdateRequestFilterArgs;
constexpr const RecordDesc* trv_describe(const UpdateRequestFilterArgs*) { return &kUpdateRequestFilterArgs; }

struct DeleteRequestFilterArgs {
  std::string id;
  std::string request_filter_id;
};

extern const RecordDesc kDeleteRequestFilterArgs;
constexpr const RecordDesc* trv_describe(const DeleteRequestFilterArgs*) { return &kDeleteRequestFilterArgs; }

// ==== Operations ====

extern const OpDesc kCreateRequestFilterOp;
// Operation descriptors, each an extern const object shared by every includer.
extern const OpDesc kUpdateRequestFilterOp;
extern const OpDesc kDeleteRequestFilterOp;

}  // namespace trv::admin
