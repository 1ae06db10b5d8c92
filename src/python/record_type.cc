// src/python/record_type.cc — record classes: properties, constructor, documentation, lifetime.
#include "record_type.h"

#include <deque>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "errors.h"
#include "request.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

/// An empty map in static storage, never destroyed: made without allocating, so a lookup cannot fail.
template <class Map>
Map& kept_map() noexcept {
  alignas(Map) static unsigned char storage[sizeof(Map)];
  static Map* const m = new (storage) Map();
  return *m;
}

// Written only under the interpreter lock, at type creation.
std::unordered_map<const RecordDesc*, PyTypeObject*>& types() noexcept {
  return kept_map<std::unordered_map<const RecordDesc*, PyTypeObject*>>();
}

std::unordered_map<const PyTypeObject*, const RecordDesc*>& descs() noexcept {
  return kept_map<std::unordered_map<const PyTypeObject*, const RecordDesc*>>();
}

std::deque<std::string>& texts() {
  static auto* d = new std::deque<std::string>();
  return *d;
}


/// Frees a record tree; a result decoded from `off_loop_bytes` (non-zero) bytes on a worker thread (large
/// results keep the loop's thread busy otherwise), counted as that much memory freed.
void free_record(const RecordDesc* desc, void* rec, std::size_t off_loop_bytes) noexcept {
  if (off_loop_bytes != 0) {
    try {
      rt::post_worker([desc, rec, off_loop_bytes] {
        free_result(desc, rec);
        rt::note_freed(off_loop_bytes);
      });
      return;
    } catch (...) {
    }
  }
  free_result(desc, rec);
}

void release_shared(SharedRecord* s) noexcept {
  if (--s->refs == 0) {
    free_record(s->desc, s->root, s->off_loop_bytes);
    delete s;
  }
}

/// The tree `o` reads, made shareable first if `o` owns its record alone.
SharedRecord* share(RecordObject* o) {
  if (o->shared == nullptr) o->shared = new SharedRecord{1, o->desc, o->rec, o->off_loop_bytes};
  return o->shared;
}

/// Gives `o` a record of its own before it changes it, when other instances read the same tree.
void detach(RecordObject* o) {
  if (o->shared == nullptr) return;
  if (o->shared->refs == 1 && o->shared->root == o->rec && o->shared->desc == o->desc) {
    // The last reader of a tree it is the root of: own it again. A member at the start of the root shares its
    // address, not its type: it takes a copy below.
    delete o->shared;
    o->shared = nullptr;
    return;
  }
  void* own = o->desc->make_copy(o->rec);
  release_shared(o->shared);
  o->shared = nullptr;
  o->rec = own;
}

/// Whether a view reads member `m` from the objects made with the instance: a union (its wrapper object), a
/// list of unions, or a list of views.
bool is_held(const MemberDesc& m) {
  const TypeDesc* t = m.type;
  if (t->kind == Kind::Optional) t = t->inner;
  if (t->kind == Kind::Union) return true;
  if (t->kind != Kind::List) return false;
  const TypeDesc* e = t->inner;
  return e->kind == Kind::Union || (e->kind == Kind::Record && e->record->class_kind == ClassKind::ReadOnly);
}

/// Makes the objects a new view holds (its `held` is null). False with an error set.
bool fill_held(RecordObject* o) {
  const auto n = static_cast<Py_ssize_t>(o->desc->members.size());
  Obj held = Obj::steal(PyTuple_New(n));
  if (!held) return false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const MemberDesc& m = o->desc->members[static_cast<std::size_t>(i)];
    Obj item = is_held(m) ? to_py(*m.type, m.get(o->rec), share(o)) : Obj::borrow(Py_None);
    if (!item) return false;
    PyTuple_SET_ITEM(held.get(), i, item.release());
  }
  reinterpret_cast<ViewObject*>(o)->held = held.release();
  return true;
}

/// New instance of `desc` reading `rec`: adopted (`shared` null; freed here on failure) or inside the tree
/// `shared`, which it joins. A view also makes the objects it holds. Null with an error set.
Obj make_instance(const RecordDesc& desc, void* rec, SharedRecord* shared, std::size_t off_loop_bytes) {
  PyTypeObject* t = record_type(desc);
  const bool view = desc.class_kind == ClassKind::ReadOnly;
  auto* o = t == nullptr ? nullptr : view ? PyObject_GC_New(RecordObject, t) : PyObject_New(RecordObject, t);
  if (o == nullptr) {
    if (shared == nullptr) free_result(&desc, rec);
    return {};
  }
  o->desc = &desc;
  o->rec = rec;
  o->shared = shared;
  o->borrow = 0;
  o->off_loop_bytes = off_loop_bytes;
  if (shared != nullptr) ++shared->refs;
  if (view) reinterpret_cast<ViewObject*>(o)->held = nullptr;
  Obj out = Obj::steal(reinterpret_cast<PyObject*>(o));
  if (view && !fill_held(o)) return {};
  if (view) PyObject_GC_Track(o);
  return out;
}

/// A view holds the objects it made; the garbage collector sees them.
int view_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(reinterpret_cast<ViewObject*>(self)->held);
  return 0;
}

int view_clear(PyObject* self) {
  Py_CLEAR(reinterpret_cast<ViewObject*>(self)->held);
  return 0;
}

void record_dealloc(PyObject* self) {
  auto* o = reinterpret_cast<RecordObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  if (o->desc->class_kind == ClassKind::ReadOnly) {
    PyObject_GC_UnTrack(self);
    view_clear(self);
  }
  if (o->shared != nullptr) {
    release_shared(o->shared);
  } else if (o->rec != nullptr) {
    free_record(o->desc, o->rec, o->off_loop_bytes);
  }
  tp->tp_free(self);
  Py_DECREF(tp);
}

PyObject* member_get(PyObject* self, void* closure) {
  const auto* m = static_cast<const MemberDesc*>(closure);
  auto* o = reinterpret_cast<RecordObject*>(self);
  try {
    RecordAccess access = RecordAccess::shared(o);
    if (!access) return nullptr;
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

/// A member of a view held as a Python object: the same object on every read, or a new list of the same
/// objects.
PyObject* held_get(PyObject* self, void* closure) {
  auto* v = reinterpret_cast<ViewObject*>(self);
  const auto i = static_cast<Py_ssize_t>(static_cast<const MemberDesc*>(closure) - v->base.desc->members.data());
  if (v->held == nullptr) Py_RETURN_NONE;  // cleared by the garbage collector, about to go
  PyObject* item = PyTuple_GET_ITEM(v->held, i);
  if (PyList_CheckExact(item)) return PyList_GetSlice(item, 0, PY_SSIZE_T_MAX);
  return Py_NewRef(item);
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
    {
      RecordAccess access = RecordAccess::exclusive(o);
      if (!access) {
        m->type->delete_value(tmp);
        return -1;
      }
      detach(o);
      m->type->move_assign(m->get(o->rec), tmp);
    }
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
  const bool view = desc.class_kind == ClassKind::ReadOnly;
  auto* getset = new PyGetSetDef[desc.members.size() + 1]();  // kept for the process
  for (std::size_t i = 0; i < desc.members.size(); ++i) {
    const MemberDesc& m = desc.members[i];
    getset[i].name = keep_text(std::string(m.name));
    getset[i].get = view && is_held(m) ? held_get : member_get;
    getset[i].set = view || desc.class_kind == ClassKind::Wrapper ? nullptr : member_set;
    // A read-only property without documentation has none; a writable one keeps its empty docstring.
    getset[i].doc = m.doc.empty() && getset[i].set == nullptr ? nullptr : keep_text(std::string(m.doc));
    getset[i].closure = const_cast<MemberDesc*>(&m);
  }
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(record_dealloc)});
  slots.push_back({Py_tp_getset, getset});
  if (view) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(view_traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(view_clear)});
  }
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
  if (view) flags |= Py_TPFLAGS_HAVE_GC;
  const std::size_t size = desc.class_kind == ClassKind::ReadOnly ? sizeof(ViewObject) : sizeof(RecordObject);
  auto* spec = new PyType_Spec{keep_text("builtins." + std::string(desc.name)), static_cast<int>(size), 0, flags,
                               nullptr};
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
  // A list hands out many instances of one class in a row. Only used under the interpreter lock; classes are
  // never removed.
  static const RecordDesc* last = nullptr;
  static PyTypeObject* last_type = nullptr;
  if (&desc == last) return last_type;
  auto it = types().find(&desc);
  if (it == types().end()) return nullptr;
  last = &desc;
  last_type = it->second;
  return last_type;
}

PyTypeObject* record_type(const RecordDesc& desc) {
  if (PyTypeObject* t = find_record_type(desc)) return t;
  PyTypeObject* t = create_type(desc);
  if (t == nullptr) return nullptr;
  // Kept whole or not at all: a type found with no description could never make an instance.
  try {
    descs().emplace(t, &desc);
    try {
      types().emplace(&desc, t);
    } catch (...) {
      descs().erase(t);
      throw;
    }
  } catch (...) {
    Py_DECREF(t);
    throw;
  }
  return t;
}

Obj wrap_record(const RecordDesc& desc, void* rec) { return make_instance(desc, rec, nullptr, 0); }

Obj wrap_result(const RecordDesc& desc, void* rec, std::size_t body_bytes) {
  return make_instance(desc, rec, nullptr, body_bytes == 0 ? 1 : body_bytes);
}

Obj wrap_copy(const RecordDesc& desc, const void* rec) { return wrap_record(desc, desc.make_copy(rec)); }

Obj wrap_shared(const RecordDesc& desc, const void* rec, SharedRecord* shared) {
  if (shared == nullptr) return wrap_copy(desc, rec);
  return make_instance(desc, const_cast<void*>(rec), shared, 0);
}

const RecordDesc* record_of(PyObject* o) noexcept {
  PyTypeObject* t = Py_TYPE(o);
  if (t->tp_dealloc != record_dealloc) return nullptr;
  return reinterpret_cast<RecordObject*>(o)->desc;
}

const void* record_ptr(PyObject* o) noexcept { return reinterpret_cast<RecordObject*>(o)->rec; }

RecordAccess read_access(PyObject* o) noexcept {
  return RecordAccess::shared(reinterpret_cast<RecordObject*>(o));
}

RecordAccess RecordAccess::shared(RecordObject* o) noexcept {
  if (o->borrow < 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return RecordAccess(nullptr);
  }
  ++o->borrow;
  return RecordAccess(o);
}

RecordAccess RecordAccess::exclusive(RecordObject* o) noexcept {
  if (o->borrow != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return RecordAccess(nullptr);
  }
  o->borrow = -1;
  return RecordAccess(o);
}

RecordAccess::~RecordAccess() {
  if (o_ == nullptr) return;
  if (o_->borrow < 0) {
    o_->borrow = 0;
  } else {
    --o_->borrow;
  }
}

}  // namespace trv::py
