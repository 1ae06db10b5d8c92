// src/core/stubs.cc — builds the stub records from the record and operation tables, once, when first asked for.
#include "stubs.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "classes.h"
#include "config.h"

namespace trv::stubs {

namespace {

std::atomic<Node<ClassRecord>*> g_classes{nullptr};
std::atomic<Node<MethodsRecord>*> g_methods{nullptr};
constinit std::mutex g_building;
std::atomic<bool> g_built{false};

/// A list being built: published whole, or freed with its records when building fails.
template <class T>
struct Building {
  Node<T>* head = nullptr;
  Building() = default;
  Building(const Building&) = delete;
  Building& operator=(const Building&) = delete;
  ~Building() {
    while (head != nullptr) {
      Node<T>* next = head->next;
      delete head->record;
      delete head;
      head = next;
    }
  }
  /// Node first: `rec` is freed here if the node cannot be made.
  void push(T* rec) {
    std::unique_ptr<T> owned(rec);
    head = new Node<T>{owned.get(), head};
    owned.release();
  }
  Node<T>* release() noexcept { return std::exchange(head, nullptr); }
};

void add_modules(std::vector<std::string_view>& into, const std::vector<std::string_view>& from) {
  for (auto m : from) {
    bool have = false;
    for (auto x : into) have = have || x == m;
    if (!have) into.push_back(m);
  }
}

TypeText compose(const TypeDesc& t, bool input) {
  switch (t.kind) {
    case Kind::Str:
    case Kind::Word:
    case Kind::JsonText: return {"builtins.str", {"builtins"}};
    case Kind::I32:
    case Kind::I64: return {"builtins.int", {"builtins"}};
    case Kind::Bool: return {"builtins.bool", {"builtins"}};
    case Kind::Record: return {std::string(t.record->name), {}};
    case Kind::Union: return {"typing.Any", {"typing"}};
    case Kind::StrMap: return {"typing.Mapping[builtins.str, builtins.str]", {"typing", "builtins"}};
    case Kind::List: {
      TypeText inner = compose(*t.inner, input);
      TypeText out{(input ? "typing.Sequence[" : "builtins.list[") + inner.text + "]",
                   {input ? std::string_view("typing") : std::string_view("builtins")}};
      add_modules(out.modules, inner.modules);
      return out;
    }
    case Kind::Optional: {
      TypeText inner = compose(*t.inner, input);
      TypeText out{"typing.Optional[" + inner.text + "]", {"typing"}};
      add_modules(out.modules, inner.modules);
      return out;
    }
  }
  return {"typing.Any", {"typing"}};
}

/// A member's type as a stub shows it: its own hand-written text with the modules that text names, or
/// composed from its type.
TypeProducer member_type(const MemberDesc& m, bool input) {
  return TypeProducer{m.type, m.stub_type, input, modules_named(m.stub_type)};
}

std::vector<Member> members_of(const RecordDesc& d) {
  std::vector<Member> out;
  for (const MemberDesc& m : d.members) out.push_back(Member{m.name, member_type(m, false), m.doc});
  return out;
}

std::vector<Param> params_of(std::span<const MemberDesc> params) {
  std::vector<Param> out;
  // A member's own stub text, when it has one, serves its parameter too.
  for (const MemberDesc& m : params) {
    out.push_back(Param{m.name, member_type(m, true), m.presence != Presence::Required});
  }
  return out;
}

/// A view's member that Python reads as an object of a union (or a list of them): listed with the view's
/// method group rather than its class.
bool is_union_member(const MemberDesc& m) {
  const TypeDesc* t = m.type;
  if (t->kind == Kind::Optional) t = t->inner;
  if (t->kind == Kind::List) t = t->inner;
  return t->kind == Kind::Union;
}

TypeProducer fixed(std::string_view text) { return TypeProducer{nullptr, text, false, {}}; }

/// One registration per class: its class record, and its methods record when it has methods.
void register_all(Building<ClassRecord>& classes, Building<MethodsRecord>& methods) {
  for (const ClassEntry& e : module_classes()) {
    switch (e.kind) {
      case ClassEntryKind::Sdk: {
        static const SdkFullConfig* const sdk_id = nullptr;
        // The SDK class and its block are described here: both take this line's position.
        auto* cls = new ClassRecord{{}, "TrelvaneSdk", "", {}, {}, &sdk_id, {}};
        for (auto name : {std::string_view("admin"), std::string_view("streams"), std::string_view("webhooks"),
                          std::string_view("kvstore")}) {
          std::string_view client = name == "admin"     ? "AdminApiClient"
                                    : name == "streams"  ? "StreamsApiClient"
                                    : name == "webhooks" ? "WebhooksApiClient"
                                                         : "KvStoreApiClient";
          cls->readonly_members.push_back(Member{name, fixed(client), ""});
        }
        classes.push(cls);
        auto* m = new MethodsRecord{&sdk_id, {}, {}, cls->where};
        m->methods.push_back(Method{"__new__",
                                    {Param{"config", TypeProducer{&type_desc<SdkFullConfig>, {}, true, {}}, false}},
                                    fixed("TrelvaneSdk"),
                                    "Creates a new SDK instance from an explicit configuration.",
                                    MethodKind::Constructor});
        m->methods.push_back(Method{"from_env", {}, fixed("TrelvaneSdk"),
                                    "Creates a new SDK instance using configuration from environment variables.",
                                    MethodKind::Static});
        methods.push(m);
        break;
      }
      case ClassEntryKind::Client: {
        const ClientDesc* c = e.client;
        classes.push(new ClassRecord{{}, c->name, "", {}, {}, c, c->where});
        auto* m = new MethodsRecord{c, {}, {}, c->where};
        for (const OpDesc& op : c->ops) {
          m->methods.push_back(Method{op.name, params_of(op.args->members),
                                      fixed(op.return_stub == "None"
                                                ? std::string_view("typing.Coroutine[typing.Any, typing.Any, None]")
                                                : std::string_view{}),
                                      op.doc, MethodKind::Instance});
          if (op.return_stub != "None") {
            // Kept for the process; a deque never moves what it holds, so the views stay valid.
            static auto* texts = new std::deque<std::string>();
            texts->push_back("typing.Coroutine[typing.Any, typing.Any, " + std::string(op.return_stub) + "]");
            m->methods.back().ret = fixed(texts->back());
          }
        }
        methods.push(m);
        break;
      }
      case ClassEntryKind::Record: {
        const RecordDesc* d = e.record;
        auto* cls = new ClassRecord{{}, d->name, d->doc, {}, {}, d, d->where};
        if (d->class_kind == ClassKind::Wrapper) {
          // No members of its own: `attributes` and the constructor taking `attrs` live in its methods record.
          classes.push(cls);
          const MemberDesc& held = d->members[0];
          auto* m = new MethodsRecord{d, {}, {}, d->where};
          m->readonly_members.push_back(Member{held.name, TypeProducer{held.type, {}, false, {}}, held.doc});
          m->methods.push_back(Method{"__new__", {Param{"attrs", TypeProducer{held.type, {}, true, {}}, false}},
                                      fixed(d->name), "", MethodKind::Constructor});
          methods.push(m);
          break;
        }
        if (d->class_kind == ClassKind::ReadOnly) {
          std::vector<Member> all = members_of(*d);
          std::vector<Member> objects;
          for (std::size_t i = 0; i < all.size(); ++i) {
            (is_union_member(d->members[i]) ? objects : cls->readonly_members).push_back(std::move(all[i]));
          }
          if (!objects.empty()) {
            auto* m = new MethodsRecord{d, std::move(objects), {}, d->where};
            methods.push(m);
          }
        } else {
          cls->members = members_of(*d);
        }
        classes.push(cls);
        if (d->class_kind == ClassKind::WithCtor) {
          auto* m = new MethodsRecord{d, {}, {}, d->where};
          m->methods.push_back(
              Method{"__new__", params_of(ctor_params(*d)), fixed(d->name), "", MethodKind::Constructor});
          methods.push(m);
        }
        break;
      }
    }
  }
}

}  // namespace

void build_records() {
  if (g_built.load(std::memory_order_acquire)) return;
  const std::lock_guard lock(g_building);
  if (g_built.load(std::memory_order_relaxed)) return;
  Building<ClassRecord> classes;
  Building<MethodsRecord> methods;
  register_all(classes, methods);
  g_classes.store(classes.release(), std::memory_order_release);
  g_methods.store(methods.release(), std::memory_order_release);
  g_built.store(true, std::memory_order_release);
}

std::vector<std::string_view> modules_named(std::string_view text) {
  std::vector<std::string_view> out;
  const auto ident = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (std::size_t i = 0; i < text.size();) {
    if (!ident(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && (ident(text[i]) || text[i] == '.')) ++i;
    // A dotted name's module is all but its last part ("typing" of "typing.Optional").
    const std::string_view name = text.substr(start, i - start);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string_view module = name.substr(0, dot);
    if (std::find(out.begin(), out.end(), module) == out.end()) out.push_back(module);
  }
  return out;
}

TypeText TypeProducer::operator()() const {
  if (type != nullptr && fixed.empty()) return compose(*type, input);
  return {std::string(fixed), fixed_modules};
}

const Node<ClassRecord>* class_records() noexcept {
  try {
    build_records();
  } catch (...) {
  }
  return g_classes.load(std::memory_order_acquire);
}

const Node<MethodsRecord>* methods_records() noexcept {
  try {
    build_records();
  } catch (...) {
  }
  return g_methods.load(std::memory_order_acquire);
}

}  // namespace trv::stubs
