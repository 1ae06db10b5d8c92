// src/python/module.cc — PyInit__core: the module, its exceptions and its classes in their fixed order.
#include <atomic>
#include <exception>
#include <new>
#include <string>

#include "classes.h"
#include "clients.h"
#include "errors.h"
#include "future.h"
#include "py.h"
#include "record_type.h"
#include "stubs.h"

namespace trv::py {

namespace {

std::atomic<std::int64_t> g_interpreter{-1};
PyObject* g_module = nullptr;

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

/// The class of `e` (borrowed), made if need be; null with the error set.
PyObject* class_object(const ClassEntry& e) {
  try {
    switch (e.kind) {
      case ClassEntryKind::Sdk: return reinterpret_cast<PyObject*>(sdk_type());
      case ClassEntryKind::Client: return reinterpret_cast<PyObject*>(client_type(*e.client));
      case ClassEntryKind::Record: return reinterpret_cast<PyObject*>(record_type(*e.record));
    }
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
  }
  return nullptr;
}

int init_module(PyObject* m) {
  // Made first: a crash later in the import is raised as it.
  if (crash_type() == nullptr) return -1;
  try {
    stubs::build_records();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  if (add_to_module(m) < 0) return -1;
  for (const ClassEntry& e : module_classes()) {
    PyObject* cls = class_object(e);
    if (cls == nullptr) {
      set_class_init_error(e.name());
      return -1;
    }
    std::string name(e.name());
    if (add_name(m, name.c_str(), cls) < 0) return -1;
  }
  return init_bridge();
}

PyObject* init() {
  std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  std::int64_t expected = -1;
  if (!g_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "_core does not support sub-interpreters: it can only be imported in the interpreter that "
                    "first imported it");
    return nullptr;
  }
  if (g_module != nullptr) return Py_NewRef(g_module);
  Obj m = Obj::steal(PyModule_Create(&g_def));
  if (!m) return nullptr;
  if (init_module(m.get()) < 0 || watch_module_interpreter() < 0) return nullptr;
  g_module = Py_NewRef(m.get());
  return m.release();
}

}  // namespace

}  // namespace trv::py

PyMODINIT_FUNC PyInit__core() {
  try {
    return trv::py::init();
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    trv::py::set_crash_error();
    return nullptr;
  }
}
