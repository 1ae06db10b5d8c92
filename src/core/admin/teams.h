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
  std::int64_t id = 0;
  std::optional<std::string> full_name;
  std::string email;
  std::optional<std::string> role;
  std::optional<std::string> status;
  std::optional<std::string> created_at;
  std::optional<std::string> photo_url;
  std::optional<bool> account_primary_user;
};

inline constexpr std::array kTeamUserMembers{
    member<&TeamUser::id>("id", "id", "User identifier."),
    member<&TeamUser::full_name>("full_name", "full_name", "Display name."),
    member<&TeamUser::email>("email", "email", "Email address."),
    member<&TeamUser::role>("role", "role", "Team role (e.g. `admin`, `viewer`, `billing`)."),
    member<&TeamUser::status>("status", "status", "Membership status (e.g. `active`, `pending`)."),
    member<&TeamUser::created_at>("created_at", "created_at", "When the user was added."),
    member<&TeamUser::photo_url>("photo_url", "photo_url", "Profile photo URL."),
    member<&TeamUser::account_primary_user>("account_primary_user", "account_primary_user",
                                            "Whether this user is the primary user on the account."),
};
inline constexpr RecordDesc kTeamUser = record_desc<TeamUser>("TeamUser", ClassKind::Plain, kTeamUserMembers,
                                                              "A team member or pending invitee.");
constexpr const RecordDesc* trv_describe(const TeamUser*) { return &kTeamUser; }

struct TeamSummary {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::int64_t> members_count;
  std::vector<TeamUser> users;
};

inline constexpr std::array kTeamSummaryMembers{
    member<&TeamSummary::id>("id", "id", "Team identifier."),
    member<&TeamSummary::name>("name", "name", "Team name."),
    member<&TeamSummary::members_count>("members_count", "members_count", "Current member count."),
    member<&TeamSummary::users>("users", "users", "Active team members.", Presence::Defaulted),
};
inline constexpr RecordDesc kTeamSummary =
    record_desc<TeamSummary>("TeamSummary", ClassKind::Plain, kTeamSummaryMembers,
                             "Summary representation of a team in list responses.");
constexpr const RecordDesc* trv_describe(const TeamSummary*) { return &kTeamSummary; }

struct TeamDetail {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> default_role;
  std::optional<std::int64_t> members_count;
  std::vector<TeamUser> users;
  std::vector<TeamUser> pending_invites;
};

inline constexpr std::array kTeamDetailMembers{
    member<&TeamDetail::id>("id", "id", "Team identifier."),
    member<&TeamDetail::name>("name", "name", "Team name."),
    member<&TeamDetail::default_role>("default_role", "default_role",
                                      "Default role assigned to newly invited members."),
    member<&TeamDetail::members_count>("members_count", "members_count", "Current member count."),
    member<&TeamDetail::users>("users", "users", "Active team members.", Presence::Defaulted),
    member<&TeamDetail::pending_invites>("pending_invites", "pending_invites",
                                         "Invites that have not yet been accepted.", Presence::Defaulted),
};
inline constexpr RecordDesc kTeamDetail = record_desc<TeamDetail>(
    "TeamDetail", ClassKind::Plain, kTeamDetailMembers, "Full team detail including pending invites.");
constexpr const RecordDesc* trv_describe(const TeamDetail*) { return &kTeamDetail; }

struct TeamEndpoint {
  std::int64_t id = 0;
  std::string subdomain;
  std::optional<std::string> chain;
  std::optional<std::string> network;
};

inline constexpr std::array kTeamEndpointMembers{
    member<&TeamEndpoint::id>("id", "id", "Endpoint identifier."),
    member<&TeamEndpoint::subdomain>("subdomain", "subdomain", "Endpoint subdomain."),
    member<&TeamEndpoint::chain>("chain", "chain", "Blockchain the endpoint serves."),
    member<&TeamEndpoint::network>("network", "network", "Network within the chain."),
};
inline constexpr RecordDesc kTeamEndpoint = record_desc<TeamEndpoint>(
    "TeamEndpoint", ClassKind::Plain, kTeamEndpointMembers, "A team's endpoint association.");
constexpr const RecordDesc* trv_describe(const TeamEndpoint*) { return &kTeamEndpoint; }

struct CreateTeamData {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> default_role;
  std::optional<std::int64_t> members_count;
};

inline constexpr std::array kCreateTeamDataMembers{
    member<&CreateTeamData::id>("id", "id", "Team identifier."),
    member<&CreateTeamData::name>("name", "name", "Team name."),
    member<&CreateTeamData::default_role>("default_role", "default_role", "Default role for newly invited members."),
    member<&CreateTeamData::members_count>("members_count", "members_count", "Initial member count."),
};
inline constexpr RecordDesc kCreateTeamData = record_desc<CreateTeamData>(
    "CreateTeamData", ClassKind::Plain, kCreateTeamDataMembers, "Inner data for `create_team` responses.");
constexpr const RecordDesc* trv_describe(const CreateTeamData*) { return &kCreateTeamData; }

struct DeleteTeamData {
  std::optional<std::string> message;
};

inline constexpr std::array kDeleteTeamDataMembers{
    member<&DeleteTeamData::message>("message", "message", "Human-readable confirmation message."),
};
inline constexpr RecordDesc kDeleteTeamData = record_desc<DeleteTeamData>(
    "DeleteTeamData", ClassKind::Plain, kDeleteTeamDataMembers, "Inner data for `delete_team` responses.");
constexpr const RecordDesc* trv_describe(const DeleteTeamData*) { return &kDeleteTeamData; }

struct TeamMessageData {
  std::optional<std::string> message;
};

inline constexpr std::array kTeamMessageDataMembers{
    member<&TeamMessageData::message>("message", "message", "Human-readable confirmation message."),
};
inline constexpr RecordDesc kTeamMessageData =
    record_desc<TeamMessageData>("TeamMessageData", ClassKind::Plain, kTeamMessageDataMembers,
                                 "Shared message-shaped data wrapper for team operations.");
constexpr const RecordDesc* trv_describe(const TeamMessageData*) { return &kTeamMessageData; }

struct UpdateTeamEndpointsData {
  std::optional<bool> success;
};

inline constexpr std::array kUpdateTeamEndpointsDataMembers{
    member<&UpdateTeamEndpointsData::success>("success", "success",
                                              "`true` when the association update succeeded."),
};
inline constexpr RecordDesc kUpdateTeamEndpointsData =
    record_desc<UpdateTeamEndpointsData>("UpdateTeamEndpointsData", ClassKind::Plain,
                                         kUpdateTeamEndpointsDataMembers,
                                         "Inner data for `update_team_endpoints` responses.");
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsData*) { return &kUpdateTeamEndpointsData; }

// ==== Response envelopes: the payload in `data`, the service's message in `error` ====

inline constexpr std::string_view kTeamErrorDoc = "Error message when the request did not succeed.";

struct ListTeamsResponse {
  std::vector<TeamSummary> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListTeamsResponseMembers{
    member<&ListTeamsResponse::data>("data", "data", "Teams on the account.", Presence::Defaulted),
    member<&ListTeamsResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kListTeamsResponse = record_desc<ListTeamsResponse>(
    "ListTeamsResponse", ClassKind::Plain, kListTeamsResponseMembers, "Response from `list_teams`.");
constexpr const RecordDesc* trv_describe(const ListTeamsResponse*) { return &kListTeamsResponse; }

struct CreateTeamResponse {
  std::optional<CreateTeamData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kCreateTeamResponseMembers{
    member<&CreateTeamResponse::data>("data", "data", "The newly created team."),
    member<&CreateTeamResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kCreateTeamResponse = record_desc<CreateTeamResponse>(
    "CreateTeamResponse", ClassKind::Plain, kCreateTeamResponseMembers, "Response from `create_team`.");
constexpr const RecordDesc* trv_describe(const CreateTeamResponse*) { return &kCreateTeamResponse; }

struct GetTeamResponse {
  std::optional<TeamDetail> data;
  std::optional<std::string> error;
};

inline constexpr std::array kGetTeamResponseMembers{
    member<&GetTeamResponse::data>("data", "data", "The team's full detail."),
    member<&GetTeamResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kGetTeamResponse = record_desc<GetTeamResponse>(
    "GetTeamResponse", ClassKind::Plain, kGetTeamResponseMembers, "Response from `get_team`.");
constexpr const RecordDesc* trv_describe(const GetTeamResponse*) { return &kGetTeamResponse; }

struct DeleteTeamResponse {
  std::optional<DeleteTeamData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kDeleteTeamResponseMembers{
    member<&DeleteTeamResponse::data>("data", "data", "Deletion result payload."),
    member<&DeleteTeamResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kDeleteTeamResponse = record_desc<DeleteTeamResponse>(
    "DeleteTeamResponse", ClassKind::Plain, kDeleteTeamResponseMembers, "Response from `delete_team`.");
constexpr const RecordDesc* trv_describe(const DeleteTeamResponse*) { return &kDeleteTeamResponse; }

struct ListTeamEndpointsResponse {
  std::vector<TeamEndpoint> data;
  std::optional<std::string> error;
};

inline constexpr std::array kListTeamEndpointsResponseMembers{
    member<&ListTeamEndpointsResponse::data>("data", "data", "Endpoints accessible to the team.",
                                             Presence::Defaulted),
    member<&ListTeamEndpointsResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kListTeamEndpointsResponse =
    record_desc<ListTeamEndpointsResponse>("ListTeamEndpointsResponse", ClassKind::Plain,
                                           kListTeamEndpointsResponseMembers,
                                           "Response from `list_team_endpoints`.");
constexpr const RecordDesc* trv_describe(const ListTeamEndpointsResponse*) { return &kListTeamEndpointsResponse; }

struct UpdateTeamEndpointsResponse {
  std::optional<UpdateTeamEndpointsData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kUpdateTeamEndpointsResponseMembers{
    member<&UpdateTeamEndpointsResponse::data>("data", "data", "Update result."),
    member<&UpdateTeamEndpointsResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kUpdateTeamEndpointsResponse =
    record_desc<UpdateTeamEndpointsResponse>("UpdateTeamEndpointsResponse", ClassKind::Plain,
                                             kUpdateTeamEndpointsResponseMembers,
                                             "Response from `update_team_endpoints`.");
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsResponse*) {
  return &kUpdateTeamEndpointsResponse;
}

struct InviteTeamMemberResponse {
  std::optional<TeamUser> data;
  std::optional<std::string> error;
};

inline constexpr std::array kInviteTeamMemberResponseMembers{
    member<&InviteTeamMemberResponse::data>("data", "data", "The invited user and their invitation status."),
    member<&InviteTeamMemberResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kInviteTeamMemberResponse =
    record_desc<InviteTeamMemberResponse>("InviteTeamMemberResponse", ClassKind::Plain,
                                          kInviteTeamMemberResponseMembers, "Response from `invite_team_member`.");
constexpr const RecordDesc* trv_describe(const InviteTeamMemberResponse*) { return &kInviteTeamMemberResponse; }

struct RemoveTeamMemberResponse {
  std::optional<TeamMessageData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kRemoveTeamMemberResponseMembers{
    member<&RemoveTeamMemberResponse::data>("data", "data", "Operation result message."),
    member<&RemoveTeamMemberResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kRemoveTeamMemberResponse =
    record_desc<RemoveTeamMemberResponse>("RemoveTeamMemberResponse", ClassKind::Plain,
                                          kRemoveTeamMemberResponseMembers, "Response from `remove_team_member`.");
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberResponse*) { return &kRemoveTeamMemberResponse; }

struct ResendTeamInviteResponse {
  std::optional<TeamMessageData> data;
  std::optional<std::string> error;
};

inline constexpr std::array kResendTeamInviteResponseMembers{
    member<&ResendTeamInviteResponse::data>("data", "data", "Operation result message."),
    member<&ResendTeamInviteResponse::error>("error", "error", kTeamErrorDoc),
};
inline constexpr RecordDesc kResendTeamInviteResponse =
    record_desc<ResendTeamInviteResponse>("ResendTeamInviteResponse", ClassKind::Plain,
                                          kResendTeamInviteResponseMembers, "Response from `resend_team_invite`.");
constexpr const RecordDesc* trv_describe(const ResendTeamInviteResponse*) { return &kResendTeamInviteResponse; }

// ==== Request bodies ====

struct CreateTeamRequest {
  std::string name;
};

inline constexpr std::array kCreateTeamRequestMembers{
    member<&CreateTeamRequest::name>("name", "name", "Team name."),
};
inline constexpr RecordDesc kCreateTeamRequest = record_desc<CreateTeamRequest>(
    "CreateTeamRequest", ClassKind::Plain, kCreateTeamRequestMembers, "Parameters for `create_team`.");
constexpr const RecordDesc* trv_describe(const CreateTeamRequest*) { return &kCreateTeamRequest; }

struct UpdateTeamEndpointsRequest {
  std::vector<std::string> endpoint_ids;
};

inline constexpr std::array kUpdateTeamEndpointsRequestMembers{
    member<&UpdateTeamEndpointsRequest::endpoint_ids>(
        "endpoint_ids", "endpoint_ids",
        "Endpoint ids to associate with the team; pass an empty array to remove all."),
};
inline constexpr RecordDesc kUpdateTeamEndpointsRequest =
    record_desc<UpdateTeamEndpointsRequest>("UpdateTeamEndpointsRequest", ClassKind::Plain,
                                            kUpdateTeamEndpointsRequestMembers,
                                            "Parameters for `update_team_endpoints`.");
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsRequest*) { return &kUpdateTeamEndpointsRequest; }

struct InviteTeamMemberRequest {
  std::string email;
  std::optional<std::string> full_name;
  std::optional<std::string> role;
};

inline constexpr std::array kInviteTeamMemberRequestMembers{
    member<&InviteTeamMemberRequest::email>("email", "email", "Email address to invite."),
    member<&InviteTeamMemberRequest::full_name>("full_name", "full_name", "Full name (required for new users)."),
    member<&InviteTeamMemberRequest::role>("role", "role",
                                           "Team role (`admin`, `viewer`, or `billing`); required for new users."),
};
inline constexpr RecordDesc kInviteTeamMemberRequest =
    record_desc<InviteTeamMemberRequest>("InviteTeamMemberRequest", ClassKind::Plain,
                                         kInviteTeamMemberRequestMembers, "Parameters for `invite_team_member`.");
constexpr const RecordDesc* trv_describe(const InviteTeamMemberRequest*) { return &kInviteTeamMemberRequest; }

struct RemoveTeamMemberRequest {
  std::optional<bool> destroy_user;
};

inline constexpr std::array kRemoveTeamMemberRequestMembers{
    member<&RemoveTeamMemberRequest::destroy_user>(
        "destroy_user", "destroy_user",
        "When true, also delete the user entirely rather than just removing them from the team."),
};
inline constexpr RecordDesc kRemoveTeamMemberRequest =
    record_desc<RemoveTeamMemberRequest>("RemoveTeamMemberRequest", ClassKind::Plain,
                                         kRemoveTeamMemberRequestMembers, "Parameters for `remove_team_member`.");
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberRequest*) { return &kRemoveTeamMemberRequest; }

// ==== Operation arguments (team and user ids are integers, written in decimal) ====

struct TeamIdArgs {
  std::int64_t id = 0;
};

inline constexpr std::array kTeamIdArgsMembers{member<&TeamIdArgs::id>("id", "id")};
inline constexpr RecordDesc kTeamIdArgs =
    record_desc<TeamIdArgs>("TeamIdArgs", ClassKind::Hidden, kTeamIdArgsMembers);
constexpr const RecordDesc* trv_describe(const TeamIdArgs*) { return &kTeamIdArgs; }

struct UpdateTeamEndpointsArgs {
  std::int64_t id = 0;
  std::vector<std::string> endpoint_ids;
};

inline constexpr std::array kUpdateTeamEndpointsArgsMembers{
    member<&UpdateTeamEndpointsArgs::id>("id", "id"),
    member<&UpdateTeamEndpointsArgs::endpoint_ids>("endpoint_ids", "endpoint_ids"),
};
inline constexpr RecordDesc kUpdateTeamEndpointsArgs = record_desc<UpdateTeamEndpointsArgs>(
    "UpdateTeamEndpointsArgs", ClassKind::Hidden, kUpdateTeamEndpointsArgsMembers);
constexpr const RecordDesc* trv_describe(const UpdateTeamEndpointsArgs*) { return &kUpdateTeamEndpointsArgs; }

struct InviteTeamMemberArgs {
  std::int64_t id = 0;
  std::string email;
  std::optional<std::string> full_name;
  std::optional<std::string> role;
};

inline constexpr std::array kInviteTeamMemberArgsMembers{
    member<&InviteTeamMemberArgs::id>("id", "id"),
    member<&InviteTeamMemberArgs::email>("email", "email"),
    member<&InviteTeamMemberArgs::full_name>("full_name", "full_name"),
    member<&InviteTeamMemberArgs::role>("role", "role"),
};
inline constexpr RecordDesc kInviteTeamMemberArgs =
    record_desc<InviteTeamMemberArgs>("InviteTeamMemberArgs", ClassKind::Hidden, kInviteTeamMemberArgsMembers);
constexpr const RecordDesc* trv_describe(const InviteTeamMemberArgs*) { return &kInviteTeamMemberArgs; }

struct RemoveTeamMemberArgs {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::optional<bool> destroy_user;
};

inline constexpr std::array kRemoveTeamMemberArgsMembers{
    member<&RemoveTeamMemberArgs::id>("id", "id"),
    member<&RemoveTeamMemberArgs::user_id>("user_id", "user_id"),
    member<&RemoveTeamMemberArgs::destroy_user>("destroy_user", "destroy_user"),
};
inline constexpr RecordDesc kRemoveTeamMemberArgs =
    record_desc<RemoveTeamMemberArgs>("RemoveTeamMemberArgs", ClassKind::Hidden, kRemoveTeamMemberArgsMembers);
constexpr const RecordDesc* trv_describe(const RemoveTeamMemberArgs*) { return &kRemoveTeamMemberArgs; }

struct TeamUserIdArgs {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
};

inline constexpr std::array kTeamUserIdArgsMembers{
    member<&TeamUserIdArgs::id>("id", "id"),
    member<&TeamUserIdArgs::user_id>("user_id", "user_id"),
};
inline constexpr RecordDesc kTeamUserIdArgs =
    record_desc<TeamUserIdArgs>("TeamUserIdArgs", ClassKind::Hidden, kTeamUserIdArgsMembers);
constexpr const RecordDesc* trv_describe(const TeamUserIdArgs*) { return &kTeamUserIdArgs; }

// ==== Operations ====

inline constexpr OpDesc kListTeamsOp{
    "list_teams", "($self)",
    "Returns all teams on the account. Each team includes its id, name,\n"
    "member count, and member details (roles, contact info, account status).",
    &kNoArgs, &kListTeamsResponse, "ListTeamsResponse",
    [](const void*) { return RequestBuilder(Family::Admin, Method::Get).lit("teams").done(); }};

inline constexpr OpDesc kCreateTeamOp{
    "create_team", "($self, name)",
    "Creates a new team. Requires a `name`; returns the new team with its\n"
    "id, name, default role, and member count.",
    &kCreateTeamRequest, &kCreateTeamResponse, "CreateTeamResponse", [](const void* p) {
      return RequestBuilder(Family::Admin, Method::Post).lit("teams").body(args_as<CreateTeamRequest>(p)).done();
    }};

inline constexpr OpDesc kGetTeamOp{
    "get_team", "($self, id)",
    "Returns a specific team by id, including active members with their\n"
    "roles and contact info plus any pending invites.",
    &kTeamIdArgs, &kGetTeamResponse, "GetTeamResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get).lit("teams/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kDeleteTeamOp{
    "delete_team", "($self, id)",
    "Deletes a team by id. The team must have no members before it can be\n"
    "deleted.",
    &kTeamIdArgs, &kDeleteTeamResponse, "DeleteTeamResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete).lit("teams/").seg("id", a.id).done();
    }};

inline constexpr OpDesc kListTeamEndpointsOp{
    "list_team_endpoints", "($self, id)",
    "Returns the endpoints accessible to a given team. Each entry includes\n"
    "the endpoint id, subdomain, chain, and network.",
    &kTeamIdArgs, &kListTeamEndpointsResponse, "ListTeamEndpointsResponse", [](const void* p) {
      const auto& a = args_as<TeamIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Get).lit("teams/").seg("id", a.id).lit("/endpoints").done();
    }};

inline constexpr OpDesc kUpdateTeamEndpointsOp{
    "update_team_endpoints", "($self, id, endpoint_ids)",
    "Assigns or unassigns endpoints for a team. Pass an array of endpoint ids\n"
    "to set the team's accessible endpoints; pass an empty array to remove\n"
    "all associations.",
    &kUpdateTeamEndpointsArgs, &kUpdateTeamEndpointsResponse, "UpdateTeamEndpointsResponse", [](const void* p) {
      const auto& a = args_as<UpdateTeamEndpointsArgs>(p);
      return RequestBuilder(Family::Admin, Method::Patch)
          .lit("teams/").seg("id", a.id).lit("/endpoints")
          .body(UpdateTeamEndpointsRequest{a.endpoint_ids})
          .done();
    }};

inline constexpr OpDesc kInviteTeamMemberOp{
    "invite_team_member", "($self, id, email, full_name=None, role=None)",
    "Invites a user to a team by email. For new users, `full_name` and\n"
    "`role` (`admin`, `viewer`, or `billing`) are also required. Returns the\n"
    "invited user's profile and invitation status.",
    &kInviteTeamMemberArgs, &kInviteTeamMemberResponse, "InviteTeamMemberResponse", [](const void* p) {
      const auto& a = args_as<InviteTeamMemberArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("teams/").seg("id", a.id).lit("/members")
          .body(InviteTeamMemberRequest{a.email, a.full_name, a.role})
          .done();
    }};

inline constexpr OpDesc kRemoveTeamMemberOp{
    "remove_team_member", "($self, id, user_id, destroy_user=None)",
    "Removes a user from a team by team id and user id.",
    &kRemoveTeamMemberArgs, &kRemoveTeamMemberResponse, "RemoveTeamMemberResponse", [](const void* p) {
      const auto& a = args_as<RemoveTeamMemberArgs>(p);
      return RequestBuilder(Family::Admin, Method::Delete)
          .lit("teams/").seg("id", a.id).lit("/members/").seg("user_id", a.user_id)
          .body(RemoveTeamMemberRequest{a.destroy_user})
          .done();
    }};

inline constexpr OpDesc kResendTeamInviteOp{
    "resend_team_invite", "($self, id, user_id)",
    "Resends the invitation email to a pending team member, identified by\n"
    "team id and user id.",
    &kTeamUserIdArgs, &kResendTeamInviteResponse, "ResendTeamInviteResponse", [](const void* p) {
      const auto& a = args_as<TeamUserIdArgs>(p);
      return RequestBuilder(Family::Admin, Method::Post)
          .lit("teams/").seg("id", a.id).lit("/members/").seg("user_id", a.user_id).lit("/resend_invite")
          .done();
    }};

}  // namespace trv::admin
