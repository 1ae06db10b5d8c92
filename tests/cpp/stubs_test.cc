// Type-stub metadata: one class record per class, constructors and operations described from the tables.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "classes.h"
#include "config.h"
#include "stubs.h"

#ifndef TRV_SOURCE_DIR
// Fallback source root when the build defines none: source_line then opens files relative to the
// current working directory.
#define TRV_SOURCE_DIR "."
#endif

namespace trv::stubs {
namespace {

// Walks the class_records linked list into a name-keyed map. A repeated name fails the
// expectation, and emplace keeps the record seen first.
std::map<std::string, const ClassRecord*> classes_by_name() {
  std::map<std::string, const ClassRecord*> out;
  for (auto* n = class_records(); n != nullptr; n = n->next) {
    EXPECT_TRUE(out.emplace(std::string(n->record->name), n->record).second) << n->record->name;
  }
  return out;
}

// Scans every methods block for the one whose type_id equals id and returns nullptr when none
// matches. A second match fails the expectation, and the later block replaces the earlier one in
// the result.
const MethodsRecord* methods_for(const void* id) {
  const MethodsRecord* found = nullptr;
  for (auto* n = methods_records(); n != nullptr; n = n->next) {
    if (n->record->type_id == id) {
      EXPECT_EQ(found, nullptr);
      found = n->record;
    }
  }
  return found;
}

// Both the record count and each registered name must match, so a class with no record, or a
// record with no registered class, fails. No class record carries a module or any of the eq, ord,
// hash, str or subclass flags.
TEST(Stubs, OneClassRecordPerRegisteredClass) {
  auto by_name = classes_by_name();
  EXPECT_EQ(by_name.size(), module_classes().size());
  for (const ClassEntry& e : module_classes()) {
    auto it = by_name.find(std::string(e.name()));
    ASSERT_NE(it, by_name.end()) << e.name();
    const ClassRecord& c = *it->second;
    EXPECT_TRUE(c.module.empty());
    EXPECT_FALSE(c.eq || c.ord || c.hash || c.str || c.subclass);
    if (e.kind == ClassEntryKind::Record) {
      // Every member once, in member order: with the class, then (a view's union objects) with its methods.
      std::vector<const Member*> listed;
      // Class members come first, then its read-only members, then any read-only members of its
      // methods block. Together they must spell the record's member list exactly, in count, order,
      // name and doc.
      for (const auto* group : {&c.members, &c.readonly_members}) {
        for (const Member& x : *group) listed.push_back(&x);
      }
      if (const MethodsRecord* m = methods_for(e.record)) {
        for (const Member& x : m->readonly_members) listed.push_back(&x);
      }
      // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
      ASSERT_EQ(listed.size(), e.record->members.size());
      for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]->name, e.record->members[i].name);
        EXPECT_EQ(listed[i]->doc, e.record->members[i].doc);
      }
    }
  }
}

// Builds a parameter list such as "(name, http=None)". A size greater than 1 means something
// already follows "(", so a separator is needed. Defaulted parameters are spelled "=None" whatever
// their default is.
std::string signature_of(const Method& ctor) {
  std::string sig = "(";
  for (const Param& p : ctor.params) {
    if (sig.size() > 1) sig += ", ";
    sig += std::string(p.name) + (p.has_default ? "=None" : "");
  }
  return sig + ")";
}

// Every record class of kind WithCtor must have a methods block holding exactly one method, whose
// parameters spell the record's text signature.
TEST(Stubs, EveryConstructorFollowsItsTextSignature) {
  for (const ClassEntry& e : module_classes()) {
    if (e.kind != ClassEntryKind::Record || e.record->class_kind != ClassKind::WithCtor) continue;
    SCOPED_TRACE(e.name());
    const MethodsRecord* m = methods_for(e.record);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->methods.size(), 1u);
    EXPECT_EQ(signature_of(m->methods[0]), e.record->text_signature);
  }
}

// Checks the constructor of kSdkFullConfig in detail, then repeats the all-classes signature check
// with the same string building as signature_of.
TEST(Stubs, ConstructorsMatchTextSignatures) {
  const MethodsRecord* m = methods_for(&kSdkFullConfig);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->methods.size(), 1u);
  const Method& ctor = m->methods[0];
  EXPECT_EQ(ctor.name, "__new__");
  EXPECT_EQ(ctor.kind, MethodKind::Constructor);
  EXPECT_EQ(ctor.ret().text, "SdkFullConfig");
  std::string sig = "(";
  for (const Param& p : ctor.params) {
    if (sig.size() > 1) sig += ", ";
    sig += std::string(p.name) + (p.has_default ? "=None" : "");
  }
  sig += ")";
  EXPECT_EQ(sig, kSdkFullConfig.text_signature);
  // Safe to index here only because the signature comparison above already passed with at least
  // two parameters.
  EXPECT_EQ(ctor.params[1].type().text, "typing.Optional[HttpConfig]");
  EXPECT_EQ(ctor.params[0].type().text, "builtins.str");
  // Every registered record class with a constructor: its parameters spell its text signature.
  for (const ClassEntry& e : module_classes()) {
    if (e.kind != ClassEntryKind::Record || e.record->class_kind != ClassKind::WithCtor) continue;
    SCOPED_TRACE(e.name());
    const MethodsRecord* rm = methods_for(e.record);
    ASSERT_NE(rm, nullptr);
    std::string text = "(";
    // at(0) throws when a block has no methods, and gtest reports the throw as a failure of this
    // test.
    for (const Param& p : rm->methods.at(0).params) {
      if (text.size() > 1) text += ", ";
      text += std::string(p.name) + (p.has_default ? "=None" : "");
    }
    EXPECT_EQ(text + ")", e.record->text_signature);
  }
}

// A wrapper class keeps no members of its own. Its methods block has exactly one read-only
// "attributes" member and a constructor __new__(attrs), both typed as the record held in the
// wrapper's first member.
TEST(Stubs, WrapperClassesDescribeAttributesAndAttrs) {
  std::size_t wrappers = 0;
  for (const ClassEntry& e : module_classes()) {
    if (e.kind != ClassEntryKind::Record || e.record->class_kind != ClassKind::Wrapper) continue;
    ++wrappers;
    SCOPED_TRACE(e.name());
    // The held record's name, taken from the first member's type, is what both the attribute and
    // the attrs parameter must be spelled as.
    const std::string held(e.record->members[0].type->record->name);
    // Rebuilds the name map on each wrapper, which also reruns its duplicate check.
    EXPECT_TRUE(classes_by_name().at(std::string(e.name()))->members.empty());
    const MethodsRecord* m = methods_for(e.record);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->readonly_members.size(), 1u);
    EXPECT_EQ(m->readonly_members[0].name, "attributes");
    EXPECT_EQ(m->readonly_members[0].type().text, held);
    EXPECT_TRUE(m->readonly_members[0].doc.empty());
    ASSERT_EQ(m->methods.size(), 1u);
    const Method& ctor = m->methods[0];
    EXPECT_EQ(ctor.name, "__new__");
    EXPECT_EQ(ctor.kind, MethodKind::Constructor);
    EXPECT_TRUE(ctor.doc.empty());
    EXPECT_EQ(ctor.ret().text, e.name());
    ASSERT_EQ(ctor.params.size(), 1u);
    EXPECT_EQ(ctor.params[0].name, "attrs");
    EXPECT_FALSE(ctor.params[0].has_default);
    EXPECT_EQ(ctor.params[0].type().text, held);
  }
  // A floor on the count, so the test cannot pass by finding no wrapper at all.
  EXPECT_GE(wrappers, 10u);
}

// One expected spelling of a type. input picks how it is spelled as a parameter or as a return or
// member, for example Sequence for a parameter against list for a return.
struct TypeCase {
  const TypeDesc* type;
  bool input;
  const char* text;
};

TEST(Stubs, TypeTexts) {
  const TypeCase cases[] = {
      {&type_desc<std::optional<std::vector<std::string>>>, true, "typing.Optional[typing.Sequence[builtins.str]]"},
      {&type_desc<std::optional<std::vector<std::string>>>, false, "typing.Optional[builtins.list[builtins.str]]"},
      {&type_desc<std::int32_t>, true, "builtins.int"},
      {&type_desc<bool>, false, "builtins.bool"},
      {&type_desc<std::optional<HttpConfig>>, false, "typing.Optional[HttpConfig]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the type descriptor and the input flag are set; the two other fields stay empty.
    TypeProducer p{c.type, {}, c.input, {}};
    EXPECT_EQ(p().text, c.text);
  }
  TypeProducer opt_list{&type_desc<std::optional<std::vector<std::string>>>, {}, true, {}};
  TypeText text = opt_list();
  // Compared as a set, so order and duplicates in the module list don't matter, only which modules
  // appear.
  std::set<std::string_view> mods(text.modules.begin(), text.modules.end());
  EXPECT_EQ(mods, (std::set<std::string_view>{"typing", "builtins"}));
}

// Every admin operation is listed as a non-async instance method, yet its return text is a
// Coroutine.
TEST(Stubs, OperationReturnTexts) {
  const MethodsRecord* m = methods_for(&admin::kAdminClient);
  ASSERT_NE(m, nullptr);
  // One method per entry in the client's operation table.
  ASSERT_EQ(m->methods.size(), admin::kAdminClient.ops.size());
  std::map<std::string, std::string> ret;
  for (const Method& x : m->methods) {
    EXPECT_EQ(x.kind, MethodKind::Instance);
    EXPECT_FALSE(x.is_async);
    ret[std::string(x.name)] = x.ret().text;
  }
  EXPECT_EQ(ret["list_chains"], "typing.Coroutine[typing.Any, typing.Any, ListChainsResponse]");
  // If delete_tag were absent, operator[] would insert an empty string, size() - 5 would wrap, and
  // substr would throw. gtest then reports that throw as a failure.
  EXPECT_EQ(ret["delete_tag"].substr(ret["delete_tag"].size() - 5), "None]");
}

// Stream exposes 30 read-only members on the class itself. Its methods block adds two more
// read-only members whose types are unions of destination classes, and has no methods.
// ListStreamsResponse has no methods block.
TEST(Stubs, StreamViewsAndOperations) {
  const auto by_name = classes_by_name();
  const ClassRecord& stream = *by_name.at("Stream");
  ASSERT_EQ(stream.readonly_members.size(), 30u);
  EXPECT_TRUE(stream.members.empty());
  EXPECT_EQ(stream.readonly_members[29].type().text, "typing.Optional[AddressBookConfig]");
  const MethodsRecord* objects = methods_for(&streams::kStream);
  ASSERT_NE(objects, nullptr);
  ASSERT_EQ(objects->readonly_members.size(), 2u);
  EXPECT_TRUE(objects->methods.empty());
  EXPECT_EQ(objects->readonly_members[1].name, "extra_destinations");
  EXPECT_EQ(objects->readonly_members[1].type().text,
            "typing.Optional[typing.List[typing.Union[StreamWebhookDestination, StreamS3Destination, "
            "StreamAzureDestination, StreamPostgresDestination, StreamMysqlDestination, StreamMongoDestination, "
            "StreamClickhouseDestination, StreamSnowflakeDestination, StreamKafkaDestination, "
            "StreamRedisDestination]]]");
  const ClassRecord& page = *by_name.at("ListStreamsResponse");
  ASSERT_EQ(page.readonly_members.size(), 2u);
  EXPECT_EQ(page.readonly_members[0].type().text, "builtins.list[Stream]");
  EXPECT_EQ(methods_for(&streams::kListStreamsResponse), nullptr);

  const MethodsRecord* client = methods_for(&streams::kStreamsClient);
  ASSERT_NE(client, nullptr);
  std::map<std::string, const Method*> ops;
  // A later method with the same name would replace an earlier one in this map.
  for (const Method& x : client->methods) ops[std::string(x.name)] = &x;
  struct ParamCase {
    const char* op;
    const char* param;
    const char* text;
  };
  const ParamCase cases[] = {
      {"create_stream", "dataset", "builtins.str"},
      {"create_stream", "destination_attributes", "typing.Any"},
      {"create_stream", "charge_min_cap", "typing.Optional[builtins.int]"},
      {"create_stream", "elastic_batch_enabled", "typing.Optional[builtins.bool]"},
      {"create_stream", "status", "typing.Optional[builtins.str]"},
      {"create_stream", "extra_destinations", "typing.Optional[typing.Any]"},
      {"update_stream", "destination_attributes", "typing.Optional[typing.Any]"},
      {"update_stream", "extra_destinations", "typing.Optional[typing.Any]"},
      {"list_streams", "offset", "typing.Optional[builtins.int]"},
      {"test_filter", "filter_language", "typing.Optional[builtins.str]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.param);
    const Param* found = nullptr;
    // Keeps the last parameter with the wanted name, or nullptr when there is none.
    for (const Param& p : ops.at(c.op)->params) found = p.name == c.param ? &p : found;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->type().text, c.text);
  }
  EXPECT_EQ(ops.at("update_stream")->ret().text, "typing.Coroutine[typing.Any, typing.Any, Stream]");
  EXPECT_EQ(ops.at("pause_stream")->ret().text, "typing.Coroutine[typing.Any, typing.Any, None]");
}

/// "name(param: type, ...) -> return" of one admin operation's stub.
std::string method_line(const MethodsRecord& m, std::string_view name) {
  for (const Method& x : m.methods) {
    if (x.name != name) continue;
    std::string s = std::string(name) + "(";
    for (const Param& p : x.params) {
      if (s.back() != '(') s += ", ";
      s += std::string(p.name) + ": " + p.type().text + (p.has_default ? " = None" : "");
    }
    return s + ") -> " + x.ret().text;
  }
  return "missing " + std::string(name);
}

TEST(Stubs, OperationParameterTexts) {
  const MethodsRecord* m = methods_for(&admin::kAdminClient);
  ASSERT_NE(m, nullptr);
  const char* const lines[] = {
      "bulk_update_endpoint_status(ids: typing.Sequence[builtins.str], status: builtins.str) -> "
      "typing.Coroutine[typing.Any, typing.Any, BulkUpdateEndpointStatusResponse]",
      "bulk_remove_tag(ids: typing.Sequence[builtins.str], tag_id: builtins.int) -> "
      "typing.Coroutine[typing.Any, typing.Any, BulkRemoveTagResponse]",
      "rename_tag(id: builtins.int, label: builtins.str) -> "
      "typing.Coroutine[typing.Any, typing.Any, RenameTagResponse]",
      "list_invoices() -> typing.Coroutine[typing.Any, typing.Any, ListInvoicesResponse]",
  };
  for (std::string_view line : lines) {
    // The method name is everything before the first "(" of the expected line.
    EXPECT_EQ(method_line(*m, line.substr(0, line.find('('))), line);
  }
}

// Checks members of the class record only, by index. ASSERT_LT keeps an index past the end from
// being read.
TEST(Stubs, RecordMemberAnnotations) {
  auto by_name = classes_by_name();
  const struct {
    const char* cls;
    std::size_t member;
    const char* text;
  } rows[] = {
      {"ListTagsData", 0, "builtins.list[AccountTag]"},
      {"RenameTagResponse", 0, "typing.Optional[AccountTag]"},
      {"BulkAddTagData", 3, "builtins.list[BulkOperationResult]"},
      {"BulkAddTagData", 4, "BulkTag"},
      {"BulkAddTagRequest", 0, "builtins.list[builtins.str]"},
      {"Invoice", 9, "builtins.int"},
      {"Payment", 5, "typing.Optional[builtins.str]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cls);
    ASSERT_TRUE(by_name.count(row.cls));
    const ClassRecord& c = *by_name[row.cls];
    ASSERT_LT(row.member, c.members.size());
    EXPECT_EQ(c.members[row.member].type().text, row.text);
  }
}

TEST(Stubs, WebhooksParameterTexts) {
  const MethodsRecord* m = methods_for(&webhooks::kWebhooksClient);
  ASSERT_NE(m, nullptr);
  std::map<std::string, std::string> text;  // "method.param" or "method->" (return) to its type text
  for (const Method& x : m->methods) {
    for (const Param& p : x.params) {
      // Keys are "method.param" for parameters and "method->" for returns. Defaulted parameters
      // get "=None" appended, so the rows below check defaults as well.
      text[std::string(x.name) + "." + std::string(p.name)] = p.type().text + (p.has_default ? "=None" : "");
    }
    text[std::string(x.name) + "->"] = x.ret().text;
  }
  const std::string one_of =
      "typing.Union[EvmWalletFilterArgs, EvmContractEventsArgs, EvmAbiFilterArgs, SolanaWalletFilterArgs, "
      "BitcoinWalletFilterArgs, XrplWalletFilterArgs, HyperliquidWalletEventsFilterArgs, "
      "StellarWalletTransactionsFilterArgs]";
  const std::pair<std::string, std::string> rows[] = {
      {"list_webhooks.limit", "typing.Optional[builtins.int]=None"},
      {"list_webhooks->", "typing.Coroutine[typing.Any, typing.Any, ListWebhooksResponse]"},
      {"delete_all_webhooks->", "typing.Coroutine[typing.Any, typing.Any, None]"},
      {"update_webhook.destination_attributes", "typing.Optional[WebhookDestinationAttributes]=None"},
      {"activate_webhook.start_from", "builtins.str"},
      {"get_enabled_count->", "typing.Coroutine[typing.Any, typing.Any, WebhookEnabledCountResponse]"},
      {"create_webhook_from_template.destination_attributes", "WebhookDestinationAttributes"},
      {"create_webhook_from_template.template_args", one_of},
      {"create_webhook_from_template.notification_email", "typing.Optional[builtins.str]=None"},
      {"update_webhook_template.template_args", one_of},
      {"update_webhook_template->", "typing.Coroutine[typing.Any, typing.Any, Webhook]"},
  };
  for (const auto& [key, want] : rows) {
    SCOPED_TRACE(key);
    // A missing key inserts an empty string, so it shows up as a mismatch rather than a crash.
    EXPECT_EQ(text[key], want);
  }
}

/// Line `n` (from 1) of the source file `rel` (relative to the source root); empty when there is none.
std::string source_line(const std::string& rel, unsigned n) {
  // Reads n lines and keeps the last one read. If n is 0, the loop reads nothing and the empty
  // line is returned. If the file is missing or shorter than n lines, the stream fails and an
  // empty string comes back.
  std::ifstream in(std::string(TRV_SOURCE_DIR) + "/" + rel);
  std::string line;
  for (unsigned i = 0; i < n && std::getline(in, line); ++i) {
  }
  return in ? line : std::string();
}

/// The modules named in `text` as a stub reads it: "m" of every "m.Name".
std::set<std::string> named_modules(const std::string& text) {
  std::set<std::string> out;
  // Captures an identifier that starts at a word boundary and is directly followed by "." and a
  // letter or underscore. For "typing.Optional[builtins.str]" that yields typing and builtins,
  // while a bare name such as "Stream" yields nothing.
  static const std::regex dotted(R"(\b([A-Za-z_][A-Za-z0-9_]*)\.[A-Za-z_])");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), dotted); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1]);
  }
  return out;
}

// Drops order and duplicates, so it can be compared with named_modules.
std::set<std::string> modules_of(const TypeText& t) { return {t.modules.begin(), t.modules.end()}; }

TEST(Stubs, EveryTypeTextCarriesTheModulesItNames) {
  std::size_t texts = 0, hand_written = 0;
  // Counts every text checked and every producer with a non-empty fixed text. It requires the
  // producer's module list to name exactly the modules that its text references.
  const auto check = [&](const TypeProducer& p, const std::string& where) {
    SCOPED_TRACE(where);
    const TypeText t = p();
    ++texts;
    // The bool adds 0 or 1.
    hand_written += !p.fixed.empty();
    EXPECT_EQ(modules_of(t), named_modules(t.text)) << t.text;
  };
  for (auto* n = class_records(); n != nullptr; n = n->next) {
    const ClassRecord& c = *n->record;
    for (const auto* group : {&c.members, &c.readonly_members}) {
      for (const Member& m : *group) check(m.type, std::string(c.name) + "." + std::string(m.name));
    }
  }
  std::size_t operations = 0;
  for (auto* n = methods_records(); n != nullptr; n = n->next) {
    const MethodsRecord& r = *n->record;
    for (const Member& m : r.readonly_members) check(m.type, "member " + std::string(m.name));
    for (const Method& x : r.methods) {
      for (const Param& p : x.params) check(p.type, std::string(x.name) + "(" + std::string(p.name) + ")");
      const TypeText ret = x.ret();
      // Coroutine return texts are skipped by the module check. Each one counts as an operation
      // and must carry an empty module list instead.
      if (ret.text.starts_with("typing.Coroutine[")) {
        // An operation's declared return text carries no module set of its own.
        ++operations;
        EXPECT_TRUE(ret.modules.empty()) << x.name;
      } else {
        check(x.ret, std::string(x.name) + " ->");
      }
    }
  }
  // Exact count of Coroutine-returning operations across all blocks; adding or removing an
  // operation changes it.
  EXPECT_EQ(operations, 93u);
  EXPECT_GT(texts, 1000u);
  EXPECT_GE(hand_written, 6u);
}

/// The type text of member `name` in the methods block of `id`, or of parameter `param` of its method `name`.
TypeText block_text(const void* id, std::string_view name, std::string_view param = {}) {
  const MethodsRecord* m = methods_for(id);
  // With no methods block, the result is an empty TypeText and no failure is added here; the
  // caller's own checks then fail.
  if (m == nullptr) return {};
  for (const Member& x : m->readonly_members) {
    // Read-only members match only when no parameter name is given, so a method and a member with
    // the same name cannot be confused.
    if (param.empty() && x.name == name) return x.type();
  }
  for (const Method& x : m->methods) {
    for (const Param& p : x.params) {
      if (x.name == name && p.name == param) return p.type();
    }
  }
  // Reached only when the block exists but holds neither the member nor the parameter.
  ADD_FAILURE() << "nothing named " << name << " " << param;
  return {};
}

// Each text in the list starts with "typing." and reports only typing as a module, even though the
// union names classes without a module prefix.
TEST(Stubs, HandWrittenTextsNameTheirModules) {
  const struct {
    const void* id;
    const char* name;
    const char* param;
  } rows[] = {
      {&streams::kStream, "destination_attributes", ""},
      {&streams::kStream, "extra_destinations", ""},
      {&streams::kStreamsClient, "create_stream", "extra_destinations"},
      {&streams::kStreamsClient, "update_stream", "extra_destinations"},
      {&webhooks::kWebhooksClient, "create_webhook_from_template", "template_args"},
      {&webhooks::kWebhooksClient, "update_webhook_template", "template_args"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.param);
    const TypeText t = block_text(row.id, row.name, row.param);
    EXPECT_TRUE(t.text.starts_with("typing.")) << t.text;
    EXPECT_EQ(modules_of(t), std::set<std::string>{"typing"});
  }
}

TEST(Stubs, ModulesNamedByAText) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> modules;
  } rows[] = {
      {"Stream", {}},
      {"builtins.str", {"builtins"}},
      {"typing.Optional[typing.List[typing.Union[A, B]]]", {"typing"}},
      {"typing.Mapping[builtins.str, collections.abc.Sequence[builtins.int]]",
       {"typing", "builtins", "collections.abc"}},
      {"typing.Coroutine[typing.Any, typing.Any, None]", {"typing"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // modules_named returns modules in order of first appearance, without repeats, and keeps
    // dotted paths whole. For example, the Mapping row gives typing, builtins, then
    // collections.abc, with builtins listed only once.
    EXPECT_EQ(modules_named(row.text), row.modules);
  }
}

// Copies the file name into a string so that positions compare by file content rather than by
// pointer.
std::tuple<std::string, unsigned, unsigned> key_of(const SourcePos& p) { return {p.file, p.line, p.column}; }

TEST(Stubs, EachClassAndBlockIsPlacedAtItsDescription) {
  std::set<std::tuple<std::string, unsigned, unsigned>> seen;
  std::map<std::string, std::map<std::pair<unsigned, unsigned>, std::string>> by_file;  // file: position -> class
  for (auto* n = class_records(); n != nullptr; n = n->next) {
    const ClassRecord& c = *n->record;
    const std::string name(c.name);
    SCOPED_TRACE(name);
    ASSERT_NE(c.where.file, nullptr);
    const std::string file = c.where.file;
    // rfind at 0 checks that the path starts with "src/core/".
    EXPECT_EQ(file.rfind("src/core/", 0), 0u) << file;
    // No two classes may share a file, line and column.
    EXPECT_TRUE(seen.insert(key_of(c.where)).second) << file << ":" << c.where.line;
    by_file[file][{c.where.line, c.where.column}] = name;
    // The line names the class (its description or its client's table), and the column lies on it.
    const std::string line = source_line(file, c.where.line);
    // The recorded line must contain the class name, which ties the position to the class's
    // description or to its client's table.
    EXPECT_NE(line.find(name), std::string::npos) << file << ":" << c.where.line << ": " << line;
    EXPECT_GE(c.where.column, 1u);
    // Columns count from 1 and may point one past the last character of the line.
    EXPECT_LE(c.where.column, line.size() + 1);
    // The class's methods block, when it has one, is placed with it.
    if (const MethodsRecord* m = methods_for(c.type_id)) {
      // A class's methods block must share the class's exact position.
      EXPECT_EQ(key_of(m->where), key_of(c.where));
    }
  }
  EXPECT_EQ(seen.size(), module_classes().size());
  std::size_t blocks = 0;
  std::set<std::tuple<std::string, unsigned, unsigned>> block_seen;
  // blocks counts every methods block, while block_seen holds one entry per distinct position.
  // Equal sizes mean no two blocks share a position.
  for (auto* n = methods_records(); n != nullptr; n = n->next, ++blocks) block_seen.insert(key_of(n->record->where));
  EXPECT_EQ(block_seen.size(), blocks);
  // Within a file, positions follow the order of the definitions.
  const struct {
    const char* file;
    std::vector<const char*> classes;  // in the order they are defined
  } rows[] = {
      {"src/core/config.cc",
       {"HttpConfig", "AdminConfig", "StreamsConfig", "WebhooksConfig", "KvStoreConfig", "SdkFullConfig"}},
      {"src/core/admin/client.cc", {"TeamUser", "TeamSummary", "TeamDetail", "ListTeamsResponse", "GetTeamResponse"}},
      {"src/core/admin/client.cc", {"TeamUser", "AdminApiClient"}},
      {"src/core/kvstore/client.cc", {"KvSetEntry", "GetSetsResponse", "GetSetResponse"}},
      {"src/core/stubs.cc", {"TrelvaneSdk"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ASSERT_TRUE(by_file.count(row.file));
    std::vector<std::string> in_order;
    // std::map iterates positions in ascending (line, column) order, so the names come out in
    // source order. Only the names listed in the row are kept, so client.cc can appear in two rows
    // that check different subsets.
    for (const auto& [pos, name] : by_file.at(row.file)) {
      for (const char* want : row.classes) {
        if (name == want) in_order.push_back(name);
      }
    }
    // The filtered names must appear in the row's listed order. If two listed classes are swapped
    // in the source, their positions reverse and the vectors differ.
    EXPECT_EQ(in_order, std::vector<std::string>(row.classes.begin(), row.classes.end()));
  }
}

}  // namespace
}  // namespace trv::stubs
