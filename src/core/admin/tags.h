// src/core/admin/tags.h — account-level tags: their records and the list, rename and delete operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// Tag ids are 32-bit here, unlike the 64-bit team ids. `id` and `usage_count` are 0 in a
// default-constructed tag.
struct AccountTag {
  std::int32_t id = 0;
  std::string label;
  std::int32_t usage_count = 0;
};

extern const RecordDesc kAccountTag;
constexpr const RecordDesc* trv_describe(const AccountTag*) { return &kAccountTag; }

struct ListTagsData {
  std::vector<AccountTag> tags;
};

extern const RecordDesc kListTagsData;
constexpr const RecordDesc* trv_describe(const ListTagsData*) { return &kListTagsData; }

struct ListTagsResponse {
  // The list sits inside a ListTagsData record rather than directly in `data`. That keeps "no
  // payload" (empty optional) apart from "no tags" (an engaged payload with an empty vector).
  std::optional<ListTagsData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListTagsResponse;
constexpr const RecordDesc* trv_describe(const ListTagsResponse*) { return &kListTagsResponse; }

// Carries only the new label. RenameTagArgs pairs that label with the tag id.
struct RenameTagRequest {
  std::string label;
};

extern const RecordDesc kRenameTagRequest;
constexpr const RecordDesc* trv_describe(const RenameTagRequest*) { return &kRenameTagRequest; }

struct RenameTagResponse {
  // The reply holds a whole AccountTag, so id, label and usage count can come back together rather
  // than just the label.
  std::optional<AccountTag> data;
  std::optional<std::string> error;
};

extern const RecordDesc kRenameTagResponse;
constexpr const RecordDesc* trv_describe(const RenameTagResponse*) { return &kRenameTagResponse; }

struct DeleteAccountTagData {
  bool success = false;
};

extern const RecordDesc kDeleteAccountTagData;
constexpr const RecordDesc* trv_describe(const DeleteAccountTagData*) { return &kDeleteAccountTagData; }

struct DeleteAccountTagResponse {
  std::optional<DeleteAccountTagData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kDeleteAccountTagResponse;
constexpr const RecordDesc* trv_describe(const DeleteAccountTagResponse*) { return &kDeleteAccountTagResponse; }

// ==== Operation arguments ====

struct AccountTagIdArgs {
  // Argument record holding only a tag id, with the same 32-bit type as AccountTag::id.
  std::int32_t id = 0;
};

extern const RecordDesc kAccountTagIdArgs;
constexpr const RecordDesc* trv_describe(const AccountTagIdArgs*) { return &kAccountTagIdArgs; }

struct RenameTagArgs {
  std::int32_t id = 0;
  std::string label;
};

extern const RecordDesc kRenameTagArgs;
constexpr const RecordDesc* trv_describe(const RenameTagArgs*) { return &kRenameTagArgs; }

// ==== Operations ====

extern const OpDesc kListTagsOp;
extern const OpDesc kRenameTagOp;
extern const OpDesc kDeleteAccountTagOp;

}  // namespace trv::admin
