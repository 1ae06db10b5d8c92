"""Admin operations on teams, their members, invitations and endpoints: the request each call sends, the
envelope it resolves to, how the team records decode, and the team classes as Python sees them."""

import types

import pytest
from trelvane_sdk import _core
from trelvane_sdk._core import ApiError, DecodeError

from helpers import Case, plain, rec, run_case


def user(**fields):
    base = dict(id=None, full_name=None, email=None, role=None, status=None, created_at=None, photo_url=None,
                account_primary_user=None)
    return rec("TeamUser", **{**base, **fields})


def msg(cls, message, error=None):
    payload = "DeleteTeamData" if cls == "DeleteTeamResponse" else "TeamMessageData"
    return rec(cls, data=rec(payload, message=message), error=error)


USER_JSON = ('{"id":7,"full_name":"Ann Lee","email":"ann@example.com","role":"admin","status":"active",'
             '"created_at":"2024-01-01T00:00:00Z","photo_url":"https://p.example/a.png",'
             '"account_primary_user":true,"unknown":{"deep":[1,{"x":null}]}}')
ANN = user(id=7, full_name="Ann Lee", email="ann@example.com", role="admin", status="active",
           created_at="2024-01-01T00:00:00Z", photo_url="https://p.example/a.png", account_primary_user=True)
BOB = user(id=8, email="bob@example.com", status="pending")

CASES = [
    Case("list_teams", lambda a: a.list_teams(),
         '{"data":[{"id":1,"name":"Core","members_count":3,"users":[' + USER_JSON + ']},'
         '[9223372036854775807,"Ops",null]],"meta":{"page":1}}',
         "GET", "/v0/teams", b"",
         rec("ListTeamsResponse", error=None, data=[
             rec("TeamSummary", id=1, name="Core", members_count=3, users=[ANN]),
             rec("TeamSummary", id=9223372036854775807, name="Ops", members_count=None, users=[])])),
    Case("create_team", lambda a: a.create_team("Core \"1\""),
         '{"data":{"id":5,"name":"Core \\"1\\"","default_role":"viewer","members_count":0}}',
         "POST", "/v0/teams", b'{"name":"Core \\"1\\""}',
         rec("CreateTeamResponse", error=None,
             data=rec("CreateTeamData", id=5, name='Core "1"', default_role="viewer", members_count=0))),
    Case("create_team_empty_name", lambda a: a.create_team(name=""), '{"error":"name is blank"}',
         "POST", "/v0/teams", b'{"name":""}', rec("CreateTeamResponse", data=None, error="name is blank")),
    Case("get_team", lambda a: a.get_team(42),
         '{"data":{"pending_invites":[{"id":8,"email":"bob@example.com","status":"pending"}],"users":[' + USER_JSON
         + '],"id":42,"name":"Core","default_role":"admin","members_count":9}}',
         "GET", "/v0/teams/42", b"",
         rec("GetTeamResponse", error=None,
             data=rec("TeamDetail", id=42, name="Core", default_role="admin", members_count=9, users=[ANN],
                      pending_invites=[BOB]))),
    Case("get_team_negative_id_and_error_with_null_data", lambda a: a.get_team(-1),
         '{"data":null,"error":"not found"}',
         "GET", "/v0/teams/-1", b"", rec("GetTeamResponse", data=None, error="not found")),
    Case("get_team_largest_id", lambda a: a.get_team(id=9223372036854775807), "{}",
         "GET", "/v0/teams/9223372036854775807", b"", rec("GetTeamResponse", data=None, error=None)),
    Case("delete_team", lambda a: a.delete_team(3), '{"data":{"message":"Team deleted"}}',
         "DELETE", "/v0/teams/3", b"", msg("DeleteTeamResponse", "Team deleted")),
    Case("list_team_endpoints", lambda a: a.list_team_endpoints(3),
         '{"data":[{"id":11,"subdomain":"a-b","chain":"ethereum","network":"mainnet"},[12,"c",null,null]]}',
         "GET", "/v0/teams/3/endpoints", b"",
         rec("ListTeamEndpointsResponse", error=None, data=[
             rec("TeamEndpoint", id=11, subdomain="a-b", chain="ethereum", network="mainnet"),
             rec("TeamEndpoint", id=12, subdomain="c", chain=None, network=None)])),
    Case("update_team_endpoints", lambda a: a.update_team_endpoints(3, ("e2", "e1", "e2")),
         '{"data":{"success":true}}',
         "PATCH", "/v0/teams/3/endpoints", b'{"endpoint_ids":["e2","e1","e2"]}',
         rec("UpdateTeamEndpointsResponse", data=rec("UpdateTeamEndpointsData", success=True), error=None)),
    Case("update_team_endpoints_none", lambda a: a.update_team_endpoints(3, []), '{"data":{}}',
         "PATCH", "/v0/teams/3/endpoints", b'{"endpoint_ids":[]}',
         rec("UpdateTeamEndpointsResponse", data=rec("UpdateTeamEndpointsData", success=None), error=None)),
    Case("invite_team_member", lambda a: a.invite_team_member(role="owner", full_name="Bob", email="b@x", id=3),
         '{"data":{"id":8,"email":"bob@example.com","status":"pending"}}',
         "POST", "/v0/teams/3/members", b'{"email":"b@x","full_name":"Bob","role":"owner"}',
         rec("InviteTeamMemberResponse", data=BOB, error=None)),
    Case("invite_team_member_email_only", lambda a: a.invite_team_member(3, "b@x"), '{"data":null}',
         "POST", "/v0/teams/3/members", b'{"email":"b@x"}', rec("InviteTeamMemberResponse", data=None, error=None)),
    Case("invite_team_member_role_only", lambda a: a.invite_team_member(3, "b@x", role="viewer"), "{}",
         "POST", "/v0/teams/3/members", b'{"email":"b@x","role":"viewer"}',
         rec("InviteTeamMemberResponse", data=None, error=None)),
    Case("remove_team_member", lambda a: a.remove_team_member(3, 8), '{"data":{"message":"removed"}}',
         "DELETE", "/v0/teams/3/members/8", b"{}", msg("RemoveTeamMemberResponse", "removed")),
    Case("remove_team_member_keeping_user", lambda a: a.remove_team_member(3, -8, destroy_user=False),
         '[{"message":null},"odd"]',
         "DELETE", "/v0/teams/3/members/-8", b'{"destroy_user":false}',
         msg("RemoveTeamMemberResponse", None, "odd")),
    Case("resend_team_invite", lambda a: a.resend_team_invite(42, 7), '{"data":{"message":"sent"}}',
         "POST", "/v0/teams/42/members/7/resend_invite", b"", msg("ResendTeamInviteResponse", "sent")),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
async def test_operation_request_and_result(server, admin, case):
    await run_case(server, admin, case)


OPS_IN_ORDER = ["list_teams", "create_team", "get_team", "delete_team", "list_team_endpoints",
                "update_team_endpoints", "invite_team_member", "remove_team_member", "resend_team_invite"]


def test_every_team_operation_has_a_case_and_its_place():
    ops = [n for n, d in vars(_core.AdminApiClient).items() if callable(d) and not n.startswith("_")]
    assert {c.call.__code__.co_names[0] for c in CASES} >= set(OPS_IN_ORDER)
    assert [n for n in ops if n in OPS_IN_ORDER] == OPS_IN_ORDER
    # the team operations follow list_chains in the method table
    assert ops.index("list_teams") > ops.index("list_chains")


@pytest.mark.parametrize("call,exc,message", [
    (lambda a: a.get_team("5"), TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda a: a.get_team(2**63), OverflowError, None),
    (lambda a: a.resend_team_invite(1, -2**63 - 1), OverflowError, None),
    (lambda a: a.remove_team_member(3, 8, destroy_user=1), TypeError,
     "argument 'destroy_user': 'int' object cannot be cast as 'bool'"),
    (lambda a: a.update_team_endpoints(3, "e1"), TypeError,
     "argument 'endpoint_ids': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    (lambda a: a.update_team_endpoints(3, ["e1", 2]), TypeError,
     "argument 'endpoint_ids': 'int' object cannot be cast as 'str'"),
    (lambda a: a.update_team_endpoints(3, {"e1"}), TypeError,
     "argument 'endpoint_ids': 'set' object cannot be cast as 'Sequence'"),
    (lambda a: a.create_team(None), TypeError, "argument 'name': 'NoneType' object cannot be cast as 'str'"),
    (lambda a: a.list_teams(1), TypeError, "AdminApiClient.list_teams() takes no arguments (1 given)"),
    (lambda a: a.invite_team_member(3), TypeError,
     "AdminApiClient.invite_team_member() missing 1 required positional argument: 'email'"),
    (lambda a: a.remove_team_member(3, 8, destroyuser=True), TypeError,
     "AdminApiClient.remove_team_member() got an unexpected keyword argument 'destroyuser'"),
], ids=["id-text", "id-too-big", "user-id-too-small", "destroy-user-int", "ids-str", "ids-int-element",
        "ids-set", "name-none", "list-teams-argument", "email-missing", "unknown-keyword"])
def test_argument_refused_at_call_time(server, admin, call, exc, message):
    with pytest.raises(exc) as e:
        call(admin)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    assert server.requests == []


# ==== Decoding: envelopes and payload records ====

def failed(msg):
    return "Failed to decode response: " + msg


@pytest.mark.parametrize("call,body,expected", [
    # envelopes: list data may be absent but not null; optional data takes null
    ("list_teams", "{}", rec("ListTeamsResponse", data=[], error=None)),
    ("list_teams", '{"data":null,"error":"x"}', failed("invalid type: null, expected a sequence at line 1 column 12")),
    ("list_team_endpoints", '{"error":"denied"}', rec("ListTeamEndpointsResponse", data=[], error="denied")),
    ("get_team", '{"data":null,"data":null}', failed("duplicate field `data` at line 1 column 19")),
    ("get_team", '{"error":1}', failed("invalid type: integer `1`, expected a string at line 1 column 10")),
    ("get_team", '"x"', failed('invalid type: string "x", expected struct GetTeamResponse at line 1 column 3')),
    ("list_teams", "null", failed("invalid type: null, expected struct ListTeamsResponse at line 1 column 4")),
    # envelope array forms: the list member before `error` may be left out, an optional one may not
    ("list_teams", "[]", failed("invalid length 1, expected struct ListTeamsResponse with 2 elements "
                                "at line 1 column 2")),
    ("get_team", "[]", failed("invalid length 0, expected struct GetTeamResponse with 2 elements at line 1 column 2")),
    ("list_team_endpoints", "[[],null]", rec("ListTeamEndpointsResponse", data=[], error=None)),
    ("list_teams", "[null,null]", failed("invalid type: null, expected a sequence at line 1 column 5")),
    ("get_team", "[null,null]", rec("GetTeamResponse", data=None, error=None)),
    ("get_team", "[null,null,null]", failed("trailing characters at line 1 column 12")),
    # TeamUser: required members, duplicates, integer range
    ("invite_team_member", '{"data":{"id":1}}', failed("missing field `email` at line 1 column 16")),
    ("invite_team_member", '{"data":{"email":"e"}}', failed("missing field `id` at line 1 column 21")),
    ("invite_team_member", '{"data":{"id":1,"email":"e","full_name":null,"full_name":"x"}}',
     failed("duplicate field `full_name` at line 1 column 56")),
    ("invite_team_member", '{"data":{"id":"5","email":"e"}}',
     failed('invalid type: string "5", expected i64 at line 1 column 17')),
    ("invite_team_member", '{"data":{"id":5.0,"email":"e"}}',
     failed("invalid type: floating point `5.0`, expected i64 at line 1 column 17")),
    ("invite_team_member", '{"data":{"id":9223372036854775808,"email":"e"}}',
     failed("invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33")),
    ("invite_team_member", '{"data":{"id":-9223372036854775808,"email":"e","x":[],"x":{}}}',
     rec("InviteTeamMemberResponse", data=user(id=-9223372036854775808, email="e"), error=None)),
    # array forms of the payloads: every member needs its element except trailing lists
    ("invite_team_member", '{"data":[1,null,"e",null,null,null,null]}',
     failed("invalid length 7, expected struct TeamUser with 8 elements at line 1 column 40")),
    ("invite_team_member", '{"data":[1,null,"e",null,null,null,null,false]}',
     rec("InviteTeamMemberResponse", data=user(id=1, email="e", account_primary_user=False), error=None)),
    ("list_teams", '{"data":[[1,"a"]]}',
     failed("invalid length 2, expected struct TeamSummary with 4 elements at line 1 column 16")),
    ("list_teams", '{"data":[[1,"a",null,[],5]]}', failed("trailing characters at line 1 column 25")),
    ("get_team", '{"data":[1,"a",null,null]}',
     rec("GetTeamResponse", error=None, data=rec("TeamDetail", id=1, name="a", default_role=None,
                                                 members_count=None, users=[], pending_invites=[]))),
    ("get_team", '{"data":[1,"a",null]}',
     failed("invalid length 3, expected struct TeamDetail with 6 elements at line 1 column 20")),
    ("delete_team", '{"data":[]}',
     failed("invalid length 0, expected struct DeleteTeamData with 1 element at line 1 column 10")),
    ("resend_team_invite", '{"data":[]}',
     failed("invalid length 0, expected struct TeamMessageData with 1 element at line 1 column 10")),
    # payload lists and booleans
    ("get_team", '{"data":{"id":1,"name":"n","users":null}}',
     failed("invalid type: null, expected a sequence at line 1 column 39")),
    ("get_team", '{"data":{"id":1,"name":"n","pending_invites":[null]}}',
     failed("invalid type: null, expected struct TeamUser at line 1 column 50")),
    ("list_teams", '{"data":[{"name":"x"}]}', failed("missing field `id` at line 1 column 21")),
    ("update_team_endpoints", '{"data":{"success":"true"}}',
     failed('invalid type: string "true", expected a boolean at line 1 column 25')),
    ("list_team_endpoints", '{"data":[{"id":"11","subdomain":"a"}]}',
     failed('invalid type: string "11", expected i64 at line 1 column 19')),
], ids=lambda v: None)
async def test_decoding(server, admin, call, body, expected):
    args = {"list_teams": (), "list_team_endpoints": (1,), "get_team": (1,), "delete_team": (1,),
            "invite_team_member": (1, "e"), "resend_team_invite": (1, 2), "update_team_endpoints": (1, [])}[call]
    server.reply(200, body)
    if isinstance(expected, str):
        with pytest.raises(DecodeError) as e:
            await getattr(admin, call)(*args)
        assert str(e.value) == expected + "\nBody: " + body
        assert e.value.body == body
    else:
        assert plain(await getattr(admin, call)(*args)) == expected


@pytest.mark.parametrize("status,body,exc", [
    (204, "", DecodeError),
    (404, '{"error":"no such team"}', ApiError),
], ids=["empty-success", "not-found"])
async def test_delete_team_failures(server, admin, status, body, exc):
    server.reply(status, body)
    with pytest.raises(exc) as e:
        await admin.delete_team(3)
    assert e.value.body == body
    if exc is ApiError:
        assert (e.value.status, str(e.value)) == (404, 'API error (status 404): {"error":"no such team"}')


# ==== The classes ====

async def team_detail(server, admin):
    server.reply(200, '{"data":{"id":1,"name":"Core","users":[' + USER_JSON + '],"pending_invites":[]}}')
    return (await admin.get_team(1)).data


async def test_reads_are_copies_and_writes_convert(server, admin):
    server.reply(200, '{"data":{"id":1,"name":"Core","users":[' + USER_JSON + '],"pending_invites":[]}}')
    envelope = await admin.get_team(1)
    detail = envelope.data
    assert detail is not envelope.data
    users = detail.users
    assert users is not detail.users and users[0] is not detail.users[0]
    users[0].role = "viewer"
    users.append(users[0])
    detail.name = "changed"
    assert plain(detail.users) == [ANN] and envelope.data.name == "Core"

    first = detail.users[0]
    detail.pending_invites = (first, first)
    first.email = "later@example.com"
    assert plain(detail.pending_invites) == [ANN, ANN]
    detail.members_count = None
    first.id = 2**63 - 1
    first.role = None
    first.account_primary_user = False
    assert (detail.members_count, first.id, first.role, first.account_primary_user) == (None, 2**63 - 1, None, False)

    envelope.data = None
    assert envelope.data is None


@pytest.mark.parametrize("target,prop,value,exc,message", [
    ("user", "id", 2**63, OverflowError, None),
    ("user", "id", None, TypeError, "argument 'id': 'NoneType' object cannot be interpreted as an integer"),
    ("user", "id", "1", TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    ("user", "email", None, TypeError, "argument 'email': 'NoneType' object cannot be cast as 'str'"),
    ("user", "account_primary_user", 1, TypeError,
     "argument 'account_primary_user': 'int' object cannot be cast as 'bool'"),
    ("detail", "users", None, TypeError, "argument 'users': 'NoneType' object cannot be cast as 'Sequence'"),
    ("detail", "users", "ab", TypeError,
     "argument 'users': 'str' object cannot be converted to a list: a string is not accepted as a list"),
    ("detail", "pending_invites", [object()], TypeError,
     "argument 'pending_invites': 'object' object cannot be cast as 'TeamUser'"),
    ("envelope", "data", "detail-of-another-class", TypeError,
     "argument 'data': 'TeamSummary' object cannot be cast as 'TeamDetail'"),
], ids=lambda v: None)
async def test_refused_writes_leave_the_instance_unchanged(server, admin, target, prop, value, exc, message):
    server.reply(200, '{"data":{"id":1,"name":"Core","users":[' + USER_JSON + ']}}')
    envelope = await admin.get_team(1)
    objects = {"envelope": envelope, "detail": envelope.data, "user": envelope.data.users[0]}
    if value == "detail-of-another-class":
        server.reply(200, '{"data":[{"id":1,"name":"x"}]}')
        value = (await admin.list_teams()).data[0]
    obj = objects[target]
    before = plain(obj)
    with pytest.raises(exc) as e:
        setattr(obj, prop, value)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    assert plain(obj) == before


async def test_update_data_success_takes_only_booleans(server, admin):
    server.reply(200, '{"data":{"success":false}}')
    data = (await admin.update_team_endpoints(1, [])).data
    data.success = True
    assert data.success is True
    with pytest.raises(TypeError, match=r"^argument 'success': 'int' object cannot be cast as 'bool'$"):
        data.success = 1
    assert data.success is True


async def test_properties_cannot_be_deleted_nor_attributes_added(server, admin):
    detail = await team_detail(server, admin)
    for obj, prop in [(detail, "users"), (detail.users[0], "role")]:
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(obj, prop)
    with pytest.raises(AttributeError):
        detail.extra = 1
    assert detail.users[0].role == "admin"


TEAM_CLASSES = ["TeamUser", "TeamSummary", "TeamDetail", "ListTeamsResponse", "CreateTeamRequest", "CreateTeamData",
                "CreateTeamResponse", "GetTeamResponse", "DeleteTeamData", "DeleteTeamResponse", "TeamEndpoint",
                "ListTeamEndpointsResponse", "UpdateTeamEndpointsRequest", "UpdateTeamEndpointsData",
                "UpdateTeamEndpointsResponse", "InviteTeamMemberRequest", "InviteTeamMemberResponse",
                "RemoveTeamMemberRequest", "TeamMessageData", "RemoveTeamMemberResponse", "ResendTeamInviteResponse"]


def test_team_classes_are_registered_as_one_run_and_cannot_be_made_or_extended():
    names = _core.__all__
    start = names.index("TeamUser")
    assert names[start:start + len(TEAM_CLASSES)] == TEAM_CLASSES
    for name in TEAM_CLASSES:
        cls = getattr(_core, name)
        assert (cls.__module__, cls.__text_signature__) == ("builtins", None)
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


def props(cls):
    return [(k, d.__doc__) for k, d in vars(getattr(_core, cls)).items() if isinstance(d, types.GetSetDescriptorType)]


ERROR_DOC = ("error", "Error message when the request did not succeed.")


@pytest.mark.parametrize("cls,doc,members", [
    ("TeamUser", "A team member or pending invitee.", [
        ("id", "User identifier."), ("full_name", "Display name."), ("email", "Email address."),
        ("role", "Team role (e.g. `admin`, `viewer`, `billing`)."),
        ("status", "Membership status (e.g. `active`, `pending`)."), ("created_at", "When the user was added."),
        ("photo_url", "Profile photo URL."),
        ("account_primary_user", "Whether this user is the primary user on the account.")]),
    ("TeamDetail", "Full team detail including pending invites.", [
        ("id", "Team identifier."), ("name", "Team name."),
        ("default_role", "Default role assigned to newly invited members."),
        ("members_count", "Current member count."), ("users", "Active team members."),
        ("pending_invites", "Invites that have not yet been accepted.")]),
    ("TeamMessageData", "Shared message-shaped data wrapper for team operations.",
     [("message", "Human-readable confirmation message.")]),
    ("UpdateTeamEndpointsData", "Inner data for `update_team_endpoints` responses.",
     [("success", "`true` when the association update succeeded.")]),
    ("InviteTeamMemberResponse", "Response from `invite_team_member`.",
     [("data", "The invited user and their invitation status."), ERROR_DOC]),
    ("ListTeamEndpointsResponse", "Response from `list_team_endpoints`.",
     [("data", "Endpoints accessible to the team."), ERROR_DOC]),
    ("InviteTeamMemberRequest", "Parameters for `invite_team_member`.", [
        ("email", "Email address to invite."), ("full_name", "Full name (required for new users)."),
        ("role", "Team role (`admin`, `viewer`, or `billing`); required for new users.")]),
    ("RemoveTeamMemberRequest", "Parameters for `remove_team_member`.", [
        ("destroy_user", "When true, also delete the user entirely rather than just removing them from the team.")]),
    ("UpdateTeamEndpointsRequest", "Parameters for `update_team_endpoints`.",
     [("endpoint_ids", "Endpoint ids to associate with the team; pass an empty array to remove all.")]),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_class_docstring_and_properties(cls, doc, members):
    assert getattr(_core, cls).__doc__ == doc
    assert props(cls) == members


@pytest.mark.parametrize("name,signature,doc", [
    ("list_teams", "($self)",
     "Returns all teams on the account. Each team includes its id, name,\n"
     "member count, and member details (roles, contact info, account status)."),
    ("update_team_endpoints", "($self, id, endpoint_ids)",
     "Assigns or unassigns endpoints for a team. Pass an array of endpoint ids\n"
     "to set the team's accessible endpoints; pass an empty array to remove\n"
     "all associations."),
    ("invite_team_member", "($self, id, email, full_name=None, role=None)",
     "Invites a user to a team by email. For new users, `full_name` and\n"
     "`role` (`admin`, `viewer`, or `billing`) are also required. Returns the\n"
     "invited user's profile and invitation status."),
    ("remove_team_member", "($self, id, user_id, destroy_user=None)",
     "Removes a user from a team by team id and user id."),
], ids=lambda v: v if isinstance(v, str) and v.isidentifier() else None)
def test_method_signature_and_docstring(name, signature, doc):
    method = getattr(_core.AdminApiClient, name)
    assert (method.__text_signature__, method.__doc__) == (signature, doc)
