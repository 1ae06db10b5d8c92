// src/python/clients.cc — TrelvaneSdk, its four properties and the client classes' operations.
#include "clients.h"

#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "convert.h"
#include "errors.h"
#include "future.h"
#include "record_type.h"

// This is the POSIX process environment, handed whole to load_config_from_env by
// TrelvaneSdk.from_env.
extern char** environ;

namespace trv::py {

namespace {

// A client instance carries its own SdkConfig. That member is a C++ object inside a Python
// allocation, so make_holder builds it and holder_dealloc destroys it.
struct ClientObject {
  PyObject_HEAD
  SdkConfig cfg;
};

struct SdkObject {
  PyObject_HEAD
  SdkConfig cfg;  // shared by the four clients it hands out
};


template <class T>
void holder_dealloc(PyObject* self) {
  // The type is read before the free, because self's memory is gone afterwards.
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<T*>(self)->cfg.~SdkConfig();
  tp->tp_free(self);
  // Instances of heap types made by PyType_FromSpec own a reference to their type, which is
  // released last.
  Py_DECREF(tp);
}

/// New object of `type` holding `cfg`. Null with an error set.
template <class T>
PyObject* make_holder(PyTypeObject* type, SdkConfig cfg) {
  // PyObject_New allocates and sets the header but runs no C++ constructor for cfg.
  auto* o = PyObject_New(T, type);
  if (o == nullptr) return nullptr;
  // Placement new constructs cfg in the raw storage, which balances the explicit destructor call
  // in holder_dealloc.
  new (&o->cfg) SdkConfig(std::move(cfg));
  return reinterpret_cast<PyObject*>(o);
}

// ==== Operations ====

PyObject* call_op(const ClientDesc& c, std::size_t i, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                  PyObject* kwnames) {
  const OpDesc& op = c.ops[i];
  try {
    // The arguments become a record of op.args's layout. A null return means a Python error is
    // already set.
    void* a = args_to_record(c.name, op.name, *op.args, args, nargs, kwnames);
    if (a == nullptr) return nullptr;
    return start_operation(op, reinterpret_cast<ClientObject*>(self)->cfg, a);
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    // Any other C++ exception becomes a Python error instead of unwinding through the interpreter.
    set_crash_error();
    return nullptr;
  }
}

// One instantiation per client and operation index gives each Python method its own C entry point,
// with no per-call lookup of the operation.
template <const ClientDesc& C, std::size_t I>
PyObject* op_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_op(C, I, self, args, nargs, kwnames);
}

template <const ClientDesc& C, std::size_t I>
PyObject* op_noargs(PyObject* self, PyObject*) {
  return call_op(C, I, self, nullptr, 0, nullptr);
}

template <const ClientDesc& C, std::size_t I>
PyMethodDef method_def() {
  const OpDesc& op = C.ops[I];
  const char* doc = doc_text(op.name, op.text_signature, op.doc);
  // An operation with no arguments is registered as METH_NOARGS, so Python rejects any argument
  // before call_op runs.
  if (op.args->members.empty()) {
    return {keep_text(std::string(op.name)), reinterpret_cast<PyCFunction>(op_noargs<C, I>), METH_NOARGS, doc};
  }
  // The cast goes through a plain function pointer because the fast-call signature differs from
  // PyCFunction. METH_FASTCALL | METH_KEYWORDS makes Python call it with that signature.
  return {keep_text(std::string(op.name)), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(op_fast<C, I>)),
          METH_FASTCALL | METH_KEYWORDS, doc};
}

template <const ClientDesc& C, std::size_t n>
PyMethodDef* method_table() {
  // The table has n + 1 value-initialized entries, and the last one stays all-null as the table's
  // end marker.
  auto* defs = new PyMethodDef[n + 1]();  // kept for the process
  // A fold expression fills entries 0 to n-1, each with a compile-time index.
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((defs[I] = method_def<C, I>()), ...); }(
      std::make_index_sequence<n>{});
  return defs;
}

// This maps a runtime descriptor, compared by address, to its compile-time table. Any other
// descriptor gets null.
PyMethodDef* methods_of(const ClientDesc& c) {
  if (&c == &admin::kAdminClient) return method_table<admin::kAdminClient, admin::kAdminOpCount>();
  if (&c == &streams::kStreamsClient) return method_table<streams::kStreamsClient, streams::kStreamsOpCount>();
  if (&c == &webhooks::kWebhooksClient) return method_table<webhooks::kWebhooksClient, webhooks::kWebhooksOpCount>();
  if (&c == &kvstore::kKvStoreClient) return method_table<kvstore::kKvStoreClient, kvstore::kKvStoreOpCount>();
  return nullptr;
}

std::vector<std::pair<const ClientDesc*, PyTypeObject*>>& client_types() {
  // The vector is heap-allocated and never deleted, so it outlives static destruction.
  static auto* v = new std::vector<std::pair<const ClientDesc*, PyTypeObject*>>();
  return *v;
}

// ==== TrelvaneSdk ====

PyTypeObject* g_sdk_type = nullptr;

/// New TrelvaneSdk holding the shared state built from `config`, or null with ConfigError set.
PyObject* sdk_from_config(const SdkFullConfig& config) {
  auto built = make_sdk_config(config);
  // The build error is mapped and raised, which returns null.
  if (!built) return map_sdk_err(std::move(built).error()).raise();
  return make_holder<SdkObject>(g_sdk_type, std::move(*built));
}


PyObject* sdk_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  try {
    static constexpr std::array<MemberDesc, 1> params{
        MemberDesc{"config", "config", &type_desc<SdkFullConfig>, Presence::Required, "", nullptr}};
    PyObject* slot = nullptr;
    FlatArgs flat;
    // The args tuple and kwargs dict are flattened into the fast-call form that bind_args takes.
    if (!flat.fill(args, kwargs)) return nullptr;
    if (!bind_args("TrelvaneSdk", "__new__", params, flat.values.data(), flat.nargs, flat.kwnames.get(), &slot)) {
      return nullptr;
    }
    SdkFullConfig config;
    if (!from_py(type_desc<SdkFullConfig>, slot, &config, "config")) return nullptr;
    return sdk_from_config(config);
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
    return nullptr;
  }
}

PyObject* sdk_from_env(PyObject*, PyObject*) {
  try {
    auto loaded = load_config_from_env(environ);
    if (!loaded) return map_sdk_err(std::move(loaded).error()).raise();
    return sdk_from_config(*loaded);
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
    return nullptr;
  }
}

template <const ClientDesc& C>
PyObject* sdk_client(PyObject* self, void*) {
  // Every property read builds a new client, copy-constructing SdkConfig from the SDK's, so two
  // reads give two distinct objects.
  PyTypeObject* t = client_type(C);
  if (t == nullptr) return nullptr;
  return make_holder<ClientObject>(t, reinterpret_cast<SdkObject*>(self)->cfg);
}

// METH_STATIC lets from_env be called on the class itself, with no instance.
PyMethodDef g_sdk_methods[] = {
    {"from_env", sdk_from_env, METH_NOARGS | METH_STATIC,
     "from_env()\n--\n\nCreates a new SDK instance using configuration from environment variables."},
    {nullptr, nullptr, 0, nullptr},
};

// Each entry has a getter only, so the four properties are read-only.
PyGetSetDef g_sdk_getset[] = {
    {"admin", sdk_client<admin::kAdminClient>, nullptr, nullptr, nullptr},
    {"streams", sdk_client<streams::kStreamsClient>, nullptr, nullptr, nullptr},
    {"webhooks", sdk_client<webhooks::kWebhooksClient>, nullptr, nullptr, nullptr},
    {"kvstore", sdk_client<kvstore::kKvStoreClient>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot g_sdk_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(sdk_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<SdkObject>)},
    {Py_tp_methods, g_sdk_methods},
    {Py_tp_getset, g_sdk_getset},
    {Py_tp_doc, const_cast<char*>("TrelvaneSdk(config)\n--\n\n")},
    {0, nullptr},
};

PyType_Spec g_sdk_spec = {"builtins.TrelvaneSdk", sizeof(SdkObject), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, g_sdk_slots};

}  // namespace

PyTypeObject* client_type(const ClientDesc& c) {
  // The cache is searched linearly by descriptor address, so each client gets one class for the
  // process.
  for (auto& [d, t] : client_types()) {
    if (d == &c) return t;
  }
  // The room is reserved before the type is built. If reserving throws, no type exists yet, and
  // emplace_back cannot throw after PyType_FromSpec succeeds.
  client_types().reserve(client_types().size() + 1);  // a type made is kept
  auto* slots = new PyType_Slot[3]{
      {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc<ClientObject>)},
      {Py_tp_methods, methods_of(c)},
      {0, nullptr},
  };
  // DISALLOW_INSTANTIATION stops Python code from calling the class, so clients only come from
  // TrelvaneSdk's properties.
  auto* spec = new PyType_Spec{keep_text("builtins." + std::string(c.name)), static_cast<int>(sizeof(ClientObject)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                               slots};
  auto* t = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
  if (t == nullptr) return nullptr;
  client_types().emplace_back(&c, t);  // room reserved above
  return t;
}

PyTypeObject* sdk_type() {
  // The class is made lazily. After a failure g_sdk_type stays null and the next call tries again.
  if (g_sdk_type == nullptr) g_sdk_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_sdk_spec));
  return g_sdk_type;
}

}  // namespace trv::py
