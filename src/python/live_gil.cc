// src/python/live_gil.cc — native threads enter Python only while the interpreter is not finalizing.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "py.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

/// Set by the atexit handler of a sub-interpreter that imported the module, under the lock.
std::atomic<bool> g_module_interpreter_ended{false};

PyObject* on_module_interpreter_exit(PyObject*, PyObject*) {
  g_module_interpreter_ended.store(true, std::memory_order_relaxed);
  Py_RETURN_NONE;
}

PyMethodDef g_exit_hook = {"trelvane_sdk_interpreter_exit", on_module_interpreter_exit, METH_NOARGS, nullptr};

/// True once finalization has begun: every atexit handler has run, and a thread that waits for the lock from
/// now on is ended by the interpreter.
bool finalizing() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0 || Py_IsInitialized() == 0;
#else
  return _Py_IsFinalizing() != 0 || Py_IsInitialized() == 0;
#endif
}

/// The thread state a native thread keeps between its visits to Python: making and deleting one per visit
/// maps and unmaps its frame stack, and each unmapping interrupts every other thread of the process. Deleted
/// when the thread ends, unless the interpreter is finalizing (it frees the thread states itself then).
struct KeptState {
  PyThreadState* state = nullptr;
  ~KeptState() {
    if (state == nullptr || finalizing()) return;
    PyThreadState* s = state;
    in_python([s] { PyEval_RestoreThread(s); });
    PyGILState_Release(PyGILState_UNLOCKED);  // the first visit's count: deletes the state
  }
};

thread_local KeptState t_kept;

/// A runtime thread, as it starts: makes t_kept (registering its destructor takes memory, which may have run out
/// by the thread's first visit).
void make_kept_state() noexcept {
  KeptState* volatile kept = &t_kept;
  (void)kept;
}

[[maybe_unused]] const bool g_kept_at_start = (rt::on_thread_start(&make_kept_state), true);

/// PyGILState_Ensure makes the thread state of a thread's first visit, and CPython cannot go on without it: 3.12
/// ends the process when it cannot be allocated, 3.11 uses it all the same. The first visit waits until the memory
/// for one can be had. The probe is too large for the thread's cache of small blocks, so freed it stays where the
/// thread state's allocation finds it.
void wait_for_thread_state_memory() noexcept {
  constexpr std::size_t kProbe = sizeof(PyThreadState) > 4096 ? sizeof(PyThreadState) : 4096;
  for (useconds_t us = 1000;; us = std::min<useconds_t>(2 * us, 100000)) {
    void* p = PyMem_RawCalloc(1, kProbe);
    if (p != nullptr) {
      PyMem_RawFree(p);
      return;
    }
    if (finalizing()) return;
    usleep(us);
  }
}

/// Gives this thread a thread state that outlives the visit.
void keep_thread_state() noexcept {
  if (t_kept.state != nullptr || PyGILState_GetThisThreadState() != nullptr) return;
  wait_for_thread_state_memory();
  const PyGILState_STATE s = in_python([] { return PyGILState_Ensure(); });
  if (s != PyGILState_UNLOCKED) {
    PyGILState_Release(s);
    return;
  }
  t_kept.state = PyEval_SaveThread();
}

}  // namespace

bool exit_started() noexcept { return finalizing(); }

bool module_interpreter_ended() noexcept { return g_module_interpreter_ended.load(std::memory_order_relaxed); }

int watch_module_interpreter() {
  // The main interpreter's end is its finalization, which native threads see by themselves. A sub-interpreter
  // runs its atexit handlers first thing as it is destroyed, while its objects are all still whole.
  if (PyInterpreterState_Get() == PyInterpreterState_Main()) return 0;
  Obj atexit = Obj::steal(PyImport_ImportModule("atexit"));
  Obj hook = atexit ? Obj::steal(PyCFunction_New(&g_exit_hook, nullptr)) : Obj{};
  Obj done = hook ? Obj::steal(PyObject_CallMethod(atexit.get(), "register", "O", hook.get())) : Obj{};
  return done ? 0 : -1;
}

void park_thread() noexcept {
  for (;;) pause();
}

LiveGil::LiveGil() noexcept {
  if (finalizing()) return;
  keep_thread_state();
  s_ = in_python([] { return PyGILState_Ensure(); });
  if (module_interpreter_ended()) {
    PyGILState_Release(s_);
    return;
  }
  ok_ = true;
}

LiveGil::~LiveGil() {
  if (!ok_) return;
  // Holding the lock, this thread cannot see finalization begin; seeing it means the thread lost the lock inside
  // a call into Python and is being unwound.
  if (finalizing()) park_thread();
  PyGILState_Release(s_);
}

}  // namespace trv::py
