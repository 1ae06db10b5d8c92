// src/python/future.cc — futures, cancellation and batched completion of operations.
#include "future.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "errors.h"
#include "record_type.h"
#include "request.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

PyObject* g_get_running_loop = nullptr;  // asyncio.get_running_loop
PyTypeObject* g_hook_type = nullptr;
PyTypeObject* g_inbox_type = nullptr;
PyObject* g_context_kwnames = nullptr;  // ("context",)
PyObject* g_str_cancelled = nullptr;
PyObject* g_str_set_result = nullptr;
PyObject* g_str_set_exception = nullptr;
PyObject* g_str_call_soon_threadsafe = nullptr;
PyObject* g_str_call_soon = nullptr;
PyObject* g_str_create_future = nullptr;
PyObject* g_str_add_done_callback = nullptr;

// ==== Cancellation hook: the future's done-callback ====

struct HookObject {
  PyObject_HEAD
  http::TransferRef transfer;
};

/// future.cancelled(); a failure is printed and read as false.
bool is_cancelled(PyObject* future);

PyObject* hook_call(PyObject* self, PyObject* args, PyObject*) {
  auto* h = reinterpret_cast<HookObject*>(self);
  if (PyTuple_GET_SIZE(args) >= 1 && h->transfer && is_cancelled(PyTuple_GET_ITEM(args, 0))) {
    http::cancel(h->transfer);
  }
  h->transfer.reset();
  Py_RETURN_NONE;
}

void hook_dealloc(PyObject* self) {
  auto* h = reinterpret_cast<HookObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  std::destroy_at(&h->transfer);
  tp->tp_free(self);
  Py_DECREF(tp);
}

// ==== Inbox: one per event loop with outcomes to set ====

struct Completed;

/// The outcomes handed to one loop, shared by its inbox and every operation started on it. While a call of
/// the inbox is scheduled on the loop (`armed`), the thread that ends an operation appends its outcome here
/// without the interpreter lock and wakes nothing: the scheduled call takes it. Otherwise the outcome goes
/// through the completion queue, whose thread takes the lock and schedules the call.
struct Lane {
  explicit Lane(PyObject* l) : loop(l) {}
  ~Lane();
  std::mutex m;
  std::vector<Completed*> items;  // guarded by m; owned
  bool armed = false;              // guarded by m
  PyObject* const loop;            // key in lanes(); alive while anything holding the lane holds the loop
  PyObject* inbox = nullptr;       // under the lock: the lane's inbox while it lives, borrowed
};

/// Lanes by loop, under the lock. A lane lives while an operation or an inbox holds it, and every lane is
/// dropped under the lock, where it leaves this map.
std::unordered_map<PyObject*, std::weak_ptr<Lane>>& lanes() {
  static auto* m = new std::unordered_map<PyObject*, std::weak_ptr<Lane>>();
  return *m;
}

Lane::~Lane() {
  auto it = lanes().find(loop);
  if (it != lanes().end() && it->second.expired()) lanes().erase(it);
}

/// The lane of `loop`, made if it has none. Under the lock.
std::shared_ptr<Lane> lane_for(PyObject* loop) {
  auto& m = lanes();
  auto it = m.find(loop);
  if (it != m.end()) {
    if (std::shared_ptr<Lane> l = it->second.lock()) return l;
  }
  auto l = std::make_shared<Lane>(loop);
  m.insert_or_assign(loop, l);
  return l;
}

struct Completed {
  Completed(PyObject* f, PyObject* l, std::shared_ptr<Lane> ln) : future(f), loop(l), lane(std::move(ln)) {}
  PyObject* future;  // owned
  PyObject* loop;    // owned
  std::shared_ptr<Lane> lane;
  Result<OpResult> outcome{OpResult{}};
  PyError error;
  bool is_error = false;
  std::string crash;  // non-empty: the task crashed
  std::optional<UnjudgedResponse> unjudged;  // judged on the loop's thread, without the lock, before it is set

  /// Takes the task's outcome.
  void absorb(Result<OpResult>&& r) noexcept {
    try {
      if (r) {
        outcome = std::move(r);
      } else {
        is_error = true;
        error = map_sdk_err(std::move(r).error());
      }
    } catch (const std::exception& e) {
      crash = e.what();
    } catch (...) {
      crash = "unknown error";
    }
  }
};

/// Frees `c`. Under the lock.
void drop(Completed* c) {
  Py_DECREF(c->future);
  Py_DECREF(c->loop);
  c->error.instance = Obj{};
  delete c;
}

/// Budget of one loop pass: the awaiting tasks resume in the next pass, so a burst of completions runs in
/// slices and the loop's timers and other callbacks get their turn between slices. An outcome counts 1, or
/// kLargeCost when its result was decoded from more than kFreeOnLoopBytes (its task has more to read).
constexpr std::size_t kPassBudget = 16;
constexpr std::size_t kLargeCost = 8;

/// Results decoded from bodies up to this size are freed where their last reference goes.
constexpr std::size_t kFreeOnLoopBytes = 64 << 10;

/// The call a lane schedules on its loop. Everything here runs under the interpreter lock.
struct InboxObject {
  PyObject_HEAD
  PyObject* loop;  // owned
  std::shared_ptr<Lane> lane;
  std::deque<Completed*> ready;  // taken from the lane, set in the coming passes; owned
};

/// Drops the lane's outcomes and the taken ones: the loop will not run a call of the inbox (it failed to
/// schedule, or the loop dropped it unrun).
void retire(InboxObject* in) {
  std::vector<Completed*> left;
  {
    std::lock_guard<std::mutex> g(in->lane->m);
    left.swap(in->lane->items);
    in->lane->armed = false;
  }
  for (Completed* c : left) drop(c);
  while (!in->ready.empty()) {
    Completed* c = in->ready.front();
    in->ready.pop_front();
    drop(c);
  }
}

/// New reference to the value to hand to the future, or null with an error set.
Obj outcome_value(Completed& c, bool& is_exception);

/// Sets the outcome of `c` on its future unless it was cancelled.
void settle(Completed& c) {
  if (is_cancelled(c.future)) return;
  bool is_exc = false;
  Obj value = outcome_value(c, is_exc);
  if (!value) {
    PyObject *t, *v, *tb;
    PyErr_Fetch(&t, &v, &tb);
    PyErr_NormalizeException(&t, &v, &tb);
    if (tb != nullptr) PyException_SetTraceback(v, tb);
    Py_XDECREF(t);
    Py_XDECREF(tb);
    value = Obj::steal(v);
    is_exc = true;
  }
  PyObject* name = is_exc ? g_str_set_exception : g_str_set_result;
  Obj r = Obj::steal(PyObject_CallMethodOneArg(c.future, name, value.get()));
  if (!r) PyErr_WriteUnraisable(c.future);
}

std::size_t cost(const Completed& c) {
  if (c.unjudged) return 1;
  return !c.is_error && c.crash.empty() && c.outcome && c.outcome->body_bytes > kFreeOnLoopBytes ? kLargeCost : 1;
}

PyObject* inbox_call(PyObject* self, PyObject*, PyObject*) {
  Obj keep = Obj::borrow(self);
  auto* in = reinterpret_cast<InboxObject*>(self);
  Lane& lane = *in->lane;
  {
    std::lock_guard<std::mutex> g(lane.m);
    for (Completed* c : lane.items) in->ready.push_back(c);
    lane.items.clear();
  }
  // This pass's outcomes (each costs at least 1, so at most kPassBudget of them).
  Completed* pass[kPassBudget];
  std::size_t n = 0;
  for (std::size_t spent = 0; !in->ready.empty() && spent < kPassBudget;) {
    Completed* c = in->ready.front();
    in->ready.pop_front();
    spent += cost(*c);
    pass[n++] = c;
  }
  // Small bodies are judged and decoded here, with the interpreter lock released once for the whole pass;
  // whether a future was cancelled is asked once, as its outcome is set.
  const bool judge = std::any_of(pass, pass + n, [](const Completed* c) { return c->unjudged.has_value(); });
  if (judge) {
    Py_BEGIN_ALLOW_THREADS
    for (std::size_t i = 0; i < n; ++i) {
      Completed& c = *pass[i];
      if (!c.unjudged) continue;
      c.absorb(c.unjudged->judge());
      c.unjudged.reset();
    }
    Py_END_ALLOW_THREADS
  }
  for (std::size_t i = 0; i < n; ++i) {
    settle(*pass[i]);
    drop(pass[i]);
  }
  if (in->ready.empty()) {
    std::lock_guard<std::mutex> g(lane.m);
    if (lane.items.empty()) {
      lane.armed = false;
      Py_RETURN_NONE;
    }
  }
  // The rest in a later pass of the same loop.
  Obj again = Obj::steal(PyObject_CallMethodOneArg(in->loop, g_str_call_soon, self));
  if (!again) {
    PyErr_Print();
    retire(in);
  }
  Py_RETURN_NONE;
}

void inbox_dealloc(PyObject* self) {
  auto* in = reinterpret_cast<InboxObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  if (in->lane->inbox == self) in->lane->inbox = nullptr;
  retire(in);
  std::destroy_at(&in->ready);
  std::destroy_at(&in->lane);
  Py_XDECREF(in->loop);
  tp->tp_free(self);
  Py_DECREF(tp);
}

/// New reference to the inbox of the lane of `c`, made if it has none; null with an error set.
Obj inbox_for(Completed& c) {
  Lane& lane = *c.lane;
  if (lane.inbox != nullptr) return Obj::borrow(lane.inbox);
  auto* in = PyObject_New(InboxObject, g_inbox_type);
  if (in == nullptr) return {};
  in->loop = Py_NewRef(c.loop);
  new (&in->lane) std::shared_ptr<Lane>(c.lane);
  new (&in->ready) std::deque<Completed*>();
  lane.inbox = reinterpret_cast<PyObject*>(in);
  return Obj::steal(reinterpret_cast<PyObject*>(in));
}

/// Schedules one call of the armed inbox `in` on its loop; a failure (a closed loop) is printed and the
/// lane's outcomes are dropped.
void schedule(InboxObject* in) {
  Obj post = Obj::steal(PyObject_GetAttr(in->loop, g_str_call_soon_threadsafe));
  Obj r;
  if (post) {
    PyObject* argv[2] = {reinterpret_cast<PyObject*>(in), Py_None};
    r = Obj::steal(PyObject_Vectorcall(post.get(), argv, 1, g_context_kwnames));
  }
  if (!r) {
    PyErr_Print();
    retire(in);
  }
}

// ==== Outcomes and the completion queue ====

class CompletionQueue {
 public:
  void push(Completed* c) {
    bool schedule = false;
    {
      std::lock_guard<std::mutex> g(m_);
      items_.push_back(c);
      if (!scheduled_) scheduled_ = schedule = true;
    }
    if (!schedule) return;
    // A blocking-pool thread (one that decoded a body as it arrived) completes here, saving a wake-up.
    if (rt::on_blocking_thread()) return drain();
    rt::post_blocking([this] { drain(); });
  }

 private:
  void drain() {
    std::vector<Completed*> batch;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(m_);
        if (items_.empty()) {
          scheduled_ = false;
          return;
        }
        batch.swap(items_);
      }
      complete(batch);
      batch.clear();
    }
  }

  static void complete(std::vector<Completed*>& batch);

  std::mutex m_;
  std::vector<Completed*> items_;
  bool scheduled_ = false;
};

CompletionQueue& queue() {
  static auto* q = new CompletionQueue();
  return *q;
}

/// Any thread. Hands `c` to its loop: straight into its lane while a call of the inbox is scheduled there,
/// else through the completion queue.
void hand_over(Completed* c) {
  Lane& lane = *c->lane;
  {
    std::lock_guard<std::mutex> g(lane.m);
    if (lane.armed) {
      try {
        lane.items.push_back(c);
        return;
      } catch (...) {
      }
    }
  }
  queue().push(c);
}

bool is_cancelled(PyObject* future) {
  Obj r = Obj::steal(PyObject_CallMethodNoArgs(future, g_str_cancelled));
  if (!r) {
    PyErr_Print();
    return false;
  }
  return r.get() == Py_True;
}

Obj outcome_value(Completed& c, bool& is_exception) {
  if (!c.crash.empty()) {
    is_exception = true;
    Obj msg = str("task crashed: " + c.crash);
    return msg ? Obj::steal(PyObject_CallOneArg(crash_type(), msg.get())) : Obj{};
  }
  if (c.is_error) {
    is_exception = true;
    return c.error.materialize();
  }
  is_exception = false;
  OpResult& r = *c.outcome;
  if (r.record == nullptr) return Obj::borrow(Py_None);
  const RecordDesc* d = r.desc;
  // Freeing a small result costs less than handing it to a worker.
  if (r.body_bytes <= kFreeOnLoopBytes) return wrap_record(*d, r.release());
  return wrap_result(*d, r.release());
}

void CompletionQueue::complete(std::vector<Completed*>& batch) {
  LiveGil gil;
  if (!gil.ok()) return;  // the interpreter is exiting: leave Python objects alone
  std::vector<Obj> touched;  // the inboxes armed here, alive until scheduled
  for (Completed* c : batch) {
    Obj inbox = inbox_for(*c);
    if (!inbox) {
      PyErr_Print();
      drop(c);
      continue;
    }
    bool arm = false;
    {
      std::lock_guard<std::mutex> g(c->lane->m);
      c->lane->items.push_back(c);
      arm = !std::exchange(c->lane->armed, true);
    }
    if (arm) touched.push_back(std::move(inbox));
  }
  for (Obj& in : touched) schedule(reinterpret_cast<InboxObject*>(in.get()));
}

// ==== The task's end: turning an SdkError into the exception, then completion ====

class FutureSink final : public RequestSink {
 public:
  explicit FutureSink(Completed* c) : c_(c) {}
  ~FutureSink() override {
    if (c_ != nullptr) {
      // Never finished (cannot happen by contract); still complete the future.
      c_->crash = "operation dropped";
      hand_over(c_);
    }
  }
  void finish(Result<OpResult>&& r) noexcept override {
    Completed* c = std::exchange(c_, nullptr);
    c->absorb(std::move(r));
    hand_over(c);
  }
  void finish_unjudged(UnjudgedResponse&& r) noexcept override {
    Completed* c = std::exchange(c_, nullptr);
    c->unjudged.emplace(std::move(r));
    hand_over(c);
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

PyType_Slot g_inbox_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(inbox_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(inbox_dealloc)},
    {0, nullptr},
};
PyType_Spec g_inbox_spec = {"trelvane_sdk.OperationCompleter", sizeof(InboxObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, g_inbox_slots};

PyObject* intern(const char* s) { return PyUnicode_InternFromString(s); }

}  // namespace

int init_bridge() {
  if (g_hook_type != nullptr) return 0;
  g_hook_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_hook_spec));
  g_inbox_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_inbox_spec));
  g_context_kwnames = Py_BuildValue("(s)", "context");
  g_str_cancelled = intern("cancelled");
  g_str_set_result = intern("set_result");
  g_str_set_exception = intern("set_exception");
  g_str_call_soon_threadsafe = intern("call_soon_threadsafe");
  g_str_call_soon = intern("call_soon");
  g_str_create_future = intern("create_future");
  g_str_add_done_callback = intern("add_done_callback");
  if (!g_hook_type || !g_inbox_type || !g_context_kwnames || !g_str_cancelled || !g_str_set_result ||
      !g_str_set_exception || !g_str_call_soon_threadsafe || !g_str_call_soon || !g_str_create_future || !g_str_add_done_callback) {
    return -1;
  }
  return install_exit_guard();
}

PyObject* start_operation(const OpDesc& op, const SdkConfig& cfg, void* args) {
  // Arguments are converted and their path segments checked; the builder's own refusal backs that up.
  auto spec = op.build(args);
  op.args->free(args);
  if (!spec) {
    set_path_segment_error(spec.error().param);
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
  new (&hook->transfer) http::TransferRef();
  Obj hook_obj = Obj::steal(reinterpret_cast<PyObject*>(hook));
  Obj added = Obj::steal(PyObject_CallMethodOneArg(future.get(), g_str_add_done_callback, hook_obj.get()));
  if (!added) return nullptr;

  std::shared_ptr<Lane> lane = lane_for(loop.get());
  auto* c = new Completed(Py_NewRef(future.get()), loop.release(), std::move(lane));
  if (spec->bad_word) {
    // A word read as the operation runs is no word of its vocabulary: the operation ends with the reader's
    // ValueError on await and sends nothing.
    c->is_error = true;
    c->error = map_parse_err(*spec->bad_word);
    hand_over(c);
    return future.release();
  }
  try {
    hook->transfer = send_request(cfg, std::move(*spec), op.result, std::make_unique<FutureSink>(c));
  } catch (...) {
    set_crash_error();
    return nullptr;
  }
  return future.release();
}

}  // namespace trv::py
