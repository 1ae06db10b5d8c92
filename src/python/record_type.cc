// src/python/record_type.cc — record classes: properties, constructor, documentation, lifetime.
#include "record_type.h"

#include <deque>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "errors.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

// Written only under the interpreter lock, at type creation.
std::unordered_map<const RecordDesc*, PyTypeObject*>& types() {
  static auto* m = new std::unordered_map<const RecordDesc*, PyTypeObject*>();
  return *m;
}

std::unordered_map<const PyTypeObject*, const RecordDesc*>& descs() {
  static auto* m = new std::unordered_map<const PyTypeObject*, const RecordDesc*>();
  return *m;
}

std::deque<std::string>& texts() {
  static auto* d = new std::deque<std::string>();
  return *d;
}


/// Frees a record tree, on a worker thread when asked (large results keep the loop's thread busy otherwise).
void free_record(const RecordDesc* desc, void* rec, bool off_loop) noexcept {
  if (off_loop) {
    try {
      rt::post_worker([desc, rec] { desc->free(rec); });
      return;
    } catch (...) {
    }
  }
  desc->free(rec);
}

void release_shared(SharedRecord* s) noexcept {
  if (--s->refs == 0) {
    free_record(s->desc, s->root, s->free_off_loop);
    delete s;
  }
}

/// The tree `o` reads, made shareable first if `o` owns its record alone.
SharedRecord* share(RecordObject* o) {
  if (o->shared == nullptr) o->shared = new SharedRecord{1, o->desc, o->rec, o->free_off_loop};
  return o->shared;
}

/// Gives `o` a record of its own before it changes it, when other instances read the same tree.
void detach(RecordObject* o) {
  if (o->shared == nullptr) return;
  if (o->shared->refs == 1 && o->shared->root == o->rec) {
    // The last reader of a tree it is the root of: own it again.
    delete o->shared;
    o->shared = nullptr;
    return;
  }
  void* own = o->desc->make_copy(o->rec);
  release_shared(o->shared);
  o->shared = nullptr;
  o->rec = own;
}

void record_dealloc(PyObject* self) {
  auto* o = reinterpret_cast<RecordObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  if (o->shared != nullptr) {
    release_shared(o->shared);
  } else if (o->rec != nullptr) {
    free_record(o->desc, o->rec, o->free_off_loop);
  }
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyObject* member_get(PyObject* self, void* closure) {
  const auto* m = static_cast<const MemberDesc*>(closure);
  auto* o = reinterpret_cast<RecordObject*>(self);
  try {
    const Kind k = m->type->kind == Kind::Optional ? m->type->inner->kind : m->type->kind;
    // A wrapper hands out a fresh copy of its record on every read, never a view.
    const bool nested = (k == Kind::Record || k == Kind::List || k == Kind::Union) &&
                        o->desc->class_kind != ClassKind::Wrapper;
    return to_py(*m->type, m->get(o->rec), nested ? share(o) : nullptr).release();
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
    return nullptr;
  }
}

int member_set(PyObject* self, PyObject* value, void* closure) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  const auto* m = static_cast<const MemberDesc*>(closure);
  auto* o = reinterpret_cast<RecordObject*>(self);
  try {
    void* tmp = m->type->new_value();
    if (!from_py(*m->type, value, tmp, m->name)) {
      m->type->delete_value(tmp);
      return -1;
    }
    detach(o);
    m->type->move_assign(m->get(o->rec), tmp);
    m->type->delete_value(tmp);
    return 0;
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
    return -1;
  }
}

/// A wrapper's record from its one argument `attrs`, an instance of the record class it holds (copied).
/// Null with the error set.
void* wrapper_args(const RecordDesc& desc, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  MemberDesc param = desc.members[0];
  param.name = "attrs";
  PyObject* attrs = nullptr;
  if (!bind_args(desc.name, "__new__", {&param, 1}, args, nargs, kwnames, &attrs)) return nullptr;
  void* rec = desc.make();
  if (!from_py(*param.type, attrs, param.get(rec), param.name)) {
    desc.free(rec);
    return nullptr;
  }
  return rec;
}

PyObject* record_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  auto found = descs().find(type);
  const RecordDesc* desc = found == descs().end() ? nullptr : found->second;
  if (desc == nullptr) {
    PyErr_SetString(PyExc_TypeError, "cannot create instances of this type");
    return nullptr;
  }
  try {
    FlatArgs flat;
    if (!flat.fill(args, kwargs)) return nullptr;
    void* rec = desc->class_kind == ClassKind::Wrapper
                    ? wrapper_args(*desc, flat.values.data(), flat.nargs, flat.kwnames.get())
                    : args_to_record(desc->name, "__new__", *desc, flat.values.data(), flat.nargs,
                                     flat.kwnames.get());
    if (rec == nullptr) return nullptr;
    return wrap_record(*desc, rec).release();
  } catch (...) {
    if (!std::current_exception()) throw;  // foreign unwinding: a daemon thread ended at interpreter exit
    set_crash_error();
    return nullptr;
  }
}

PyTypeObject* create_type(const RecordDesc& desc) {
  auto* getset = new PyGetSetDef[desc.members.size() + 1]();  // kept for the process
  for (std::size_t i = 0; i < desc.members.size(); ++i) {
    const MemberDesc& m = desc.members[i];
    getset[i].name = keep_text(std::string(m.name));
    getset[i].get = member_get;
    const bool read_only = desc.class_kind == ClassKind::ReadOnly || desc.class_kind == ClassKind::Wrapper;
    getset[i].set = read_only ? nullptr : member_set;
    getset[i].doc = keep_text(std::string(m.doc));
    getset[i].closure = const_cast<MemberDesc*>(&m);
  }
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(record_dealloc)});
  slots.push_back({Py_tp_getset, getset});
  const bool ctor = desc.class_kind == ClassKind::WithCtor || desc.class_kind == ClassKind::Wrapper;
  if (ctor) {
    slots.push_back({Py_tp_new, reinterpret_cast<void*>(record_new)});
    slots.push_back({Py_tp_doc, const_cast<char*>(doc_text(desc.name, desc.text_signature, desc.doc))});
  } else if (!desc.doc.empty()) {
    slots.push_back({Py_tp_doc, const_cast<char*>(keep_text(std::string(desc.doc)))});
  }
  slots.push_back({0, nullptr});
  unsigned flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (!ctor) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  auto* spec = new PyType_Spec{keep_text("builtins." + std::string(desc.name)), static_cast<int>(sizeof(RecordObject)), 0,
                               flags, nullptr};
  auto* kept_slots = new PyType_Slot[slots.size()];
  std::copy(slots.begin(), slots.end(), kept_slots);
  spec->slots = kept_slots;
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(spec));
}

}  // namespace

const char* keep_text(std::string s) { return texts().emplace_back(std::move(s)).c_str(); }

const char* doc_text(std::string_view name, std::string_view sig, std::string_view doc) {
  std::string s(name);
  s += sig;
  s += "\n--\n\n";
  s += doc;
  return keep_text(std::move(s));
}

PyTypeObject* find_record_type(const RecordDesc& desc) noexcept {
  auto it = types().find(&desc);
  return it == types().end() ? nullptr : it->second;
}

PyTypeObject* record_type(const RecordDesc& desc) {
  if (PyTypeObject* t = find_record_type(desc)) return t;
  PyTypeObject* t = create_type(desc);
  if (t == nullptr) {
    PyObject *et, *ev, *etb;
    PyErr_Fetch(&et, &ev, &etb);
    PyErr_NormalizeException(&et, &ev, &etb);
    PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %.200s",
                 std::string(desc.name).c_str());
    PyObject *nt, *nv, *ntb;
    PyErr_Fetch(&nt, &nv, &ntb);
    PyErr_NormalizeException(&nt, &nv, &ntb);
    if (ev != nullptr) PyException_SetCause(nv, ev);
    Py_XDECREF(et);
    Py_XDECREF(etb);
    PyErr_Restore(nt, nv, ntb);
    return nullptr;
  }
  types().emplace(&desc, t);
  descs().emplace(t, &desc);
  return t;
}

Obj wrap_record(const RecordDesc& desc, void* rec) {
  PyTypeObject* t = record_type(desc);
  if (t == nullptr) {
    desc.free(rec);
    return {};
  }
  auto* o = PyObject_New(RecordObject, t);
  if (o == nullptr) {
    desc.free(rec);
    return {};
  }
  o->desc = &desc;
  o->rec = rec;
  o->shared = nullptr;
  o->free_off_loop = false;
  return Obj::steal(reinterpret_cast<PyObject*>(o));
}

Obj wrap_result(const RecordDesc& desc, void* rec) {
  Obj o = wrap_record(desc, rec);
  if (o) reinterpret_cast<RecordObject*>(o.get())->free_off_loop = true;
  return o;
}

Obj wrap_copy(const RecordDesc& desc, const void* rec) { return wrap_record(desc, desc.make_copy(rec)); }

Obj wrap_shared(const RecordDesc& desc, const void* rec, SharedRecord* shared) {
  if (shared == nullptr) return wrap_copy(desc, rec);
  PyTypeObject* t = record_type(desc);
  if (t == nullptr) return {};
  auto* o = PyObject_New(RecordObject, t);
  if (o == nullptr) return {};
  o->desc = &desc;
  o->rec = const_cast<void*>(rec);
  o->shared = shared;
  o->free_off_loop = false;
  ++shared->refs;
  return Obj::steal(reinterpret_cast<PyObject*>(o));
}

const RecordDesc* record_of(PyObject* o) noexcept {
  PyTypeObject* t = Py_TYPE(o);
  if (t->tp_dealloc != record_dealloc) return nullptr;
  return reinterpret_cast<RecordObject*>(o)->desc;
}

const void* record_ptr(PyObject* o) noexcept { return reinterpret_cast<RecordObject*>(o)->rec; }

}  // namespace trv::py
