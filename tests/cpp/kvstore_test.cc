// tests/cpp/kvstore_test.cc — the kvstore tables: operations against their signatures, envelopes, stub texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/kvstore/client.h"
#include "core/stubs.h"

namespace trv::kvstore {
namespace {

// Checks every kvstore operation: the record seen after unwrapping any envelope, the return stub
// name and the text signature must all agree with the argument and result descriptors.
TEST(KvStoreTables, OperationsAreConsistent) {
  for (const OpDesc& op : kKvStoreClient.ops) {
    SCOPED_TRACE(op.name);
    // An envelope hands on the record of its one member; that record is what Python sees.
    const RecordDesc* shown = op.result;
    // An envelope must have exactly one required record member with the wire key "data". The
    // checks below then apply to that inner record instead of the envelope.
    if (shown != nullptr && shown->class_kind == ClassKind::Envelope) {
      ASSERT_EQ(shown->members.size(), 1u);
      EXPECT_EQ(shown->members[0].wire, "data");
      EXPECT_EQ(shown->members[0].presence, Presence::Required);
      ASSERT_EQ(shown->members[0].type->kind, Kind::Record);
      shown = shown->members[0].type->record;
    }
    EXPECT_EQ(op.return_stub, shown != nullptr ? shown->name : std::string_view("None"));
    if (shown != nullptr) {
      // Every record that reaches Python as a result must be of the WithCtor kind.
      EXPECT_EQ(shown->class_kind, ClassKind::WithCtor);
    }
    // Builds the expected signature from the argument members in order, adding "=None" to Optional
    // ones. For example, get_sets with optional limit and cursor gives "($self, limit=None,
    // cursor=None)".
    std::string params = "($self";
    for (const MemberDesc& m : op.args->members) {
      params += ", " + std::string(m.name) + (m.presence == Presence::Optional ? "=None" : "");
    }
    EXPECT_EQ(op.text_signature, params + ")");
  }
}

// Walks the registered methods records and returns the first whose type_id is the same pointer as
// `id`, or null if none matches.
const stubs::MethodsRecord* methods_for(const void* id) {
  for (auto* n = stubs::methods_records(); n != nullptr; n = n->next) {
    if (n->record->type_id == id) return n->record;
  }
  return nullptr;
}

// One map holds every operation's return text and parameter texts, so a single comparison also
// catches operations or parameters that are missing or extra. Each return is wrapped as
// Coroutine[Any, Any, X], and each optional parameter is Optional[...] with "=None".
TEST(KvStoreStubs, OperationParameterAndReturnTexts) {
  const stubs::MethodsRecord* m = methods_for(&kKvStoreClient);
  ASSERT_NE(m, nullptr);
  std::map<std::string, std::string> texts;  // "op" -> return text, "op.param" -> type text and "=None"
  for (const stubs::Method& x : m->methods) {
    // Later names overwrite earlier ones, so a duplicate operation name would keep only its last
    // texts.
    texts[std::string(x.name)] = x.ret().text;
    for (const stubs::Param& p : x.params) {
      texts[std::string(x.name) + "." + std::string(p.name)] = p.type().text + (p.has_default ? "=None" : "");
    }
  }
  const std::map<std::string, std::string> expected{
      {"create_set", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"create_set.key", "builtins.str"},
      {"create_set.value", "builtins.str"},
      {"get_sets", "typing.Coroutine[typing.Any, typing.Any, GetSetsResponse]"},
      {"get_sets.limit", "typing.Optional[builtins.int]=None"},
      {"get_sets.cursor", "typing.Optional[builtins.str]=None"},
      {"get_set", "typing.Coroutine[typing.Any, typing.Any, GetSetResponse]"},
      {"get_set.key", "builtins.str"},
      {"bulk_sets", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"bulk_sets.add_sets", "typing.Optional[typing.Mapping[builtins.str, builtins.str]]=None"},
      {"bulk_sets.delete_sets", "typing.Optional[typing.Sequence[builtins.str]]=None"},
      {"delete_set", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"delete_set.key", "builtins.str"},
      {"create_list", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"create_list.key", "builtins.str"},
      {"create_list.items", "typing.Sequence[builtins.str]"},
      {"get_lists", "typing.Coroutine[typing.Any, typing.Any, GetListsResponse]"},
      {"get_lists.limit", "typing.Optional[builtins.int]=None"},
      {"get_lists.cursor", "typing.Optional[builtins.str]=None"},
      {"get_list", "typing.Coroutine[typing.Any, typing.Any, GetListResponse]"},
      {"get_list.key", "builtins.str"},
      {"get_list.limit", "typing.Optional[builtins.int]=None"},
      {"get_list.cursor", "typing.Optional[builtins.str]=None"},
      {"update_list", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"update_list.key", "builtins.str"},
      {"update_list.add_items", "typing.Optional[typing.Sequence[builtins.str]]=None"},
      {"update_list.remove_items", "typing.Optional[typing.Sequence[builtins.str]]=None"},
      {"add_list_item", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"add_list_item.key", "builtins.str"},
      {"add_list_item.item", "builtins.str"},
      {"list_contains_item", "typing.Coroutine[typing.Any, typing.Any, ListContainsItemResponse]"},
      {"list_contains_item.key", "builtins.str"},
      {"list_contains_item.item", "builtins.str"},
      {"delete_list_item", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"delete_list_item.key", "builtins.str"},
      {"delete_list_item.item", "builtins.str"},
      {"delete_list", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"delete_list.key", "builtins.str"},
  };
  EXPECT_EQ(texts, expected);
}

// For each record, checks its class stub and its one constructor. Output member types use
// builtins.list, while constructor parameters accept typing.Sequence, as the GetSetsResponse row
// shows.
TEST(KvStoreStubs, ClassMemberAndConstructorTexts) {
  const struct {
    const RecordDesc* desc;
    const char* member;  // "name: output text"
    const char* param;   // "name: input text"
  } rows[] = {
      {&kKvSetEntry, "value: builtins.str", "value: builtins.str"},
      {&kGetSetsResponse, "data: builtins.list[KvSetEntry]", "data: typing.Sequence[KvSetEntry]"},
      {&kGetListsResponse, "data: GetListsData", "data: GetListsData"},
      {&kGetListData, "items: builtins.list[builtins.str]", "items: typing.Sequence[builtins.str]"},
      {&kListContainsItemResponse, "exists: builtins.bool", "exists: builtins.bool"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.desc->name);
    const stubs::ClassRecord* cls = nullptr;
    // This lookup keeps the last match in the list, whereas methods_for returns the first.
    for (auto* n = stubs::class_records(); n != nullptr; n = n->next) {
      if (n->record->type_id == row.desc) cls = n->record;
    }
    ASSERT_NE(cls, nullptr);
    const stubs::MethodsRecord* m = methods_for(row.desc);
    ASSERT_NE(m, nullptr);
    // The record's only method is its constructor, and its return text is the record's own name.
    ASSERT_EQ(m->methods.size(), 1u);
    EXPECT_EQ(m->methods[0].ret().text, row.desc->name);
    std::map<std::string, std::string> members, params;
    for (const stubs::Member& x : cls->members) members[std::string(x.name)] = x.type().text;
    for (const stubs::Param& p : m->methods[0].params) {
      EXPECT_FALSE(p.has_default);
      params[std::string(p.name)] = p.type().text;
    }
    const std::string member(row.member), param(row.param);
    // The row text is split at its first ':' to get the name. A name missing from the maps reads
    // as an empty string, so the comparison fails instead of crashing.
    const std::string mname = member.substr(0, member.find(':')), pname = param.substr(0, param.find(':'));
    EXPECT_EQ(mname + ": " + members[mname], member);
    EXPECT_EQ(pname + ": " + params[pname], param);
  }
}

}  // namespace
}  // namespace trv::kvstore
