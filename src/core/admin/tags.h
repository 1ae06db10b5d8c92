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

struct AccountTag {
  std::int32_t id = 0;
  std::string label;
  std::int32_t usage_count = 0;
};

inline constexpr std::array kAccountTagMembers{
    member<&AccountTag::id>("id", "id", "Tag identifier."),
    member<&AccountTag::label>("label", "label", "Tag label."),
    member<&AccountTag::usage_count>("usage_count", "usage_count", "Number of endpoints the tag is applied to."),
};
inline constexpr RecordDesc kAccountTag = record_desc<AccountTag>(
    "AccountTag", ClassKind::Plain, kAccountTagMembers, "An account-level tag, shared across endpoints.");
constexpr const RecordDesc* trv_describe(const AccountTag*) { return &kAccountTag; }

struct ListTagsData {
  std::vector<AccountTag> tags;
};

inline constexpr std::array kListTagsDataMembers{
    member<&ListTagsData::tags>("tags", "tags", "Tags on the account.", Presence::Defaulted),
};
inline constexpr RecordDesc kListTagsData = record_desc<ListTagsData>(
    "ListTagsData", ClassKind::Plain, kListTagsDataMembers, "Inner data wrapper for `list_tags`.");
constexpr const RecordDesc* trv_describe(const ListTagsData*) { return &kListTagsData; }

struct ListTagsResponse {
  std::optional<ListTagsData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListTagsResponseMembers{
    member<&ListTagsResponse::data>("data", "data", "Account tags payload."),
    member<&ListTagsResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kListTagsResponse = record_desc<ListTagsResponse>(
    "ListTagsResponse", ClassKind::Plain, kListTagsResponseMembers, "Response from `list_tags`.");
constexpr const RecordDesc* trv_describe(const ListTagsResponse*) { return &kListTagsResponse; }

struct RenameTagRequest {
  std::string label;
};

inline constexpr std::array kRenameTagRequestMembers{
    member<&RenameTagRequest::label>("label", "label", "New label for the tag."),
};
inline constexpr RecordDesc kRenameTagRequest = record_desc<RenameTagRequest>(
    "RenameTagRequest", ClassKind::Plain, kRenameTagRequestMembers, "Parameters for `rename_tag`.");
constexpr const RecordDesc* trv_describe(const RenameTagRequest*) { return &kRenameTagRequest; }

struct RenameTagResponse {
  std::optional<AccountTag> data;
  std::optional<std::string> error;
};

inline constexpr std::array kRenameTagResponseMembers{
    member<&RenameTagResponse::data>("data", "data", "The renamed tag."),
    member<&RenameTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kRenameTagResponse = record_desc<RenameTagResponse>(
    "RenameTagResponse", ClassKind::Plain, kRenameTagResponseMembers, "Response from `rename_tag`.");
constexpr const RecordDesc* trv_describe(const RenameTagResponse*) { return &kRenameTagResponse; }

struct DeleteAccountTagData {
  bool success = false;
};

inline constexpr std::array kDeleteAccountTagDataMembers{
    member<&DeleteAccountTagData::success>("success", "success", "`true` when the tag was deleted."),
};
inline constexpr RecordDesc kDeleteAccountTagData = record_desc<DeleteAccountTagData>(
    "DeleteAccountTagData", ClassKind::Plain, kDeleteAccountTagDataMembers, "Inner data for `delete_account_tag`.");
constexpr const RecordDesc* trv_describe(const DeleteAccountTagData*) { return &kDeleteAccountTagData; }

struct DeleteAccountTagResponse {
  std::optional<DeleteAccountTagData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kDeleteAccountTagResponseMembers{
    member<&DeleteAccountTagResponse::data>("data", "data", "Deletion result."),
    member<&DeleteAccountTagResponse::error>("error", "error", "Error message when the request did not succeed."),
};
inline constexpr RecordDesc kDeleteAccountTagResponse =
    record_desc<DeleteAccountTagResponse>("DeleteAccountTagResponse", ClassKind::Plain,
                                          kDeleteAccountTagResponseMembers, "Response from `delete_account_tag`.");
constexpr const RecordDesc* trv_describe(const DeleteAccountTagResponse*) { return &kDeleteAccountTagResponse; }

// ==== Operation arguments ====

struct AccountTagIdArgs {
  std::int32_t id = 0;
};

inline constexpr std::array kAccountTagIdArgsMembers{
    member<&AccountTagIdArgs::id>("id", "id"),
};
inline constexpr RecordDesc kAccountTagIdArgs =
    record_desc<AccountTagIdArgs>("AccountTagIdArgs", ClassKind::Hidden, kAccountTagIdArgsMembers);
constexpr const RecordDesc* trv_describe(const AccountTagIdArgs*) { return &kAccountTagIdArgs; }

struct RenameTagArgs {
  std::int32_t id = 0;
  std::string label;
};

inline constexpr std::array kRenameTagArgsMembers{
    member<&RenameTagArgs::id>("id", "id"),
    member<&RenameTagArgs::label>("label", "label"),
};
inline constexpr RecordDesc kRenameTagArgs =
    record_desc<RenameTagArgs>("RenameTagArgs", ClassKind::Hidden, kRenameTagArgsMembers);
constexpr const RecordDesc* trv_describe(const RenameTagArgs*) { return &kRenameTagArgs; }

// ==== Operations ====

inline constexpr OpDesc kListTagsOp{
    "list_tags", "($self)",
    "Returns all account-level tags, including tags with zero associated\n"
    "endpoints. Each tag includes its id, label, and endpoint usage count.",
    &kNoArgs, &kListTagsResponse, "ListTagsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("endpoints/tags").done(); }};

inline constexpr OpDesc kRenameTagOp{
    "rename_tag", "($self, id, label)",
    "Updates the label of an account tag. Because the tag is shared across\n"
    "endpoints, all associated endpoints reflect the new label immediately.",
    &kRenameTagArgs, &kRenameTagResponse, "RenameTagResponse", [](const void* p) {
      const auto& a = args_as<RenameTagArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("endpoints/tags/").seg("id", a.id)
          .body(RenameTagRequest{a.label})
          .done();
    }};

inline constexpr OpDesc kDeleteAccountTagOp{
    "delete_account_tag", "($self, id)",
    "Deletes an account-level tag. The tag must first be removed from all\n"
    "endpoints before it can be deleted.",
    &kAccountTagIdArgs, &kDeleteAccountTagResponse, "DeleteAccountTagResponse", [](const void* p) {
      const auto& a = args_as<AccountTagIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete).lit("endpoints/tags/").seg("id", a.id).done();
    }};

}  // namespace trv::admin
