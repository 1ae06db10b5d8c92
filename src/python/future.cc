// src/python/future.cc — futures, cancellation, and an operation's outcome handed over to its event loop.
#include "future.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "completion.h"
#include "error_printer.h"
#include "errors.h"
#include "record_type.h"
#include "request.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

PyObject* g_get_running_loop = nullptr;  // asyncio.get_running_loop
PyTypeObject* g_hook_type = nullptr;
PyTypeObject* g_completer_type = nullptr;
PyObject* g_context_kwnames = nullptr;  // ("context",)
PyObject* g_str_cancelled = nullptr;
PyObject* g_str_set_result = nullptr;
PyObject* g_str_set_exception = nullptr;
PyObject* g_str_call_soon_threadsafe = nullptr;
PyObject* g_str_create_future = nullptr;
PyObject* g_str_add_done_callback = nullptr;

/// future.cancelled(); a failure is reported and read as false. Needs the lock.
bool is_cancelled(PyObject* future) {
  Obj r = Obj::steal(PyObject_CallMethodNoArgs(future, g_str_cancelled));
  if (!r) {
    report_error();
    return false;
  }
  return r.get() == Py_True;
}

// ==== Cancellation hook: the future's done-callback ====

/// A call as its cancel hook knows it: its request while the task runs, only that it is over once it ended. The
/// task lets the request go as it ends, so that nothing of the SDK object's state outlives it in a future.
class CallLink {
 public:
  /// The caller's thread: the request just started; dropped at once when the task has ended already.
  void started(OpHandle op) noexcept {
    std::lock_guard<std::mutex> g(m_);
    if (!over_) op_ = std::move(op);
  }
  /// The task's thread: the call is over.
  void ended() noexcept {
    OpHandle op;
    std::lock_guard<std::mutex> g(m_);
    over_ = true;
    op = std::move(op_);
  }
  /// Any thread: abandons the request if the task still runs.
  void cancel() noexcept {
    OpHandle op;
    {
      std::lock_guard<std::mutex> g(m_);
      op = op_;
    }
    cancel_request(op);
  }

 private:
  std::mutex m_;
  OpHandle op_;
  bool over_ = false;
};

struct HookObject {
  PyObject_HEAD
  std::shared_ptr<CallLink> link;
};

/// The loop's thread: a cancelled future abandons its request; any other end just lets the link go.
PyObject* hook_call(PyObject* self, PyObject* args, PyObject*) {
  auto* h = reinterpret_cast<HookObject*>(self);
  if (PyTuple_GET_SIZE(args) >= 1 && h->link && is_cancelled(PyTuple_GET_ITEM(args, 0))) h->link->cancel();
  h->link.reset();
  Py_RETURN_NONE;
}

void hook_dealloc(PyObject* self) {
  auto* h = reinterpret_cast<HookObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  std::destroy_at(&h->link);
  tp->tp_free(self);
  Py_DECREF(tp);
}

// ==== Completer: the one call posted to the loop per operation ====

struct CompleterObject {
  PyObject_HEAD
  PyObject* future;  // owned; null once run
  PyObject* method;  // owned: the future's set_result or set_exception
  PyObject* value;   // owned
  CompleterObject* next_free;  // in the free list
  // The result's holding in the receive budget, given back once the loop has taken the result: a loop that falls
  // behind slows the arrival of large bodies instead of queueing their results.
  std::shared_ptr<http::BodyClaim> claim;
};

/// Completers run and dropped, kept for reuse. Guarded by the interpreter lock: completers are made and
/// freed only under it.
struct CompleterFreeList {
  static constexpr int kMax = 256;
  CompleterObject* head = nullptr;
  int size = 0;
};
CompleterFreeList g_completer_free;

/// The loop's thread: calls the method with the value unless the future was cancelled meanwhile.
PyObject* completer_call(PyObject* self, PyObject*, PyObject*) {
  auto* c = reinterpret_cast<CompleterObject*>(self);
  c->claim.reset();
  if (c->future == nullptr) Py_RETURN_NONE;
  Obj future = Obj::steal(std::exchange(c->future, nullptr));
  Obj method = Obj::steal(std::exchange(c->method, nullptr));
  Obj value = Obj::steal(std::exchange(c->value, nullptr));
  if (is_cancelled(future.get())) Py_RETURN_NONE;
  return PyObject_CallOneArg(method.get(), value.get());
}

/// A completer posted to a loop that never runs again sits in a cycle (loop, its ready queue, the completer, the
/// future, the loop) that only the garbage collector can free.
int completer_traverse(PyObject* self, visitproc visit, void* arg) {
  auto* c = reinterpret_cast<CompleterObject*>(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(c->future);
  Py_VISIT(c->method);
  Py_VISIT(c->value);
  return 0;
}

int completer_clear(PyObject* self) {
  auto* c = reinterpret_cast<CompleterObject*>(self);
  Py_CLEAR(c->future);
  Py_CLEAR(c->method);
  Py_CLEAR(c->value);
  c->claim.reset();
  return 0;
}

void completer_dealloc(PyObject* self) {
  auto* c = reinterpret_cast<CompleterObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  completer_clear(self);
  c->claim.~shared_ptr();
  if (g_completer_free.size < CompleterFreeList::kMax) {
    // Kept as memory, untracked: make_completer makes it an object again.
    c->next_free = std::exchange(g_completer_free.head, c);
    ++g_completer_free.size;
  } else {
    tp->tp_free(self);
  }
  Py_DECREF(tp);
}

/// New completer taking a new reference to `future` and the references of `method` and `value`; null with an
/// error set.
Obj make_completer(PyObject* future, Obj method, Obj value) {
  CompleterObject* c = g_completer_free.head;
  if (c != nullptr) {
    g_completer_free.head = c->next_free;
    --g_completer_free.size;
    PyObject_Init(reinterpret_cast<PyObject*>(c), g_completer_type);
  } else {
    c = PyObject_GC_New(CompleterObject, g_completer_type);
    if (c == nullptr) return {};
  }
  c->future = Py_NewRef(future);
  c->method = method.release();
  c->value = value.release();
  c->next_free = nullptr;
  new (&c->claim) std::shared_ptr<http::BodyClaim>();
  PyObject_GC_Track(c);
  return Obj::steal(reinterpret_cast<PyObject*>(c));
}

// ==== Outcomes ====

/// Results decoded from bodies up to this size are freed where their last reference goes; larger ones on a
/// worker, away from the event loop.
constexpr std::size_t kFreeOnLoopBytes = 64 << 10;

/// New instance of the result record `r` (taken from it); null with an error set.
Obj wrap(OpResult& r) {
  const RecordDesc& d = *r.desc;
  const bool small = r.body_bytes <= kFreeOnLoopBytes;
  void* rec = r.release();
  return small ? wrap_record(d, rec) : wrap_result(d, rec, r.body_bytes);
}

/// One operation from the end of its task to its completion.
struct Completed : Outcome {
  Completed(PyObject* f, PyObject* l) : Outcome(l), future(f) {}
  PyObject* future;  // owned
  OpResult result;   // the record not yet made a Python object
  Obj built;         // the result object made inside the task
  PyError error;
  bool is_error = false;
  std::string crash;  // non-empty: the task crashed

  // Made on the loop's thread and freed on the completing one, both under the interpreter lock, which guards
  // the free list: nodes go back and forth without a round through two threads' heaps.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  /// The task's thread, without the lock: takes the task's outcome. An SdkError becomes its exception here
  /// (map_sdk_err takes the lock for ApiError and DecodeError); a read-only view result is made here under a
  /// briefly taken lock.
  void absorb(Result<OpResult>&& r) noexcept {
    try {
      if (!r) {
        is_error = true;
        error = map_sdk_err(std::move(r).error());
        return;
      }
      result = std::move(*r);
      if (result.record != nullptr && result.desc->class_kind == ClassKind::ReadOnly) build();
    } catch (const std::exception& e) {
      crashed(e.what());
    } catch (...) {
      crashed("");
    }
  }

  /// The task's thread, without the lock: the task crashed with the text `what` (empty: none). The crash is
  /// reported on standard error now; completion fails the future with the crash exception.
  void crashed(const char* what) noexcept {
    const char* text = *what != '\0' ? what : "unknown error";
    std::fprintf(stderr, "trelvane_sdk: a task crashed: %s\n", text);
    try {
      crash = text;
    } catch (...) {
      crash = "out of memory";  // short enough to need no allocation
    }
  }

 private:
  void build() {
    LiveGil gil;
    if (!gil.ok()) return;  // the interpreter is finalizing: nothing completes any more
    built = in_python([this] { return wrap(result); });
    if (built) return;
    error.instance = take_exception();
    is_error = true;
    if (!error.instance) crashed("");
  }
};

/// Storage of freed Completed nodes. Guarded by the interpreter lock.
struct FreeNode {
  FreeNode* next;
};
FreeNode* g_completed_free = nullptr;
int g_completed_free_size = 0;
constexpr int kCompletedFreeMax = 256;

void* Completed::operator new(std::size_t size) {
  if (FreeNode* n = g_completed_free) {
    g_completed_free = n->next;
    --g_completed_free_size;
    return n;
  }
  return ::operator new(size);
}

void Completed::operator delete(void* p) noexcept {
  if (g_completed_free_size >= kCompletedFreeMax) return ::operator delete(p);
  g_completed_free = new (p) FreeNode{g_completed_free};
  ++g_completed_free_size;
}

/// Frees `c`. Under the lock.
void drop(Completed* c) {
  Py_DECREF(c->future);
  Py_DECREF(c->loop);
  delete c;
}

/// New reference to the value to hand to the future, or null with an error set.
Obj outcome_value(Completed& c, bool& is_exception) {
  is_exception = true;
  if (!c.crash.empty()) return crash_exception(c.crash.c_str());
  if (c.is_error) return c.error.materialize();
  is_exception = false;
  if (c.built) return std::move(c.built);
  if (c.result.record == nullptr) return Obj::borrow(Py_None);
  return wrap(c.result);
}

// ==== Completion ====

/// Completes `c` unless its future was cancelled: its value, then one call of its completer posted to the loop
/// with context None. A failure (to post, say) is queued for printing; the outcome is then lost. Under the lock.
void complete(Completed& c) {
  Obj cancelled = Obj::steal(PyObject_CallMethodNoArgs(c.future, g_str_cancelled));
  if (!cancelled) {
    report_error();  // read as not cancelled
  } else if (cancelled.get() == Py_True) {
    return;
  }
  bool is_exc = false;
  Obj value = outcome_value(c, is_exc);
  if (!value) {
    value = take_exception();
    is_exc = true;
    if (!value) return;
  }
  Obj method = Obj::steal(PyObject_GetAttr(c.future, is_exc ? g_str_set_exception : g_str_set_result));
  Obj completer = method ? make_completer(c.future, std::move(method), std::move(value)) : Obj{};
  if (!completer) return report_error();
  reinterpret_cast<CompleterObject*>(completer.get())->claim = std::move(c.result.claim);
  PyObject* argv[4] = {nullptr, c.loop, completer.get(), Py_None};  // [0]: room for the callee
  Obj r = Obj::steal(PyObject_VectorcallMethod(g_str_call_soon_threadsafe, argv + 1,
                                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, g_context_kwnames));
  if (!r) report_error();
}

}  // namespace

void hand_over(Outcome* o) {
  auto* c = static_cast<Completed*>(o);
  complete(*c);
  drop(c);
}

namespace {

// ==== The task's end ====

/// The operation this thread is starting (start_operation) and whether its sink was dropped unfinished meanwhile: a
/// start that fails raises instead, and its future, never handed out, must not complete.
thread_local Completed* t_starting = nullptr;
thread_local bool t_starting_dropped = false;

class FutureSink final : public RequestSink {
 public:
  FutureSink(Completed* c, std::shared_ptr<CallLink> link) : c_(c), link_(std::move(link)) {}
  ~FutureSink() override {
    link_->ended();
    if (c_ == nullptr) return;
    if (c_ == t_starting) {
      t_starting_dropped = true;  // start_operation decides
      return;
    }
    // Never finished (cannot happen by contract); still complete the future.
    c_->crashed("operation dropped");
    push_outcome(c_);
  }
  void finish(Result<OpResult>&& r) noexcept override {
    link_->ended();
    Completed* c = std::exchange(c_, nullptr);
    c->absorb(std::move(r));
    push_outcome(c);
  }
  void crash(const char* what) noexcept override {
    link_->ended();
    Completed* c = std::exchange(c_, nullptr);
    c->crashed(what);
    push_outcome(c);
  }

 private:
  Completed* c_;
  std::shared_ptr<CallLink> link_;
};

PyType_Slot g_hook_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(hook_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(hook_dealloc)},
    {0, nullptr},
};
PyType_Spec g_hook_spec = {"trelvane_sdk.OperationCancelHook", sizeof(HookObject), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_hook_slots};

PyType_Slot g_completer_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(completer_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(completer_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(completer_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(completer_clear)},
    {0, nullptr},
};
PyType_Spec g_completer_spec = {"trelvane_sdk.OperationCompleter", sizeof(CompleterObject), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                                g_completer_slots};

}  // namespace

int init_bridge() {
  // Each piece is made once; an import that failed half-way makes the rest on the next attempt.
  const auto type = [](PyTypeObject*& t, PyType_Spec& spec) {
    if (t == nullptr) t = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    return t != nullptr;
  };
  const auto name = [](PyObject*& s, const char* text) {
    if (s == nullptr) s = PyUnicode_InternFromString(text);
    return s != nullptr;
  };
  if (g_context_kwnames == nullptr) g_context_kwnames = Py_BuildValue("(s)", "context");
  if (init_completion() != 0) return -1;
  const bool ok = type(g_hook_type, g_hook_spec) && type(g_completer_type, g_completer_spec) &&
                  g_context_kwnames != nullptr && name(g_str_cancelled, "cancelled") &&
                  name(g_str_set_result, "set_result") && name(g_str_set_exception, "set_exception") &&
                  name(g_str_call_soon_threadsafe, "call_soon_threadsafe") &&
                  name(g_str_create_future, "create_future") && name(g_str_add_done_callback, "add_done_callback");
  return ok ? 0 : -1;
}

PyObject* start_operation(const OpDesc& op, const SdkConfig& cfg, void* args) {
  // Arguments are converted and their path segments checked; the builder's own refusal backs that up.
  auto spec = [&] {
    struct FreeArgs {
      const RecordDesc* desc;
      void* rec;
      ~FreeArgs() { desc->free(rec); }
    } free_args{op.args, args};  // also when the builder throws
    return op.build(args);
  }();
  if (!spec) {
    set_path_segment_error(spec.error().param);
    return nullptr;
  }
  try {
    rt::ensure_runtime();  // raises here, before any future exists, and is tried again by the next call
  } catch (...) {
    set_crash_error();
    return nullptr;
  }
  if (g_get_running_loop == nullptr) {
    Obj asyncio = Obj::steal(PyImport_ImportModule("asyncio"));
    if (!asyncio) return nullptr;
    g_get_running_loop = PyObject_GetAttrString(asyncio.get(), "get_running_loop");
    if (g_get_running_loop == nullptr) return nullptr;
  }
  if (prepare_error_printer() != 0) return nullptr;
  Obj loop = Obj::steal(PyObject_CallNoArgs(g_get_running_loop));
  if (!loop) return nullptr;
  Obj future = Obj::steal(PyObject_CallMethodNoArgs(loop.get(), g_str_create_future));
  if (!future) return nullptr;
  auto* hook = PyObject_New(HookObject, g_hook_type);
  if (hook == nullptr) return nullptr;
  new (&hook->link) std::shared_ptr<CallLink>();
  Obj hook_obj = Obj::steal(reinterpret_cast<PyObject*>(hook));
  Obj added = Obj::steal(PyObject_CallMethodOneArg(future.get(), g_str_add_done_callback, hook_obj.get()));
  if (!added) return nullptr;

  auto* c = new Completed(Py_NewRef(future.get()), loop.release());
  if (spec->bad_word) {
    // A word read as the operation runs is no word of its vocabulary: the operation ends with the reader's
    // ValueError on await and sends nothing.
    try {
      c->error = map_parse_err(*spec->bad_word);
    } catch (...) {
      drop(c);
      throw;
    }
    c->is_error = true;
    push_outcome(c);
    return future.release();
  }
  // Whatever throws below does so before the request is handed to another thread: the call raises, nothing is
  // sent, and the future, never handed out, is dropped without completing.
  t_starting = c;
  t_starting_dropped = false;
  try {
    auto link = std::make_shared<CallLink>();
    hook->link = link;
    link->started(send_request(cfg, std::move(*spec), op.result, std::make_unique<FutureSink>(c, link)));
  } catch (...) {
    t_starting = nullptr;
    drop(c);  // its sink, if it was made, is gone already
    set_crash_error();
    return nullptr;
  }
  t_starting = nullptr;
  if (t_starting_dropped) {
    c->crashed("operation dropped");
    push_outcome(c);
  }
  return future.release();
}

}  // namespace trv::py
