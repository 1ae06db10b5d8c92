// src/python/live_gil.cc — native threads enter Python only while the interpreter is not shutting down.
#include <atomic>
#include <thread>

#include "py.h"

namespace trv::py {

namespace {

std::atomic<bool> g_open{true};
std::atomic<int> g_inside{0};

PyObject* close_door(PyObject*, PyObject*) {
  g_open.store(false);
  Py_BEGIN_ALLOW_THREADS;
  while (g_inside.load() != 0) std::this_thread::yield();
  Py_END_ALLOW_THREADS;
  Py_RETURN_NONE;
}

PyMethodDef g_close_def = {"_trelvane_exit_guard", close_door, METH_NOARGS, nullptr};

/// The thread state a native thread keeps between its visits to Python: making and deleting one per visit
/// maps and unmaps its frame stack, and each unmapping interrupts every other thread of the process. Deleted
/// when the thread ends, unless the interpreter has begun to exit (it frees the thread states itself then).
struct KeptState {
  PyThreadState* state = nullptr;
  ~KeptState() {
    if (state == nullptr) return;
    g_inside.fetch_add(1);
    if (g_open.load() && Py_IsInitialized() != 0) {
      PyEval_RestoreThread(state);
      PyGILState_Release(PyGILState_UNLOCKED);  // the first visit's count: deletes the state
    }
    g_inside.fetch_sub(1);
  }
};

thread_local KeptState t_kept;

/// Gives this thread a thread state that outlives the visit (inside the door, interpreter running).
void keep_thread_state() noexcept {
  if (t_kept.state != nullptr || PyGILState_GetThisThreadState() != nullptr) return;
  const PyGILState_STATE s = PyGILState_Ensure();
  if (s != PyGILState_UNLOCKED) {
    PyGILState_Release(s);
    return;
  }
  t_kept.state = PyEval_SaveThread();
}

}  // namespace

bool exit_started() noexcept { return !g_open.load(std::memory_order_relaxed); }

LiveGil::LiveGil() noexcept {
  g_inside.fetch_add(1);
  if (!g_open.load() || Py_IsInitialized() == 0) {
    g_inside.fetch_sub(1);
    return;
  }
  keep_thread_state();
  s_ = PyGILState_Ensure();
  ok_ = true;
}

LiveGil::~LiveGil() {
  if (!ok_) return;
  PyGILState_Release(s_);
  g_inside.fetch_sub(1);
}

int install_exit_guard() {
  Obj atexit = Obj::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return -1;
  Obj fn = Obj::steal(PyCFunction_New(&g_close_def, nullptr));
  if (!fn) return -1;
  Obj r = Obj::steal(PyObject_CallMethod(atexit.get(), "register", "O", fn.get()));
  return r ? 0 : -1;
}

}  // namespace trv::py
