// src/python/completion.cc — completion on the blocking pool: the queue of outcomes, the threads handing them over
// (a lead, its watcher, threads set aside with slow loops) and the printer of errors met meanwhile.
#include "completion.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <utility>

#include "runtime/runtime.h"

namespace trv::py {

Obj take_exception() noexcept {
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb != nullptr && v != nullptr) PyException_SetTraceback(v, tb);
  Py_XDECREF(t);
  Py_XDECREF(tb);
  return Obj::steal(v);
}

namespace {

PyObject* g_format_exception = nullptr;  // traceback.format_exception
PyObject* g_str_write = nullptr;
PyObject* g_str_flush = nullptr;
PyObject* g_str_empty = nullptr;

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

/// Characters of error text that may wait to be printed; errors met beyond it are counted instead.
constexpr std::size_t kMaxUnprintedChars = std::size_t{1} << 20;

/// New reference to the text of the exception `e` with its traceback, as the interpreter prints it; null with an
/// error set. Under the lock.
Obj format_exception(PyObject* e) {
  Obj lines = Obj::steal(PyObject_CallOneArg(g_format_exception, e));
  return lines ? Obj::steal(PyUnicode_Join(g_str_empty, lines.get())) : Obj{};
}

/// Writes `text` to sys.stderr (when there is one) and flushes it; a failure to do so is dropped. Under the lock.
void write_stderr(PyObject* text) {
  Obj f = Obj::borrow(PySys_GetObject("stderr"));
  if (!f || f.get() == Py_None) return;
  Obj r = Obj::steal(PyObject_CallMethodOneArg(f.get(), g_str_write, text));
  if (r) r = Obj::steal(PyObject_CallMethodNoArgs(f.get(), g_str_flush));
  if (!r) PyErr_Clear();
}

/// Errors met while completing (a post that failed, say), printed to standard error in the order they were met by
/// one blocking-pool thread at a time: a standard error that blocks holds up that printing only, never a completion.
/// What waits is each error's text, at most kMaxUnprintedChars of it.
class ErrorPrinter {
 public:
  void report() {
    Obj e = take_exception();
    if (!e) return;
    if (full() || g_format_exception == nullptr) return queue({});
    Obj text = format_exception(e.get());
    e = Obj();  // the error goes here, with whatever its traceback's frames held
    if (!text) PyErr_Clear();
    queue(std::move(text));
  }

 private:
  /// An error's text (owned) and its length, or (text null) the number of errors not printed at that place.
  struct Entry {
    PyObject* text;
    std::size_t n;
  };

  bool full() noexcept {
    std::lock_guard<std::mutex> g(m_);
    return chars_ >= kMaxUnprintedChars;
  }

  /// Under the lock: queues `text`, or counts an error not printed when it is null or there is no room for it, and
  /// has a thread print unless one is at it.
  void queue(Obj text) noexcept {
    {
      std::lock_guard<std::mutex> g(m_);
      const std::size_t n = text ? static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.get())) : 0;
      if (text && chars_ < kMaxUnprintedChars && add(Entry{text.get(), n})) {
        text.release();
        chars_ += n;
      } else if (!q_.empty() && q_.back().text == nullptr) {
        ++q_.back().n;
      } else {
        add(Entry{nullptr, 1});
      }
      if (active_) return;
      active_ = true;
    }
    try {
      rt::post_blocking([this] { print_all(); });
    } catch (...) {
      print_all();  // no thread can be started: printed here rather than lost
    }
  }

  bool add(Entry e) noexcept {
    try {
      q_.push_back(e);
      return true;
    } catch (...) {
      return false;
    }
  }

  void print_all() noexcept {
    serve_under_lock([this] { return take(); }, [](Entry* e) { print(*e); });
  }

  /// The oldest entry, kept in current_ for the one thread printing; null (and no longer active) when there is none.
  Entry* take() noexcept {
    std::lock_guard<std::mutex> g(m_);
    if (q_.empty()) {
      active_ = false;
      return nullptr;
    }
    current_ = q_.front();
    q_.pop_front();
    if (current_.text != nullptr) chars_ -= current_.n;
    return &current_;
  }

  static void print(const Entry& e) {
    Obj text = e.text != nullptr
                   ? Obj::steal(e.text)
                   : Obj::steal(PyUnicode_FromFormat("trelvane_sdk: %zu more errors not printed\n", e.n));
    if (text) return write_stderr(text.get());
    PyErr_Clear();
  }

  std::mutex m_;
  std::deque<Entry> q_;         // guarded by m_
  std::size_t chars_ = 0;       // guarded by m_: the length of the texts in q_
  bool active_ = false;         // guarded by m_: a thread is printing or has been asked to
  Entry current_{nullptr, 0};   // the entry being printed
};

ErrorPrinter* g_printer = nullptr;  // made by init_completion: nothing that can fail runs as the library loads

// ==== Completion ====

using Clock = std::chrono::steady_clock;

/// A hand-over (an outcome's question, result and post) still under way after this long, seen at two looks of the
/// watcher, leaves the outcomes queued behind it to another thread.
constexpr std::chrono::milliseconds kHandOverStall{5};
/// Looks the watcher takes with no thread completing before it ends.
constexpr int kWatchLinger = 20;
/// A lead's hand-over shorter than this is instant; longer ones add up, per loop, over a pass of kPass.
constexpr std::chrono::microseconds kInstant{1000};
constexpr std::chrono::milliseconds kPass{100};
/// Threads set aside with slow loops. From kMaxHeld on, the lead takes the outcomes of loops known to be quick
/// first, then the newest ones; once a stall brings them to kHeldCeiling, the outcomes queued before it, of loops not
/// known to be quick, wait for a held thread; from kHeldLimit on, every outcome of such a loop does. The rest of the
/// blocking pool stays for the loops that take their results at once.
constexpr std::size_t kMaxHeld = rt::kMaxBlockingThreads / 2;
constexpr std::size_t kHeldCeiling = kMaxHeld + rt::kMaxBlockingThreads / 8;
constexpr std::size_t kHeldLimit = rt::kMaxBlockingThreads / 4 * 3;

/// A blocking-pool thread completing outcomes.
struct Drainer {
  PyObject* loop = nullptr;    // borrowed: the loop of the hand-over under way; once set aside, the loop it serves
  bool quick = false;          // completes the outcomes of quick loops moved off a slow pass
  bool aside = false;          // set aside: completes only `loop`'s outcomes, from its own list
  Outcome* head = nullptr;     // set aside: its loop's outcomes, oldest first
  Outcome** tail = &head;
  Drainer* next = nullptr;     // among the threads set aside
  std::uint64_t began = 0;     // the lead: outcomes queued when its hand-over began
  Clock::time_point since;     // the lead: when its hand-over began
};

void append(Outcome**& tail, Outcome* c) noexcept {
  c->next = nullptr;
  *tail = c;
  tail = &c->next;
}

Outcome* pop(Outcome*& head, Outcome**& tail) noexcept {
  Outcome* c = head;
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
/// leads on. The lead sets itself aside the same way once a loop's hand-overs that were not instant took more than
/// kHandOverStall within a pass. So a slow hand-over holds up its own loop's outcomes only, and a slow loop holds
/// one thread at most; the threads held are bounded (kMaxHeld, kHeldCeiling, kHeldLimit), and a held thread whose
/// loop has no outcome left takes on the loop that has waited longest for one. Loops each a little slow add up
/// too: once the hand-overs of a pass that were not instant took more than kHandOverStall in all, the outcomes of
/// loops known to be quick go to a second thread (the quick lead, watched like the lead) until the pass ends.
class CompletionQueue {
 public:
  /// Any thread, without the lock.
  void push(Outcome* c) noexcept {
    bool lead = false;
    bool quick = false;
    {
      std::lock_guard<std::mutex> g(m_);
      c->seq = ++pushed_;
      for (Drainer* d = aside_; d != nullptr; d = d->next) {
        if (d->loop == c->loop) return append(d->tail, c);
      }
      if (waits_for_held(c)) return;
      quick = diverting_ && is_quick(c->loop);
      append(quick ? quick_tail_ : tail_, c);
      bool& leading = quick ? quick_leading_ : leading_;
      if (leading) {
        if (watching_) return;
        watching_ = true;
      } else {
        leading = lead = true;
      }
    }
    if (!lead) return start_watcher();
    if (quick) {
      if (rt::on_blocking_thread() || !ask_quick_lead()) serve_quick();
      return;
    }
    // A blocking-pool thread (one that decoded a body as it arrived) completes here, saving a wake-up.
    if (rt::on_blocking_thread() || !ask_lead()) serve();  // no thread at all: complete here rather than lose it
  }

 private:
  /// A blocking-pool thread: completes outcomes while it has any, as the lead or, once set aside, its loop's.
  /// Each outcome still gets its own question and its own post.
  void serve() noexcept {
    Drainer me;
    serve_under_lock([this, &me] { return next(me); }, [](Outcome* c) { hand_over(c); });
  }

  /// A blocking-pool thread: completes the quick loops' outcomes moved off a slow pass while it has any.
  void serve_quick() noexcept {
    Drainer me;
    me.quick = true;
    serve_under_lock([this, &me] { return next(me); }, [](Outcome* c) { hand_over(c); });
  }

  /// Asks a blocking-pool thread to take `role` (serve: the lead; serve_quick: the quick lead); false when none can
  /// be had.
  bool ask(void (CompletionQueue::*role)() noexcept) noexcept {
    try {
      rt::post_blocking([this, role] { (this->*role)(); });
      return true;
    } catch (...) {
      return false;
    }
  }
  bool ask_lead() noexcept { return ask(&CompletionQueue::serve); }
  bool ask_quick_lead() noexcept { return ask(&CompletionQueue::serve_quick); }

  /// The next outcome for `me`, oldest first; null when it has none, and then `me` is done: no longer the lead, or
  /// no longer set aside.
  Outcome* next(Drainer& me) noexcept {
    std::unique_lock<std::mutex> lk(m_);
    const Clock::time_point now = Clock::now();
    bool want_lead = false;
    bool want_quick = false;
    if (lead_ == &me) {
      lead_ = nullptr;
      want_lead = judge(me, now - me.since, want_quick);
    } else if (quick_lead_ == &me) {
      quick_lead_ = nullptr;
      if (now - me.since >= kInstant) forget_quick(me.loop);  // its later outcomes go to the lead
    }
    Outcome* c = me.aside ? next_aside(me) : me.quick ? next_quick(me, now) : next_lead(me, now);
    lk.unlock();
    if (want_lead && !ask_lead()) {
      lk.lock();
      leading_ = false;  // the next outcome, or the watcher, asks again
      lk.unlock();
    }
    if (want_quick && !ask_quick_lead()) {
      lk.lock();
      quick_leading_ = false;
      if (!watching_ && quick_head_ != nullptr) {
        watching_ = true;  // the watcher leads them on
        lk.unlock();
        start_watcher();
      }
    }
    return c;
  }

  /// Under m_: the lead `me` ended a hand-over to its loop that took `took`. An instant one marks the loop as quick;
  /// others add up, and a loop whose hand-overs took more than kHandOverStall in this pass is set aside with `me`
  /// while fewer than kMaxHeld threads are held. True: another lead is wanted for the outcomes left.
  /// `want_quick`: set when a quick lead is wanted for the quick loops' outcomes moved off this pass.
  bool judge(Drainer& me, Clock::duration took, bool& want_quick) noexcept {
    if (took < kInstant) {
      quick_[slot(me.loop)] = me.loop;
      return false;
    }
    forget_quick(me.loop);
    pass_slow_ += took;
    if (pass_slow_ > kHandOverStall && !diverting_) want_quick = divert_quick();
    if (spend(me.loop, took) <= kHandOverStall || held_ >= kMaxHeld) return false;
    set_aside(me);
    if (head_ != nullptr) return true;
    leading_ = false;
    return false;
  }

  /// Under m_: the lead's next outcome.
  Outcome* next_lead(Drainer& me, Clock::time_point now) noexcept {
    Outcome* c = held_ < kMaxHeld ? pop(head_, tail_) : take_beyond_bound();
    if (c == nullptr) {
      leading_ = false;
      end_pass(now);
      return nullptr;
    }
    if (now - pass_start_ > kPass) end_pass(now);
    lead_ = &me;
    me.loop = c->loop;
    me.since = now;
    me.began = pushed_;
    ++handovers_;
    return c;
  }

  /// Under m_: a new pass begins; the quick loops' outcomes queue for the lead again.
  void end_pass(Clock::time_point now) noexcept {
    n_spent_ = 0;
    pass_start_ = now;
    pass_slow_ = {};
    diverting_ = false;
  }

  /// Under m_: the hand-overs of this pass took long: the outcomes of quick loops queued for the lead, and those to
  /// come in this pass, go to the quick lead. True: one is wanted.
  bool divert_quick() noexcept {
    diverting_ = true;
    Outcome** p = &head_;
    while (Outcome* c = *p) {
      if (is_quick(c->loop)) {
        *p = c->next;
        append(quick_tail_, c);
      } else {
        p = &c->next;
      }
    }
    tail_ = p;
    if (quick_leading_ || quick_head_ == nullptr) return false;
    quick_leading_ = true;
    return true;
  }

  /// Under m_: the quick lead's next outcome.
  Outcome* next_quick(Drainer& me, Clock::time_point now) noexcept {
    Outcome* c = pop(quick_head_, quick_tail_);
    if (c == nullptr) {
      quick_leading_ = false;
      return nullptr;
    }
    quick_lead_ = &me;
    me.loop = c->loop;
    me.since = now;
    ++quick_handovers_;
    return c;
  }

  /// Under m_, with kMaxHeld threads held or more: the oldest outcome of a loop known to be quick, else the oldest
  /// one of the loop that queued last (a loop met while slow loops held the threads waits behind none of them).
  Outcome* take_beyond_bound() noexcept {
    if (head_ == nullptr || is_quick(head_->loop)) return pop(head_, tail_);
    Outcome** link = &head_;
    Outcome* last = nullptr;
    for (; *link != nullptr; link = &(*link)->next) {
      if (is_quick((*link)->loop)) return unlink(link);
      last = *link;
    }
    link = &head_;
    while ((*link)->loop != last->loop) link = &(*link)->next;
    return unlink(link);
  }

  /// Under m_: takes the outcome at `link` out of the lead's queue.
  Outcome* unlink(Outcome** link) noexcept {
    Outcome* c = *link;
    *link = c->next;
    if (*link == nullptr) tail_ = link;
    c->next = nullptr;
    return c;
  }

  /// Under m_: moves the outcomes of `d.loop` from the list at `head` to `d`'s own, in order; returns the list's
  /// new tail.
  static Outcome** move_loop(Outcome*& head, Drainer& d) noexcept {
    Outcome** p = &head;
    while (Outcome* c = *p) {
      if (c->loop == d.loop) {
        *p = c->next;
        append(d.tail, c);
      } else {
        p = &c->next;
      }
    }
    return p;
  }

  /// Under m_: the next outcome of the loop `me` is set aside with; when it has none left, those of the loop that
  /// has waited longest for a held thread, if any.
  Outcome* next_aside(Drainer& me) noexcept {
    if (Outcome* c = pop(me.head, me.tail)) return c;
    if (waiting_ != nullptr) {
      me.loop = waiting_->loop;
      waiting_tail_ = move_loop(waiting_, me);
      waiting_loops_.erase(me.loop);
      return pop(me.head, me.tail);
    }
    Drainer** p = &aside_;
    while (*p != &me) p = &(*p)->next;
    *p = me.next;
    --held_;
    return nullptr;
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
  /// wait (also when no lead could be had for them). Ends after kWatchLinger looks in a row with no lead.
  void watch() noexcept {
    std::unique_lock<std::mutex> lk(m_);
    std::uint64_t seen = 0;  // the lead's hand-over at the last look; 0: none
    std::uint64_t quick_seen = 0;  // the quick lead's
    for (int idle = 0; idle < kWatchLinger;) {
      if (lead_ != nullptr && handovers_ == seen) {
        Drainer& d = *lead_;
        set_aside(d);
        if (held_ >= kHeldCeiling) park_unknown(d.began);
        leading_ = false;
      }
      if (quick_lead_ != nullptr && quick_handovers_ == quick_seen) {
        set_aside(*quick_lead_);
        quick_leading_ = false;
      }
      if (!quick_leading_ && quick_head_ != nullptr) {
        quick_leading_ = true;
        lk.unlock();  // this thread leads them on, watched by another
        start_watcher();
        return serve_quick();
      }
      if (!leading_ && head_ != nullptr) {
        leading_ = true;
        lk.unlock();  // this thread leads on, watched by another
        start_watcher();
        return serve();
      }
      idle = leading_ || quick_leading_ ? 0 : idle + 1;
      seen = lead_ != nullptr ? handovers_ : 0;
      quick_seen = quick_lead_ != nullptr ? quick_handovers_ : 0;
      lk.unlock();
      std::this_thread::sleep_for(kHandOverStall);
      lk.lock();
    }
    watching_ = false;
  }

  /// Under m_: `d`, the lead, completes from now on its loop's outcomes only, those queued already first.
  void set_aside(Drainer& d) noexcept {
    d.aside = true;
    tail_ = move_loop(head_, d);
    quick_tail_ = move_loop(quick_head_, d);
    d.next = aside_;
    aside_ = &d;
    ++held_;
    if (lead_ == &d) lead_ = nullptr;
    if (quick_lead_ == &d) quick_lead_ = nullptr;
    forget_quick(d.loop);
  }

  /// Under m_, once kHeldCeiling threads are held: the outcomes queued before the stalled hand-over began (`began`),
  /// of loops not known to be quick, wait for a held thread, and so do their loops' later ones. The lead tries newer
  /// outcomes only.
  void park_unknown(std::uint64_t began) noexcept {
    Outcome** p = &head_;
    while (Outcome* c = *p) {
      const bool park = waiting_loops_.count(c->loop) != 0 ||
                        (c->seq <= began && !is_quick(c->loop) && note_waiting(c->loop));
      if (park) {
        *p = c->next;
        append(waiting_tail_, c);
      } else {
        p = &c->next;
      }
    }
    tail_ = p;
  }

  /// Under m_: queues `c` to wait for a held thread when its loop's outcomes wait for one already, or when
  /// kHeldLimit threads are held and its loop is not known to be quick.
  bool waits_for_held(Outcome* c) noexcept {
    const bool waiting = !waiting_loops_.empty() && waiting_loops_.count(c->loop) != 0;
    if (!waiting && (held_ < kHeldLimit || is_quick(c->loop) || !note_waiting(c->loop))) return false;
    append(waiting_tail_, c);
    return true;
  }

  bool note_waiting(const void* loop) noexcept {
    try {
      waiting_loops_.insert(loop);
      return true;
    } catch (...) {
      return false;
    }
  }

  static std::size_t slot(const void* loop) noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(loop) >> 4) * 0x9E3779B97F4A7C15ull >> 54);
  }
  bool is_quick(const void* loop) const noexcept { return quick_[slot(loop)] == loop; }
  void forget_quick(const void* loop) noexcept {
    if (is_quick(loop)) quick_[slot(loop)] = nullptr;
  }

  /// Under m_: adds `took` to `loop`'s time in this pass; its total (nothing once the table is full).
  Clock::duration spend(const void* loop, Clock::duration took) noexcept {
    for (std::size_t i = 0; i < n_spent_; ++i) {
      if (spent_[i].loop == loop) return spent_[i].time += took;
    }
    if (n_spent_ == spent_.size()) return {};
    spent_[n_spent_++] = Spent{loop, took};
    return took;
  }

  struct Spent {
    const void* loop;
    Clock::duration time;
  };

  std::mutex m_;
  Outcome* head_ = nullptr;     // guarded by m_: outcomes for the lead, oldest first
  Outcome** tail_ = &head_;     // guarded by m_
  bool leading_ = false;        // guarded by m_: a lead is completing or has been asked to
  Drainer* lead_ = nullptr;     // guarded by m_: the lead while a hand-over of its is under way
  std::uint64_t handovers_ = 0;  // guarded by m_: hand-overs the leads began
  std::uint64_t pushed_ = 0;    // guarded by m_: outcomes queued
  Drainer* aside_ = nullptr;    // guarded by m_: the threads set aside
  std::size_t held_ = 0;        // guarded by m_: how many
  bool watching_ = false;       // guarded by m_: a watcher runs or has been asked to
  Outcome* waiting_ = nullptr;  // guarded by m_: outcomes waiting for a held thread, oldest first
  Outcome** waiting_tail_ = &waiting_;
  std::unordered_set<const void*> waiting_loops_;  // guarded by m_: their loops
  // Guarded by m_: loops whose last hand-over by a lead was instant, by a hash of their address.
  std::array<const void*, 1024> quick_{};
  // Guarded by m_: the time each loop's hand-overs that were not instant took in the lead's pass.
  std::array<Spent, 16> spent_{};
  std::size_t n_spent_ = 0;
  Clock::time_point pass_start_{};
  Clock::duration pass_slow_{};  // guarded by m_: what the hand-overs of this pass that were not instant took
  bool diverting_ = false;       // guarded by m_: the quick loops' outcomes of this pass go to the quick lead
  Outcome* quick_head_ = nullptr;  // guarded by m_: outcomes for the quick lead, oldest first
  Outcome** quick_tail_ = &quick_head_;
  bool quick_leading_ = false;   // guarded by m_: a quick lead is completing or has been asked to
  Drainer* quick_lead_ = nullptr;  // guarded by m_: the quick lead while a hand-over of its is under way
  std::uint64_t quick_handovers_ = 0;  // guarded by m_: hand-overs the quick leads began
};

CompletionQueue* g_queue = nullptr;  // made by init_completion

/// A forked child starts with a queue and a printer of its own: the parent's may be held by a thread that is gone,
/// or marked as being served by one. One that cannot be made leaves the parent's.
[[maybe_unused]] const int g_queue_fork_hook = pthread_atfork(nullptr, nullptr, [] {
  try {
    if (g_queue != nullptr) g_queue = new CompletionQueue();
    if (g_printer != nullptr) g_printer = new ErrorPrinter();
  } catch (...) {
  }
});

}  // namespace

void push_outcome(Outcome* o) noexcept { g_queue->push(o); }

void report_error() { g_printer->report(); }

int init_completion() {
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
  return name(g_str_write, "write") && name(g_str_flush, "flush") && name(g_str_empty, "") ? 0 : -1;
}

int prepare_error_printer() {
  if (g_format_exception != nullptr) return 0;
  Obj traceback = Obj::steal(PyImport_ImportModule("traceback"));
  if (!traceback) return -1;
  g_format_exception = PyObject_GetAttrString(traceback.get(), "format_exception");
  return g_format_exception != nullptr ? 0 : -1;
}

}  // namespace trv::py
