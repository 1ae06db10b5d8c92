// src/python/py.h — RAII around the C API: owned references, the pending error, the interpreter lock.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trv::py {

/// True once the interpreter is finalizing (after every atexit handler); native threads stay out from then on.
bool exit_started() noexcept;

/// True once the sub-interpreter the module was imported in has begun to end (its atexit handlers run):
/// native threads leave its objects alone from then on, leaking what they hold. Read it with the lock held.
bool module_interpreter_ended() noexcept;

/// Importing thread, with the lock: when the current interpreter is a sub-interpreter, arranges for
/// module_interpreter_ended() to turn true as it ends. 0, or -1 with an error set.
int watch_module_interpreter();

/// An owned reference. Dropping it requires the interpreter lock.
class Obj {
 public:
  Obj() noexcept = default;
  static Obj steal(PyObject* p) noexcept { return Obj(p); }
  static Obj borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Obj(p);
  }
  Obj(const Obj& o) noexcept : p_(o.p_) { Py_XINCREF(p_); }
  Obj(Obj&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Obj& operator=(Obj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  /// Leaves the reference alone on a thread without the lock once the interpreter exits: a daemon thread the
  /// interpreter ends by unwinding its stack from inside a call into Python.
  ~Obj() {
    if (p_ != nullptr && (!exit_started() || PyGILState_Check())) Py_DECREF(p_);
  }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Obj(PyObject* p) noexcept : p_(p) {}
  PyObject* p_ = nullptr;
};

/// Holds the interpreter lock for its lifetime (nothing more if the thread already holds it).
class Gil {
 public:
  Gil() noexcept : s_(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(s_); }
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  PyGILState_STATE s_;
};

/// Takes the interpreter lock from a native thread unless the interpreter is finalizing or the module's
/// interpreter has ended; then ok() is false and nothing is held. A thread that finalization overtakes while it
/// waits for the lock never returns.
class LiveGil {
 public:
  LiveGil() noexcept;
  ~LiveGil();
  LiveGil(const LiveGil&) = delete;
  LiveGil& operator=(const LiveGil&) = delete;
  bool ok() const noexcept { return ok_; }

 private:
  bool ok_ = false;
  PyGILState_STATE s_{};
};

/// Keeps the calling native thread waiting until the process ends.
[[noreturn]] void park_thread() noexcept;

/// Runs `f`, which calls into Python under a LiveGil on a native thread. Finalization ends such a thread when it
/// waits for the lock again inside Python, by unwinding its stack (pthread_exit), which our noexcept frames
/// cannot let through: the thread is parked instead. Other exceptions pass through.
template <class F>
decltype(auto) in_python(F&& f) {
  try {
    return f();
  } catch (...) {
    if (exit_started()) park_thread();
    throw;
  }
}

/// Releases the interpreter lock for its lifetime.
class NoGil {
 public:
  NoGil() noexcept : s_(PyEval_SaveThread()) {}
  ~NoGil() { PyEval_RestoreThread(s_); }
  NoGil(const NoGil&) = delete;
  NoGil& operator=(const NoGil&) = delete;

 private:
  PyThreadState* s_;
};

/// Saves the pending error and restores it on destruction.
class ErrorScope {
 public:
  ErrorScope() noexcept { PyErr_Fetch(&t_, &v_, &tb_); }
  ~ErrorScope() { PyErr_Restore(t_, v_, tb_); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  PyObject *t_, *v_, *tb_;
};

inline Obj str(std::string_view s) noexcept {
  return Obj::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

/// Text of `s` (a str) for a message: UTF-8 with lone surrogates kept as their three-byte forms
/// (surrogatepass), so `message_str` gives back every character, NULs included. Nothing, with the error set,
/// when it cannot be encoded.
std::optional<std::string> message_text(PyObject* s);

/// A message text built from UTF-8 and `message_text` pieces as a new str; null with the error set on failure.
inline Obj message_str(std::string_view s) noexcept {
  return Obj::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass"));
}

/// Name of an object's type as its __qualname__ (falls back to tp_name), as `message_text` gives it.
std::string type_qualname(PyObject* o);

}  // namespace trv::py
