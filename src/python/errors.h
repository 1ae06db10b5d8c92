// src/python/errors.h — the module's exception classes, map_sdk_err, map_parse_err, crash translation.
#pragma once

#include <string>

#include "core/errors.h"
#include "py.h"

namespace trv::py {

enum class Exc : int { Trelvane, Config, Http, Timeout, Connection, Api, Decode, kCount };

/// Borrowed; created on first use (aborts with "Failed to initialize new exception type." if it cannot be).
PyObject* exc_type(Exc e) noexcept;
/// The bridge's own exception type for a crash inside a task or an entry point (not a class of the module).
PyObject* crash_type() noexcept;

/// An exception to raise or to hand to a future: either made already, or its class and message.
struct PyError {
  PyObject* type = nullptr;  // borrowed (a process-lifetime class)
  std::string message;
  Obj instance;              // set for ApiError and DecodeError

  /// New reference to the exception instance; nullptr with an error set on failure. Needs the lock.
  Obj materialize();
  /// Sets it as the pending error; returns nullptr for convenience. Needs the lock.
  PyObject* raise();
};

/// Turns an SdkError into the exception Python sees. Takes the lock only for ApiError and DecodeError.
PyError map_sdk_err(SdkError&& e) noexcept;
/// ValueError carrying the reader's text. Needs the lock when raised.
PyError map_parse_err(const JsonError& e);

/// Appends `name` to the module's __all__ (creating it) and sets the attribute. 0 or -1 with an error set.
int add_name(PyObject* module, const char* name, PyObject* value);
/// Adds the seven exception classes in their fixed order.
int add_to_module(PyObject* module);

/// Inside a catch block: sets MemoryError for std::bad_alloc, else the crash exception with the text.
void set_crash_error() noexcept;

/// Sets ValueError for argument `param`, a text that cannot be one path segment ("", "." or "..").
void set_path_segment_error(std::string_view param);

}  // namespace trv::py
