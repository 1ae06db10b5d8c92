// src/python/convert.h — argument binding and value conversions with the binding layer's exact messages.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "py.h"
#include "record.h"

namespace trv::py {

/// Converts `o` into the value at `out` (of type `t`). False with the error set; a TypeError is wrapped as
/// "argument '{name}': {message}" keeping the cause. Needs the lock.
bool from_py(const TypeDesc& t, PyObject* o, void* out, std::string_view name);

struct SharedRecord;

/// New Python value of the value at `v` (of type `t`). Records are copies, or views joining `shared` when
/// given (the tree `v` lies in). Null with an error set on failure.
Obj to_py(const TypeDesc& t, const void* v, SharedRecord* shared = nullptr);

/// Matches fastcall arguments to the members of `params` (the parameters, in signature order; required
/// members are required parameters). `cls` and `meth` name the callable in messages ("Cls.meth()"). Fills
/// `slots` (borrowed references, nullptr when not given). False with a TypeError set.
bool bind_args(std::string_view cls, std::string_view meth, std::span<const MemberDesc> params, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames, PyObject** slots);

/// Binds and converts the arguments into a new record of `params`. Null with the error set.
void* args_to_record(std::string_view cls, std::string_view meth, const RecordDesc& params, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames);
/// The same with the parameters in the order `order` (members of `rec`, each once).
void* args_to_record(std::string_view cls, std::string_view meth, const RecordDesc& rec,
                     std::span<const MemberDesc> order, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

/// Arguments of a tuple/dict call laid out as a vectorcall: positional then keyword values, with the names.
struct FlatArgs {
  std::vector<PyObject*> values;  // borrowed
  Py_ssize_t nargs = 0;
  Obj kwnames;
  /// False with an error set.
  bool fill(PyObject* args, PyObject* kwargs);
};

/// Sets TypeError "'{type}' object cannot be cast as '{target}'".
void cast_error(PyObject* o, std::string_view target);

}  // namespace trv::py
