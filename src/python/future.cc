// src/python/future.cc — futures, cancellation and batched completion of operations.
#include "future.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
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

// ==== Cancellation hook: the future's done-callback ====

struct HookObject {
  PyObject_HEAD
  http::TransferRef transfer;
};

/// future.cancelled(); a failure is printed and read as false.
bool is_cancelled(PyObject* future) {
  Obj r = Obj::steal(PyObject_CallMethodNoArgs(future, g_str_cancelled));
  if (!r) {
    PyErr_Print();
    return false;
  }
  return r.get() == Py_True;
}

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

struct Posted {
  PyObject* future;  // owned
  PyObject* method;  // owned: bound set_result / set_exception
  PyObject* value;   // owned
};

void release(Posted& p) {
  Py_CLEAR(p.future);
  Py_CLEAR(p.method);
  Py_CLEAR(p.value);
}

/// Outcomes set per loop pass: the awaiting tasks resume in the next pass, so a burst of completions runs in
/// slices and the loop's timers and other callbacks get their turn between slices.
constexpr std::size_t kOutcomesPerPass = 2;

/// The outcomes waiting for one loop. While it holds any, exactly one call of it is scheduled on that loop;
/// everything here runs under the interpreter lock.
struct InboxObject {
  PyObject_HEAD
  PyObject* loop;  // owned
  std::deque<Posted> items;
  bool scheduled;
};

/// Inboxes by loop, borrowed: an inbox lives while its loop holds a scheduled call of it (or a completion
/// batch fills it) and leaves the map when it goes. So a loop that is closed, dropping that call unrun, frees
/// the inbox and its outcomes, and with them its own last references.
std::unordered_map<PyObject*, PyObject*>& inboxes() {
  static auto* m = new std::unordered_map<PyObject*, PyObject*>();
  return *m;
}

/// Drops the outcomes of an emptied or failed inbox; no call of it is scheduled any more.
void retire(InboxObject* in) {
  for (auto& p : in->items) release(p);
  in->items.clear();
  in->scheduled = false;
}

PyObject* inbox_call(PyObject* self, PyObject*, PyObject*) {
  Obj keep = Obj::borrow(self);
  auto* in = reinterpret_cast<InboxObject*>(self);
  for (std::size_t n = 0; n < kOutcomesPerPass && !in->items.empty(); ++n) {
    Posted p = in->items.front();
    in->items.pop_front();
    if (!is_cancelled(p.future)) {
      PyObject* r = PyObject_CallOneArg(p.method, p.value);
      if (r == nullptr) {
        PyErr_WriteUnraisable(p.method);
      } else {
        Py_DECREF(r);
      }
    }
    release(p);
  }
  if (in->items.empty()) {
    retire(in);
  } else {
    // The rest in a later pass of the same loop.
    Obj again = Obj::steal(PyObject_CallMethod(in->loop, "call_soon", "O", self));
    if (!again) {
      PyErr_Print();
      retire(in);
    }
  }
  Py_RETURN_NONE;
}

void inbox_dealloc(PyObject* self) {
  auto* in = reinterpret_cast<InboxObject*>(self);
  PyTypeObject* tp = Py_TYPE(self);
  auto it = inboxes().find(in->loop);
  if (it != inboxes().end() && it->second == self) inboxes().erase(it);
  for (auto& p : in->items) release(p);
  std::destroy_at(&in->items);
  Py_XDECREF(in->loop);
  tp->tp_free(self);
  Py_DECREF(tp);
}

/// New reference to the inbox of `loop`, made if it has none; null with an error set.
Obj inbox_for(PyObject* loop) {
  auto it = inboxes().find(loop);
  if (it != inboxes().end()) return Obj::borrow(it->second);
  auto* in = PyObject_New(InboxObject, g_inbox_type);
  if (in == nullptr) return {};
  in->loop = Py_NewRef(loop);
  new (&in->items) std::deque<Posted>();
  in->scheduled = false;
  inboxes().emplace(loop, reinterpret_cast<PyObject*>(in));
  return Obj::steal(reinterpret_cast<PyObject*>(in));
}

/// Makes sure one call of the inbox is scheduled on its loop; a failure (a closed loop) is printed and its
/// outcomes are dropped.
void schedule(InboxObject* in) {
  if (in->scheduled || in->items.empty()) return;
  Obj post = Obj::steal(PyObject_GetAttr(in->loop, g_str_call_soon_threadsafe));
  Obj r;
  if (post) {
    PyObject* argv[2] = {reinterpret_cast<PyObject*>(in), Py_None};
    r = Obj::steal(PyObject_Vectorcall(post.get(), argv, 1, g_context_kwnames));
  }
  if (!r) {
    PyErr_Print();
    retire(in);
    return;
  }
  in->scheduled = true;
}

// ==== Outcomes and the completion queue ====

struct Completed {
  Completed(PyObject* f, PyObject* l, PyObject* c) : future(f), loop(l), ctx(c) {}
  PyObject* future;  // owned
  PyObject* loop;    // owned
  PyObject* ctx;     // owned: the caller's context, travelling with the task
  Result<OpResult> outcome{OpResult{}};
  PyError error;
  bool is_error = false;
  std::string crash;  // non-empty: the task crashed
};

class CompletionQueue {
 public:
  void push(Completed* c) {
    bool schedule = false;
    {
      std::lock_guard<std::mutex> g(m_);
      items_.push_back(c);
      if (!scheduled_) scheduled_ = schedule = true;
    }
    if (schedule) rt::post_blocking([this] { drain(); });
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

/// New reference to the value to hand to the future, or null with an error set.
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
  return wrap_result(*d, r.release());
}

void CompletionQueue::complete(std::vector<Completed*>& batch) {
  LiveGil gil;
  if (!gil.ok()) return;  // the interpreter is exiting: leave Python objects alone
  std::vector<Obj> touched;  // the inboxes filled, alive until scheduled
  for (Completed* c : batch) {
    if (!is_cancelled(c->future)) {
      bool is_exc = false;
      Obj value = outcome_value(*c, is_exc);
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
      Obj method = Obj::steal(PyObject_GetAttr(c->future, is_exc ? g_str_set_exception : g_str_set_result));
      if (!method) {
        PyErr_Print();
      } else {
        Obj inbox = inbox_for(c->loop);
        if (!inbox) {
          PyErr_Print();
        } else {
          auto* in = reinterpret_cast<InboxObject*>(inbox.get());
          in->items.push_back(Posted{Py_NewRef(c->future), method.release(), value.release()});
          const auto same = [&](const Obj& o) { return o.get() == inbox.get(); };
          if (std::none_of(touched.begin(), touched.end(), same)) touched.push_back(std::move(inbox));
        }
      }
    }
  }
  for (Obj& in : touched) schedule(reinterpret_cast<InboxObject*>(in.get()));
  touched.clear();
  for (Completed* c : batch) {
    Py_DECREF(c->future);
    Py_DECREF(c->loop);
    Py_XDECREF(c->ctx);
    c->error.instance = Obj{};
    delete c;
  }
}

// ==== The task's end: turning an SdkError into the exception, then completion ====

class FutureSink final : public RequestSink {
 public:
  explicit FutureSink(Completed* c) : c_(c) {}
  ~FutureSink() override {
    if (c_ != nullptr) {
      // Never finished (cannot happen by contract); still complete the future.
      c_->crash = "operation dropped";
      queue().push(c_);
    }
  }
  void finish(Result<OpResult>&& r) noexcept override {
    Completed* c = std::exchange(c_, nullptr);
    try {
      if (r) {
        c->outcome = std::move(r);
      } else {
        c->is_error = true;
        c->error = map_sdk_err(std::move(r).error());
      }
    } catch (const std::exception& e) {
      c->crash = e.what();
    } catch (...) {
      c->crash = "unknown error";
    }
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
  if (!g_hook_type || !g_inbox_type || !g_context_kwnames || !g_str_cancelled || !g_str_set_result ||
      !g_str_set_exception || !g_str_call_soon_threadsafe) {
    return -1;
  }
  return install_exit_guard();
}

PyObject* start_operation(const OpDesc& op, const SdkConfig& cfg, void* args) {
  // Arguments are converted; build the request (path segments are checked here).
  auto spec = op.build(args);
  op.args->free(args);
  if (!spec) {
    std::string msg = "argument '" + std::string(spec.error().param) +
                      "': a path segment must not be empty, \".\" or \"..\"";
    PyErr_SetString(PyExc_ValueError, msg.c_str());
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
  Obj ctx = Obj::steal(PyContext_CopyCurrent());
  if (!ctx) return nullptr;
  Obj future = Obj::steal(PyObject_CallMethod(loop.get(), "create_future", nullptr));
  if (!future) return nullptr;
  auto* hook = PyObject_New(HookObject, g_hook_type);
  if (hook == nullptr) return nullptr;
  new (&hook->transfer) http::TransferRef();
  Obj hook_obj = Obj::steal(reinterpret_cast<PyObject*>(hook));
  Obj added = Obj::steal(PyObject_CallMethod(future.get(), "add_done_callback", "O", hook_obj.get()));
  if (!added) return nullptr;

  auto* c = new Completed(Py_NewRef(future.get()), loop.release(), ctx.release());
  if (spec->bad_word) {
    // A word read as the operation runs is no word of its vocabulary: the operation ends with the reader's
    // ValueError on await and sends nothing.
    c->is_error = true;
    c->error = map_parse_err(*spec->bad_word);
    queue().push(c);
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
