// src/core/admin/teams.h — teams, their members, invitations and endpoints: records, envelopes and operations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operation.h"
#include "record.h"

namespace trv::admin {

// ==== Payload records ====

struct TeamUser {
  // Only `id` and `email` are required; every other member may be absent. That lets the same
  // record serve as both a current member and a pending invite in TeamDetail.
  std::int64_t id = 0;
  std::optional<std::string> full_name;
  std::string email;
  std::optional<std::string> role;
  std::optional<std::string> status;
  std::optional<std::string> created_at;
  std::optional<std::string> photo_url;
  // An optional bool, so absent, true and false are three separate states.
  std::optional<bool> account_primary_user;
};

extern const RecordDesc kTeamUser;
constexpr const RecordDesc* trv_describe(const TeamUser*) { return &kTeamUser; }

// List form of a team. It carries its users but, unlike TeamDetail, has no default role and no
// pending invites.
struct TeamSummary {
  std::int64_t id = 0;
  std::string name;
  // Kept apart from `users`; nothing in the record ties this count to users.size().
  std::optional<std::int64_t> members_count;
  std::vector<TeamUser> users;
};

extern const RecordDesc kTeamSummary;
constexpr const RecordDesc* trv_describe(const TeamSummary*) { return &kTeamSummary; }

// Full form of a team: adds `default_role` and splits people into current `users` and
// `pending_invites`, both as TeamUser records.
struct TeamDetail {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> default_role;
  std::optional<std::int64_t> members_count;
  std::vector<TeamUser> users;
  std::vector<TeamUser> pending_invites;
};

extern const RecordDesc kTeamDetail;
constexpr const RecordDesc* trv_describe(const TeamDetail*) { return &kTeamDetail; }

// An endpoint attached to a team. `subdomain` is its only required text; chain and network may be
// absent.
struct TeamEndpoint {
  std::int64_t id = 0;
  std::string subdomain;
  std::optional<std::string> chain;
  std::optional<std::string> network;
};

extern const RecordDesc kTeamEndpoint;
constexpr const RecordDesc* trv_describe(const TeamEndpoint*) { return &kTeamEndpoint; }

// Same fields as TeamDetail without the two member lists.
struct CreateTeamData {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> default_role;
  std::optional<std::int64_t> members_count;
};

extern const RecordDesc kCreateTeamData;
constexpr const RecordDesc* trv_describe(const CreateTeamData*) { return &kCreateTeamData; }

// Same shape as TeamMessageData but a separate record, so each has its own description.
struct DeleteTeamData {
  std::optional<std::string> message;
};

extern const RecordDesc kDeleteTeamData;
constexpr const RecordDesc* trv_describe(const DeleteTeamData*) { return &kDeleteTeamData; }

// Payload shared by the remove-member and resend-invite replies: an optional message and nothing
// else.
struct TeamMessageData {
  std::optional<std::string> message;
};

extern const RecordDesc kTeamMessageData;
constexpr const RecordDesc* trv_describe(const TeamMessageData*) { return &kTeamMessageData; }

// Optional, so a reply without the flag stays distinct from an explicit false.
struct UpdateTeamEndpointsData {
  std::optional<bool> success;
};

extern const RecordDesc kUpdateTeamEndpointsData;
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsData*) { return &kUpdateTeamEndpointsData; }

// ==== Response envelopes: the payload in `data`, the service's message in `error` ====

inline constexpr std::string_view kTeamErrorDoc = "Error message when the request did not succeed.";

// List replies hold a plain vector in `data`, which has no absent state. Here an empty list is the
// only "nothing", unlike the optional payloads of the single-record replies.
struct ListTeamsResponse {
  std::vector<TeamSummary> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListTeamsResponse;
constexpr const RecordDesc* trv_describe(const ListTeamsResponse*) { return &kListTeamsResponse; }

struct CreateTeamResponse {
  // Single-record replies wrap the payload in std::optional, so a reply can hold an error with no
  // payload at all.
  std::optional<CreateTeamData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kCreateTeamResponse;
constexpr const RecordDesc* trv_describe(const CreateTeamResponse*) { return &kCreateTeamResponse; }

struct GetTeamResponse {
  std::optional<TeamDetail> data;
  std::optional<std::string> error;
};

extern const RecordDesc kGetTeamResponse;
constexpr const RecordDesc* trv_describe(const GetTeamResponse*) { return &kGetTeamResponse; }

struct DeleteTeamResponse {
  std::optional<DeleteTeamData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kDeleteTeamResponse;
constexpr const RecordDesc* trv_describe(const DeleteTeamResponse*) { return &kDeleteTeamResponse; }

struct ListTeamEndpointsResponse {
  std::vector<TeamEndpoint> data;
  std::optional<std::string> error;
};

extern const RecordDesc kListTeamEndpointsResponse;
constexpr const RecordDesc* trv_describe(const ListTeamEndpointsResponse*) { return &kListTeamEndpointsResponse; }

struct UpdateTeamEndpointsResponse {
  std::optional<UpdateTeamEndpointsData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kUpdateTeamEndpointsResponse;
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsResponse*) {
  return &kUpdateTeamEndpointsResponse;
}

struct InviteTeamMemberResponse {
  // An invite answers with the invited person as a TeamUser, the same record used for pending
  // invites in TeamDetail.
  std::optional<TeamUser> data;
  std::optional<std::string> error;
};

extern const RecordDesc kInviteTeamMemberResponse;
constexpr const RecordDesc* trv_describe(const InviteTeamMemberResponse*) { return &kInviteTeamMemberResponse; }

struct RemoveTeamMemberResponse {
  std::optional<TeamMessageData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kRemoveTeamMemberResponse;
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberResponse*) { return &kRemoveTeamMemberResponse; }

struct ResendTeamInviteResponse {
  std::optional<TeamMessageData> data;
  std::optional<std::string> error;
};

extern const RecordDesc kResendTeamInviteResponse;
constexpr const RecordDesc* trv_describe(const ResendTeamInviteResponse*) { return &kResendTeamInviteResponse; }

// ==== Request bodies ====

struct CreateTeamRequest {
  std::string name;
};

extern const RecordDesc kCreateTeamRequest;
constexpr const RecordDesc* trv_describe(const CreateTeamRequest*) { return &kCreateTeamRequest; }

struct UpdateTeamEndpointsRequest {
  // Endpoint ids are strings in this body, while TeamEndpoint::id is a 64-bit integer.
  std::vector<std::string> endpoint_ids;
};

extern const RecordDesc kUpdateTeamEndpointsRequest;
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsRequest*) { return &kUpdateTeamEndpointsRequest; }

// Matches InviteTeamMemberArgs without the team id; the body holds only the person's email, name
// and role.
struct InviteTeamMemberRequest {
  std::string email;
  std::optional<std::string> full_name;
  std::optional<std::string> role;
};

extern const RecordDesc kInviteTeamMemberRequest;
constexpr const RecordDesc* trv_describe(const InviteTeamMemberRequest*) { return &kInviteTeamMemberRequest; }

struct RemoveTeamMemberRequest {
  // Optional, so a removal can leave this choice unset rather than false.
  std::optional<bool> destroy_user;
};

extern const RecordDesc kRemoveTeamMemberRequest;
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberRequest*) { return &kRemoveTeamMemberRequest; }

// ==== Operation arguments (team and user ids are integers, written in decimal) ====

struct TeamIdArgs {
  // Argument record for operations that are addressed by the team id alone.
  std::int64_t id = 0;
};

extern const RecordDesc kTeamIdArgs;
constexpr const RecordDesc* trv_describe(const TeamIdArgs*) { return &kTeamIdArgs; }

// Team id plus the same string list that UpdateTeamEndpointsRequest carries as its body.
struct UpdateTeamEndpointsArgs {
  std::int64_t id = 0;
  std::vector<std::string> endpoint_ids;
};

extern const RecordDesc kUpdateTeamEndpointsArgs;
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsArgs*) { return &kUpdateTeamEndpointsArgs; }

struct InviteTeamMemberArgs {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::string> full_name;
  std::optional<std::string> role;
};

extern const RecordDesc kInviteTeamMemberArgs;
constexpr const RecordDesc* trv_describe(const InviteTeamMemberArgs*) { return &kInviteTeamMemberArgs; }

// The two ids address the member; `destroy_user` carries the optional flag of
// RemoveTeamMemberRequest.
struct RemoveTeamMemberArgs {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::optional<bool> destroy_user;
};

extern const RecordDesc kRemoveTeamMemberArgs;
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberArgs*) { return &kRemoveTeamMemberArgs; }

// Both ids and no body fields, for operations addressed by a single member of a team.
struct TeamUserIdArgs {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
};

extern const RecordDesc kTeamUserIdArgs;
constexpr const RecordDesc* trv_describe(const TeamUserIdArgs*) { return &kTeamUserIdArgs; }

// ==== Operations ====

extern const OpDesc kListTeamsOp;
extern const OpDesc kCreateTeamOp;
extern const OpDesc kGetTeamOp;
extern const OpDesc kDeleteTeamOp;
extern const OpDesc kListTeamEndpointsOp;
extern const OpDesc kUpdateTeamEndpointsOp;
extern const OpDesc kInviteTeamMemberOp;
extern const OpDesc kRemoveTeamMemberOp;
extern const OpDesc kResendTeamInviteOp;

}  // namespace trv::admin
