// src/python/errors.cc — exception classes and the one mapping from SdkError to Python exceptions.
#include "errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace trv::py {

namespace {

// One row per module exception class: its qualified name for PyErr_NewException, the attribute
// name added to the module, and the Exc of its parent, where kCount stands for Exception.
struct ExcSpec {
  const char* qualname;
  const char* name;
  Exc base;  // Exc::kCount: Exception
};

// Row i describes Exc value i, so the order must match the enum. Each base appears at a lower
// index than the class built on it.
constexpr std::array<ExcSpec, 7> kExcSpecs{{
    {"_core.TrelvaneError", "TrelvaneError", Exc::kCount},
    {"_core.ConfigError", "ConfigError", Exc::Trelvane},
    {"_core.HttpError", "HttpError", Exc::Trelvane},
    {"_core.TimeoutError", "TimeoutError", Exc::Http},
    {"_core.ConnectionError", "ConnectionError", Exc::Http},
    {"_core.ApiError", "ApiError", Exc::Trelvane},
    {"_core.DecodeError", "DecodeError", Exc::Trelvane},
}};

/// The crash exception's message: a fixed prefix, then the crash's text.
constexpr const char* kCrashFormat = "native code crashed: %s";

// Classes indexed by Exc, each null until make_exc_type builds it, then held for the life of the
// process.
PyObject* g_exc[7] = {};
PyObject* g_crash = nullptr;

/// Class `i`, made first (with its base) if need be. A failure of the class factory is a crash: it throws.
PyObject* make_exc_type(int i) {
  // The result is memoised, and the base is built first by recursion. For example, i = 3
  // (TimeoutError) builds 2 (HttpError), which builds 0 (TrelvaneError) on top of PyExc_Exception.
  if (g_exc[i] != nullptr) return g_exc[i];
  const ExcSpec& s = kExcSpecs[static_cast<std::size_t>(i)];
  PyObject* base = s.base == Exc::kCount ? PyExc_Exception : make_exc_type(static_cast<int>(s.base));
  PyObject* t = PyErr_NewException(s.qualname, base, nullptr);
  // The Python error from PyErr_NewException is left pending when this throws.
  if (t == nullptr) throw std::runtime_error("Failed to initialize new exception type.");
  g_exc[i] = t;
  return t;
}

/// The pending error as a normalised instance with its traceback, taken; null when none is set.
PyObject* take_pending() noexcept {
  PyObject *t, *v, *tb;
  // This takes the error and clears it. Normalising turns a lazily set value into a real instance.
  PyErr_Fetch(&t, &v, &tb);
  if (t == nullptr) return nullptr;
  PyErr_NormalizeException(&t, &v, &tb);
  // The traceback is stored on the instance so it travels with it. The type and traceback
  // references are then dropped, and only the instance is returned.
  if (v != nullptr && tb != nullptr) PyException_SetTraceback(v, tb);
  Py_XDECREF(t);
  Py_XDECREF(tb);
  return v;
}

/// Makes `cause` (owned; may be null) the __cause__ of the pending error.
void chain_pending(PyObject* cause) noexcept {
  // With no cause there is nothing to chain. With no pending error, the owned cause is released
  // instead.
  if (cause == nullptr) return;
  PyObject* v = take_pending();
  if (v == nullptr) {
    Py_DECREF(cause);
    return;
  }
  // PyException_SetCause steals the reference to cause, after which the instance is raised again
  // under its own type.
  PyException_SetCause(v, cause);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(v)), v);
  Py_DECREF(v);
}

}  // namespace

// This is null for any class add_to_module has not made yet.
PyObject* exc_type(Exc e) noexcept { return g_exc[static_cast<int>(e)]; }

PyObject* crash_type() noexcept {
  // A failed attempt leaves g_crash null with the error set, so the next call tries again.
  if (g_crash == nullptr) {
    g_crash = PyErr_NewExceptionWithDoc("trelvane_sdk.TaskCrashError", "A fault inside the SDK's native code.",
                                        PyExc_Exception, nullptr);
  }
  return g_crash;
}

Obj PyError::materialize() {
  // A prepared instance is moved out, so a second call builds a fresh one from type and message.
  if (instance) return std::move(instance);
  Obj msg = str(message);
  if (!msg) return {};
  // This calls type(message). A failed conversion or call leaves its error pending.
  return Obj::steal(PyObject_CallOneArg(type, msg.get()));
}

PyObject* PyError::raise() {
  Obj inst = materialize();
  // A failed materialize leaves its own error pending. Either way null is returned.
  if (inst) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(inst.get())), inst.get());
  return nullptr;
}

namespace {

/// Makes an ApiError/DecodeError instance with its attributes; failures to set them are dropped.
Obj make_with_body(PyObject* type, const std::string& message, const std::string* body, const int* status) {
  // Every failure here is cleared, so the caller sees either an instance or an empty Obj with no
  // error pending.
  Obj msg = str(message);
  if (!msg) {
    PyErr_Clear();
    return {};
  }
  Obj inst = Obj::steal(PyObject_CallOneArg(type, msg.get()));
  if (!inst) {
    PyErr_Clear();
    return {};
  }
  if (status != nullptr) {
    Obj v = Obj::steal(PyLong_FromLong(*status));
    if (!v || PyObject_SetAttrString(inst.get(), "status", v.get()) < 0) PyErr_Clear();
  }
  if (body != nullptr) {
    // With "replace", invalid UTF-8 in the body becomes U+FFFD instead of failing the attribute.
    Obj v = Obj::steal(PyUnicode_DecodeUTF8(body->data(), static_cast<Py_ssize_t>(body->size()), "replace"));
    if (!v || PyObject_SetAttrString(inst.get(), "body", v.get()) < 0) PyErr_Clear();
  }
  return inst;
}

}  // namespace

PyError map_sdk_err(SdkError&& e) noexcept {
  PyError out;
  try {
    // display() may throw, for instance on allocation, and this function is noexcept.
    out.message = e.display();
  } catch (...) {
    out.message = "unknown error";
  }
  if (std::holds_alternative<SdkError::InvalidUrl>(e.v) || std::holds_alternative<SdkError::Config>(e.v)) {
    out.type = exc_type(Exc::Config);
  } else if (std::holds_alternative<SdkError::Http>(e.v)) {
    // Kind 0 maps to TimeoutError, kind 1 to ConnectionError, and any other kind to plain
    // HttpError.
    switch (http_kind(e)) {
      case 0: out.type = exc_type(Exc::Timeout); break;
      case 1: out.type = exc_type(Exc::Connection); break;
      default: out.type = exc_type(Exc::Http); break;
    }
  } else if (auto* a = std::get_if<SdkError::Api>(&e.v)) {
    out.type = exc_type(Exc::Api);
    // The status is copied to a local so the lambda can pass its address as the optional pointer.
    int status = a->status;
    LiveGil gil;
    // Without the lock no instance is made. materialize later builds a plain instance of the class
    // without status or body.
    if (!gil.ok()) return out;
    ErrorScope keep;
    out.instance = in_python([&] { return make_with_body(out.type, out.message, &a->body, &status); });
  } else if (auto* d = std::get_if<SdkError::Decode>(&e.v)) {
    out.type = exc_type(Exc::Decode);
    LiveGil gil;
    if (!gil.ok()) return out;
    ErrorScope keep;
    out.instance = in_python([&] { return make_with_body(out.type, out.message, &d->body, nullptr); });
  }
  return out;
}

// This sets no Python error. The ValueError is only built when raised or materialized.
PyError map_parse_err(const JsonError& e) {
  PyError out;
  out.type = PyExc_ValueError;
  out.message = e.message;
  return out;
}

int add_name(PyObject* module, const char* name, PyObject* value) {
  Obj all = Obj::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing __all__ is recovered by creating a new list. Any other lookup failure returns
    // -1 with the error kept.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Obj::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  } else if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    return -1;
  }
  Obj n = Obj::steal(PyUnicode_FromString(name));
  if (!n || PyList_Append(all.get(), n.get()) < 0) throw std::runtime_error("failed to append to __all__");
  return PyObject_SetAttrString(module, name, value);
}

int add_to_module(PyObject* module) {
  // Names are added in kExcSpecs order. The first failure stops the loop, and names added before
  // it stay on the module.
  for (int i = 0; i < 7; ++i) {
    if (add_name(module, kExcSpecs[static_cast<std::size_t>(i)].name, make_exc_type(i)) < 0) return -1;
  }
  return 0;
}

void set_class_init_error(std::string_view name) noexcept {
  if (!PyErr_Occurred()) {
    // PyType_FromSpec of CPython 3.11 and 3.12 fails without an error when it cannot allocate its copy of the
    // type's name.
    PyErr_NoMemory();
  }
  // The failure is taken out before the RuntimeError replaces it, so it can become the __cause__.
  PyObject* cause = take_pending();
  char text[201];  // no allocation here: the error may be a failed one
  // The name is truncated to 200 bytes, and the last byte is kept for the terminator.
  const std::size_t n = std::min(name.size(), sizeof text - 1);
  std::memcpy(text, name.data(), n);
  text[n] = '\0';
  PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", text);
  chain_pending(cause);
}

Obj crash_exception(const char* text) noexcept {
  PyObject* type = crash_type();
  if (type == nullptr) return {};
  // A null or empty crash text is not valid here; an empty one reads as "unknown error".
  Obj msg = Obj::steal(PyUnicode_FromFormat(kCrashFormat, *text != '\0' ? text : "unknown error"));
  return msg ? Obj::steal(PyObject_CallOneArg(type, msg.get())) : Obj{};
}

void set_crash_error() noexcept {
  // This must run first: the PyErr_* calls below replace the pending error, which would otherwise
  // be lost instead of chained.
  PyObject* cause = take_pending();  // a Python error the crash came with
  try {
    // This rethrows the exception being handled, so it is only valid inside a catch block; with
    // none active, std::terminate runs.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& ex) {
    // If the crash type cannot be made, the error from making it is what stays pending.
    if (PyObject* type = crash_type()) PyErr_Format(type, kCrashFormat, ex.what());
  } catch (...) {
    if (PyObject* type = crash_type()) PyErr_Format(type, kCrashFormat, "unknown error");
  }
  chain_pending(cause);
}

void set_path_segment_error(std::string_view param) {
  // For example, param "id" yields: argument 'id': a path segment must not be empty, "." or "..".
  std::string msg = "argument '" + std::string(param) + "': a path segment must not be empty, \".\" or \"..\"";
  PyErr_SetString(PyExc_ValueError, msg.c_str());
}

std::optional<std::string> message_text(PyObject* s) {
  // "surrogatepass" lets lone surrogates be encoded as bytes rather than fail the conversion.
  Obj bytes = Obj::steal(PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass"));
  if (!bytes) return std::nullopt;
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

std::string type_qualname(PyObject* o) {
  PyTypeObject* t = Py_TYPE(o);
  Obj q = Obj::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__qualname__"));
  // If __qualname__ is missing, not a str, or not encodable, the error is cleared and the C-level
  // tp_name is used.
  if (q && PyUnicode_Check(q.get())) {
    if (std::optional<std::string> s = message_text(q.get())) return std::move(*s);
  }
  PyErr_Clear();
  return t->tp_name;
}

}  // namespace trv::py
