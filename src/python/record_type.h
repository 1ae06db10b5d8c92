// src/python/record_type.h — one heap type per record class, built from the record's table.
#pragma once

#include "py.h"
#include "record.h"

namespace trv::py {

/// Instance layout of every record class: the record lives on the heap, owned by the instance.
struct RecordObject {
  PyObject_HEAD
  const RecordDesc* desc;
  void* rec;
};

/// The class of `desc`, created on first use and kept for the process. Borrowed; null with an error set.
PyTypeObject* record_type(const RecordDesc& desc);
/// The class of `desc` if it has been created, else null (no error).
PyTypeObject* find_record_type(const RecordDesc& desc) noexcept;

/// New instance adopting `rec` (freed here on failure). Null with an error set.
Obj wrap_record(const RecordDesc& desc, void* rec);
/// New instance holding a copy of `rec`.
Obj wrap_copy(const RecordDesc& desc, const void* rec);

/// The record description of a record instance, or null when `o` is none.
const RecordDesc* record_of(PyObject* o) noexcept;
/// The record held by a record instance (`record_of(o)` non-null).
const void* record_ptr(PyObject* o) noexcept;

/// Documentation text "Name(sig)\n--\n\ndoc" kept for the process.
const char* doc_text(std::string_view name, std::string_view sig, std::string_view doc);

}  // namespace trv::py
