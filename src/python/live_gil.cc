// src/python/live_gil.cc — native threads enter Python only while the interpreter is not finalizing.
#include <unistd.h>

#include "py.h"

namespace trv::py {

namespace {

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

/// Gives this thread a thread state that outlives the visit.
void keep_thread_state() noexcept {
  if (t_kept.state != nullptr || PyGILState_GetThisThreadState() != nullptr) return;
  const PyGILState_STATE s = in_python([] { return PyGILState_Ensure(); });
  if (s != PyGILState_UNLOCKED) {
    PyGILState_Release(s);
    return;
  }
  t_kept.state = PyEval_SaveThread();
}

}  // namespace

bool exit_started() noexcept { return finalizing(); }

void park_thread() noexcept {
  for (;;) pause();
}

LiveGil::LiveGil() noexcept {
  if (finalizing()) return;
  keep_thread_state();
  s_ = in_python([] { return PyGILState_Ensure(); });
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
