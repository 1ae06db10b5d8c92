// Type-stub texts of the team classes and operations: list, optional and record member types, parameter forms.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "admin/client.h"
#include "stubs.h"

namespace trv::stubs {
namespace {

const ClassRecord* class_named(std::string_view name) {
  for (auto* n = class_records(); n != nullptr; n = n->next) {
    if (n->record->name == name) return n->record;
  }
  return nullptr;
}

const Method* admin_method(std::string_view name) {
  for (auto* n = methods_records(); n != nullptr; n = n->next) {
    if (n->record->type_id != &admin::kAdminClient) continue;
    for (const Method& m : n->record->methods) {
      if (m.name == name) return &m;
    }
  }
  return nullptr;
}

TEST(TeamStubs, MemberTypeTexts) {
  const struct {
    std::string_view cls, member, text;
  } rows[] = {
      {"ListTeamsResponse", "data", "builtins.list[TeamSummary]"},
      {"ListTeamEndpointsResponse", "data", "builtins.list[TeamEndpoint]"},
      {"GetTeamResponse", "data", "typing.Optional[TeamDetail]"},
      {"RemoveTeamMemberResponse", "data", "typing.Optional[TeamMessageData]"},
      {"ResendTeamInviteResponse", "error", "typing.Optional[builtins.str]"},
      {"TeamDetail", "pending_invites", "builtins.list[TeamUser]"},
      {"TeamDetail", "members_count", "typing.Optional[builtins.int]"},
      {"TeamUser", "id", "builtins.int"},
      {"TeamUser", "account_primary_user", "typing.Optional[builtins.bool]"},
      {"TeamEndpoint", "subdomain", "builtins.str"},
      {"UpdateTeamEndpointsRequest", "endpoint_ids", "builtins.list[builtins.str]"},
      {"RemoveTeamMemberRequest", "destroy_user", "typing.Optional[builtins.bool]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.cls) + "." + std::string(row.member));
    const ClassRecord* c = class_named(row.cls);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->readonly_members.empty());
    const Member* found = nullptr;
    for (const Member& m : c->members) {
      if (m.name == row.member) found = &m;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->type().text, row.text);
  }
}

TEST(TeamStubs, OperationParametersAndReturns) {
  const struct {
    std::string_view method, params, ret;
  } rows[] = {
      {"list_teams", "", "ListTeamsResponse"},
      {"get_team", "id: builtins.int", "GetTeamResponse"},
      {"update_team_endpoints", "id: builtins.int, endpoint_ids: typing.Sequence[builtins.str]",
       "UpdateTeamEndpointsResponse"},
      {"invite_team_member",
       "id: builtins.int, email: builtins.str, full_name: typing.Optional[builtins.str] = None, "
       "role: typing.Optional[builtins.str] = None",
       "InviteTeamMemberResponse"},
      {"remove_team_member",
       "id: builtins.int, user_id: builtins.int, destroy_user: typing.Optional[builtins.bool] = None",
       "RemoveTeamMemberResponse"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    const Method* m = admin_method(row.method);
    ASSERT_NE(m, nullptr);
    std::string params;
    for (const Param& p : m->params) {
      if (!params.empty()) params += ", ";
      params += std::string(p.name) + ": " + p.type().text + (p.has_default ? " = None" : "");
    }
    EXPECT_EQ(params, row.params);
    EXPECT_EQ(m->ret().text, "typing.Coroutine[typing.Any, typing.Any, " + std::string(row.ret) + "]");
  }
}

}  // namespace
}  // namespace trv::stubs
