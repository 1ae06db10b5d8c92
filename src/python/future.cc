// src/python/future.cc — futures, cancellation, and the completion of operations on the blocking pool.
#include "future.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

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

/// future.cancelled(); a failure is printed and read as false. Needs the lock.
bool is_cancelled(PyObject* future) {
  Obj r = Obj::steal(PyObject_CallMethodNoArgs(future, g_str_cancelled));
  if (!r) {
    PyErr_Print();
    return false;
  }
  return r.get() == Py_True;
}

/// New reference to the pending exception (normalised, with its traceback), taking it; null if none is set.
Obj take_exception() {
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb != nullptr && v != nullptr) PyException_SetTraceback(v, tb);
  Py_XDECREF(t);
  Py_XDECREF(tb);
  return Obj::steal(v);
}

// ==== Cancellation hook: the future's done-callback ====

struct HookObject {
  PyObject_HEAD
  OpHandle op;
};

/// The loop's thread: a cancelled future abandons its request; any other end just lets the handle go.
PyObject* hook_call(PyObject* self, PyObject* args, PyObject*) {
  auto* h = reinterpret_cast<HookObject*>(self);
  if (PyTuple_GET_SIZE(args) >= 1 && h->op && is_cancelled(PyTuple_GET_ITEM(args, 0))) cancel_request(h->op);
  h->op.reset();
  Py_RETURN_NONE;
}

void hook_dealloc(PyObject* self) {
  auto* h = reinterpret_cast<HookObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  std::destroy_at(&h->op);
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

void completer_dealloc(PyObject* self) {
  auto* c = reinterpret_cast<CompleterObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  Py_CLEAR(c->future);
  Py_CLEAR(c->method);
  Py_CLEAR(c->value);
  c->claim.~shared_ptr();
  if (g_completer_free.size < CompleterFreeList::kMax) {
    // Kept as memory: make_completer makes it an object again.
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
    c = PyObject_New(CompleterObject, g_completer_type);
    if (c == nullptr) return {};
  }
  c->future = Py_NewRef(future);
  c->method = method.release();
  c->value = value.release();
  c->next_free = nullptr;
  new (&c->claim) std::shared_ptr<http::BodyClaim>();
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
struct Completed {
  Completed(PyObject* f, PyObject* l) : future(f), loop(l) {}
  PyObject* future;  // owned
  PyObject* loop;    // owned
  OpResult result;   // the record not yet made a Python object
  Obj built;         // the result object made inside the task
  PyError error;
  bool is_error = false;
  std::string crash;  // non-empty: the task crashed
  Completed* next = nullptr;  // in the completion queue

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

/// A blocking-pool thread: hands each item `next()` gives (null: none left) to `use` under the lock, as many as come
/// under one acquisition of it; the lock is taken first, so that items arriving while this thread waits for it are
/// served under the same acquisition. Once the interpreter is finalizing or the module's has ended, items are left
/// alone (leaked).
template <class Next, class Use>
void serve_under_lock(Next next, Use use) noexcept {
  for (;;) {
    LiveGil gil;
    for (;;) {
      auto* item = next();
      if (item == nullptr) return;
      if (!gil.ok() || module_interpreter_ended()) continue;
      in_python([&use, item] { use(item); });
      if (exit_started() || module_interpreter_ended()) break;  // left alone from now on
    }
  }
}

// ==== Errors met while completing ====

/// Prints the exception `e` (its reference taken) with its traceback, as PyErr_Print does. Under the lock.
void print_exception(PyObject* e) {
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(e))), e, PyException_GetTraceback(e));
  PyErr_Print();
}

/// Errors met while completing (a post that failed, say), printed to standard error in the order they were met by
/// one blocking-pool thread at a time: a standard error that blocks holds up that printing only, never a completion.
class ErrorPrinter {
 public:
  /// Under the lock, with an error set: takes the error and queues it for printing.
  void report() noexcept {
    Obj e = take_exception();
    if (!e) return;
    {
      std::unique_lock<std::mutex> g(m_);
      try {
        q_.push_back(e.get());
      } catch (...) {
        g.unlock();
        return print_exception(e.release());  // no room to queue it: printed here
      }
      e.release();
      if (active_) return;
      active_ = true;
    }
    try {
      rt::post_blocking([this] { print_all(); });
    } catch (...) {
      print_all();  // no thread can be started: printed here rather than lost
    }
  }

 private:
  void print_all() noexcept {
    serve_under_lock([this] { return take(); }, [](PyObject* e) { print_exception(e); });
  }

  /// The oldest queued error (its reference handed over); null (and no longer active) when there is none.
  PyObject* take() noexcept {
    std::lock_guard<std::mutex> g(m_);
    if (q_.empty()) {
      active_ = false;
      return nullptr;
    }
    PyObject* e = q_.front();
    q_.pop_front();
    return e;
  }

  std::mutex m_;
  std::deque<PyObject*> q_;  // guarded by m_: owned references
  bool active_ = false;      // guarded by m_: a thread is printing or has been asked to
};

ErrorPrinter* g_printer = nullptr;  // made by init_bridge: nothing that can fail runs as the library loads

// ==== Completion ====

/// Completes `c` unless its future was cancelled: its value, then one call of its completer posted to the loop
/// with context None. A failure (to post, say) is queued for printing; the outcome is then lost. Under the lock.
void complete(Completed& c) {
  Obj cancelled = Obj::steal(PyObject_CallMethodNoArgs(c.future, g_str_cancelled));
  if (!cancelled) {
    g_printer->report();  // read as not cancelled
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
  if (!completer) return g_printer->report();
  reinterpret_cast<CompleterObject*>(completer.get())->claim = std::move(c.result.claim);
  PyObject* argv[4] = {nullptr, c.loop, completer.get(), Py_None};  // [0]: room for the callee
  Obj r = Obj::steal(PyObject_VectorcallMethod(g_str_call_soon_threadsafe, argv + 1,
                                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, g_context_kwnames));
  if (!r) g_printer->report();
}

/// A hand-over (an outcome's question, result and post) still under way after this long, seen at two looks of the
/// watcher, leaves the outcomes queued behind it to another thread.
constexpr std::chrono::milliseconds kHandOverStall{5};
/// Looks the watcher takes with no thread completing before it ends.
constexpr int kWatchLinger = 20;

/// A blocking-pool thread completing outcomes.
struct Drainer {
  PyObject* loop = nullptr;    // borrowed: the loop of the hand-over under way; once set aside, the loop it serves
  bool aside = false;          // set aside: completes only `loop`'s outcomes, from its own list
  Completed* head = nullptr;   // set aside: its loop's outcomes, oldest first
  Completed** tail = &head;
  Drainer* next = nullptr;     // among the threads set aside
};

void append(Completed**& tail, Completed* c) noexcept {
  c->next = nullptr;
  *tail = c;
  tail = &c->next;
}

Completed* pop(Completed*& head, Completed**& tail) noexcept {
  Completed* c = head;
  if (c == nullptr) return nullptr;
  head = std::exchange(c->next, nullptr);
  if (head == nullptr) tail = &head;
  return c;
}

/// Outcomes waiting for completion and the blocking-pool threads completing them. One thread, the lead, completes
/// every loop's outcomes in turn, as many as are ready under one acquisition of the lock; outcomes that arrive
/// meanwhile queue up for it and wake nobody. While outcomes wait behind a lead, a watcher (a blocking-pool thread)
/// looks at it every kHandOverStall: a lead found in the same hand-over at two looks is set aside with that loop
/// (from then on it completes that loop's outcomes only, in order, and ends once it has none left) and the watcher
/// leads on. So a slow hand-over holds up its own loop's outcomes only, and a slow loop holds one thread at most.
class CompletionQueue {
 public:
  /// Any thread, without the lock.
  void push(Completed* c) noexcept {
    bool lead = false;
    {
      std::lock_guard<std::mutex> g(m_);
      for (Drainer* d = aside_; d != nullptr; d = d->next) {
        if (d->loop == c->loop) return append(d->tail, c);
      }
      append(tail_, c);
      if (leading_) {
        if (watching_) return;
        watching_ = true;
      } else {
        leading_ = lead = true;
      }
    }
    if (!lead) return start_watcher();
    // A blocking-pool thread (one that decoded a body as it arrived) completes here, saving a wake-up.
    if (rt::on_blocking_thread()) return serve();
    try {
      rt::post_blocking([this] { serve(); });
    } catch (...) {
      serve();  // no thread can be started: complete here rather than lose the outcome
    }
  }

 private:
  /// A blocking-pool thread: completes outcomes while it has any, as the lead or, once set aside, its loop's.
  /// Each outcome still gets its own question and its own post.
  void serve() noexcept {
    Drainer me;
    serve_under_lock([this, &me] { return next(me); }, [](Completed* c) {
      complete(*c);
      drop(c);
    });
  }

  /// The next outcome for `me`, oldest first; null when it has none, and then `me` is done: no longer the lead, or
  /// no longer set aside.
  Completed* next(Drainer& me) noexcept {
    std::lock_guard<std::mutex> g(m_);
    if (me.aside) {
      if (Completed* c = pop(me.head, me.tail)) return c;
      Drainer** p = &aside_;
      while (*p != &me) p = &(*p)->next;
      *p = me.next;
      return nullptr;
    }
    Completed* c = pop(head_, tail_);
    if (c == nullptr) {
      leading_ = false;
      lead_ = nullptr;
      return nullptr;
    }
    lead_ = &me;
    me.loop = c->loop;
    ++handovers_;
    return c;
  }

  void start_watcher() noexcept {
    try {
      rt::post_blocking([this] { watch(); });
    } catch (...) {
      std::lock_guard<std::mutex> g(m_);
      watching_ = false;  // the next outcome queued behind a lead asks again
    }
  }

  /// A blocking-pool thread: sets a lead found in the same hand-over at two looks aside, and leads on when outcomes
  /// wait. Ends after kWatchLinger looks in a row with no lead.
  void watch() noexcept {
    std::unique_lock<std::mutex> lk(m_);
    std::uint64_t seen = 0;  // the lead's hand-over at the last look; 0: none
    for (int idle = 0; idle < kWatchLinger;) {
      if (lead_ != nullptr && handovers_ == seen) {
        set_aside(*lead_);
        if (head_ != nullptr) {
          lk.unlock();  // this thread leads on, watched by another
          start_watcher();
          return serve();
        }
        leading_ = false;
      }
      idle = leading_ ? 0 : idle + 1;
      seen = lead_ != nullptr ? handovers_ : 0;
      lk.unlock();
      std::this_thread::sleep_for(kHandOverStall);
      lk.lock();
    }
    watching_ = false;
  }

  /// Under m_: `d`, the lead, completes from now on its loop's outcomes only, those queued already first.
  void set_aside(Drainer& d) noexcept {
    d.aside = true;
    Completed** p = &head_;
    while (Completed* c = *p) {
      if (c->loop == d.loop) {
        *p = c->next;
        append(d.tail, c);
      } else {
        p = &c->next;
      }
    }
    tail_ = p;
    d.next = aside_;
    aside_ = &d;
    lead_ = nullptr;
  }

  std::mutex m_;
  Completed* head_ = nullptr;   // guarded by m_: outcomes for the lead, oldest first
  Completed** tail_ = &head_;   // guarded by m_
  bool leading_ = false;        // guarded by m_: a lead is completing or has been asked to
  Drainer* lead_ = nullptr;     // guarded by m_: the lead while a hand-over of its is under way
  std::uint64_t handovers_ = 0;  // guarded by m_: hand-overs the leads began
  Drainer* aside_ = nullptr;    // guarded by m_: the threads set aside
  bool watching_ = false;       // guarded by m_: a watcher runs or has been asked to
};

CompletionQueue* g_queue = nullptr;  // made by init_bridge

/// A forked child starts with a queue and a printer of its own: the parent's may be held by a thread that is gone,
/// or marked as being served by one. One that cannot be made leaves the parent's.
[[maybe_unused]] const int g_queue_fork_hook = pthread_atfork(nullptr, nullptr, [] {
  try {
    if (g_queue != nullptr) g_queue = new CompletionQueue();
    if (g_printer != nullptr) g_printer = new ErrorPrinter();
  } catch (...) {
  }
});

CompletionQueue& queue() { return *g_queue; }

// ==== The task's end ====

/// The operation this thread is starting (start_operation) and whether its sink was dropped unfinished meanwhile: a
/// start that fails raises instead, and its future, never handed out, must not complete.
thread_local Completed* t_starting = nullptr;
thread_local bool t_starting_dropped = false;

class FutureSink final : public RequestSink {
 public:
  explicit FutureSink(Completed* c) : c_(c) {}
  ~FutureSink() override {
    if (c_ == nullptr) return;
    if (c_ == t_starting) {
      t_starting_dropped = true;  // start_operation decides
      return;
    }
    // Never finished (cannot happen by contract); still complete the future.
    c_->crashed("operation dropped");
    queue().push(c_);
  }
  void finish(Result<OpResult>&& r) noexcept override {
    Completed* c = std::exchange(c_, nullptr);
    c->absorb(std::move(r));
    queue().push(c);
  }
  void crash(const char* what) noexcept override {
    Completed* c = std::exchange(c_, nullptr);
    c->crashed(what);
    queue().push(c);
  }

 private:
  Completed* c_;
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
    {0, nullptr},
};
PyType_Spec g_completer_spec = {"trelvane_sdk.OperationCompleter", sizeof(CompleterObject), 0,
                                Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_completer_slots};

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
  try {
    if (g_queue == nullptr) g_queue = new CompletionQueue();
    if (g_printer == nullptr) g_printer = new ErrorPrinter();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  if (g_context_kwnames == nullptr) g_context_kwnames = Py_BuildValue("(s)", "context");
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
  Obj loop = Obj::steal(PyObject_CallNoArgs(g_get_running_loop));
  if (!loop) return nullptr;
  Obj future = Obj::steal(PyObject_CallMethodNoArgs(loop.get(), g_str_create_future));
  if (!future) return nullptr;
  auto* hook = PyObject_New(HookObject, g_hook_type);
  if (hook == nullptr) return nullptr;
  new (&hook->op) OpHandle();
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
    queue().push(c);
    return future.release();
  }
  // Whatever throws below does so before the request is handed to another thread: the call raises, nothing is
  // sent, and the future, never handed out, is dropped without completing.
  t_starting = c;
  t_starting_dropped = false;
  try {
    hook->op = send_request(cfg, std::move(*spec), op.result, std::make_unique<FutureSink>(c));
  } catch (...) {
    t_starting = nullptr;
    drop(c);  // its sink, if it was made, is gone already
    set_crash_error();
    return nullptr;
  }
  t_starting = nullptr;
  if (t_starting_dropped) {
    c->crashed("operation dropped");
    queue().push(c);
  }
  return future.release();
}

}  // namespace trv::py
