// src/python/record_type.h — one heap type per record class, built from the record's table.
#pragma once

#include <string>

#include "py.h"
#include "record.h"

namespace trv::py {

/// A record tree shared by several instances: a result and the nested records its getters handed out.
/// Counted under the interpreter lock.
struct SharedRecord {
  long refs;
  const RecordDesc* desc;
  void* root;
  std::size_t off_loop_bytes;  // non-zero: an operation's result, decoded from this many bytes, freed on a worker
};

/// Instance layout of every record class. The record is owned by the instance alone (`shared` null), or lies
/// inside a tree that several instances read (copy on write: an instance that changes its record while others
/// share the tree first takes a copy of its own).
struct RecordObject {
  PyObject_HEAD
  const RecordDesc* desc;
  void* rec;
  SharedRecord* shared;
  Py_ssize_t borrow;   // borrow flag: readers in progress (> 0) or a write in progress (-1)
  std::size_t off_loop_bytes;  // non-zero: an operation's result, decoded from this many bytes, freed on a worker
};

/// Access to an instance's record for the span of one read or one write, under its borrow flag. A read may
/// call back into Python (allocations run the garbage collector, hence finalizers), and a write from there
/// would free the member under it; the flag turns such a write into an error. Under the interpreter lock.
class RecordAccess {
 public:
  /// Shared access (a read). Empty, with RuntimeError "Already mutably borrowed" set, while a write holds `o`.
  static RecordAccess shared(RecordObject* o) noexcept;
  /// Exclusive access (a write). Empty, with RuntimeError "Already borrowed" set, while anything holds `o`.
  static RecordAccess exclusive(RecordObject* o) noexcept;

  RecordAccess(RecordAccess&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
  RecordAccess(const RecordAccess&) = delete;
  RecordAccess& operator=(const RecordAccess&) = delete;
  RecordAccess& operator=(RecordAccess&&) = delete;
  ~RecordAccess();

  explicit operator bool() const noexcept { return o_ != nullptr; }

 private:
  explicit RecordAccess(RecordObject* o) noexcept : o_(o) {}
  RecordObject* o_;
};

/// Instance layout of a read-only view class: a record instance plus the Python objects made once with it for
/// the members Python reads as objects of their own (a union's wrapper, a list of those, a list of views), so
/// that every read gives the same objects.
struct ViewObject {
  RecordObject base;
  PyObject* held;  // owned tuple, one item per member: the held object, or None
};

/// The class of `desc`, created on first use and kept for the process. Borrowed; null with an error set.
PyTypeObject* record_type(const RecordDesc& desc);
/// The class of `desc` if it has been created, else null (no error).
PyTypeObject* find_record_type(const RecordDesc& desc) noexcept;

/// New instance adopting `rec` (freed here on failure). Null with an error set.
Obj wrap_record(const RecordDesc& desc, void* rec);
/// New instance adopting `rec`, an operation's result decoded from `body_bytes` (non-zero) bytes: its record is
/// freed on a worker thread, away from the event loop, and counted as memory freed. Null with an error set.
Obj wrap_result(const RecordDesc& desc, void* rec, std::size_t body_bytes);
/// New instance holding a copy of `rec`.
Obj wrap_copy(const RecordDesc& desc, const void* rec);
/// New instance reading `rec`, a record inside the tree `shared` (which it joins); a copy when `shared` is null.
Obj wrap_shared(const RecordDesc& desc, const void* rec, SharedRecord* shared);

/// The record description of a record instance, or null when `o` is none.
const RecordDesc* record_of(PyObject* o) noexcept;
/// Shared access to a record instance (`record_of(o)` non-null) for copying its record out.
RecordAccess read_access(PyObject* o) noexcept;
/// The record held by a record instance (`record_of(o)` non-null); read it under `read_access(o)`.
const void* record_ptr(PyObject* o) noexcept;

/// A copy of `s` as a C string kept for the process (names and docs handed to type and method tables).
const char* keep_text(std::string s);

/// Documentation text "Name(sig)\n--\n\ndoc" kept for the process.
const char* doc_text(std::string_view name, std::string_view sig, std::string_view doc);

}  // namespace trv::py
