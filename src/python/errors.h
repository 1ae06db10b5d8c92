// src/python/errors.h — the module's exception classes, map_sdk_err, map_parse_err, crash translation.
#pragma once

#include <string>

#include "core/errors.h"
#include "py.h"

namespace trv::py {

enum class Exc : int { Trelvane, Config, Http, Timeout, Connection, Api, Decode, kCount };

/// Borrowed; the class add_to_module made (a module that imported has all seven).
PyObject* exc_type(Exc e) noexcept;
/// Borrowed: the bridge's own exception type for a crash inside a task or an entry point (not a class of the
/// module), made on first use. Null with the error set when it cannot be made. Needs the lock.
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

/// Appends `name` to the module's __all__ (creating it) and sets the attribute. 0 or -1 with an error set; a
/// failure to append is a crash (std::runtime_error thrown, the Python error left pending).
int add_name(PyObject* module, const char* name, PyObject* value);
/// Adds the seven exception classes in their fixed order, making each the first time. A class that cannot be
/// made is a crash: std::runtime_error "Failed to initialize new exception type." is thrown.
int add_to_module(PyObject* module);

/// Replaces the pending error, the failure to make the type object of class `name`, with RuntimeError "An
/// error occurred while initializing class {name}" whose __cause__ is that failure.
void set_class_init_error(std::string_view name) noexcept;

/// New crash exception instance for a crash with the text `text` (empty: none); null with an error set.
/// Needs the lock.
Obj crash_exception(const char* text) noexcept;
/// Inside a catch block: sets MemoryError for std::bad_alloc, else the crash exception with the text; a Python
/// error pending before becomes its __cause__.
void set_crash_error() noexcept;

/// Sets ValueError for argument `param`, a text that cannot be one path segment ("", "." or "..").
void set_path_segment_error(std::string_view param);

}  // namespace trv::py
