// src/python/completion.cc — the completion queue, its leads, and slow loops moved onto paths of their own.
#include "completion.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "error_printer.h"
#include "loop_paths.h"
#include "runtime/runtime.h"

namespace trv::py {

namespace {

using Clock = std::chrono::steady_clock;

/// A hand-over (an outcome's question, result and post) still under way after this long, seen at two looks of the
/// watcher, leaves the outcomes queued behind it to another thread.
constexpr std::chrono::milliseconds kHandOverStall{5};
/// Looks the watcher takes with no thread leading before it ends.
constexpr int kWatchLinger = 20;
/// A hand-over shorter than this is instant. A loop whose hand-over on the shared path is not leaves that path at
/// once, and the outcomes of loops known to be quick go to the quick lead for the rest of a pass of kPass. A loop is
/// known to be quick from its first instant hand-over; until then its outcomes go by the probation path.
constexpr std::chrono::microseconds kInstant{1000};
constexpr std::chrono::milliseconds kPass{100};
/// Threads held serving loops' own paths. Below kMaxHeld a loop that leaves a lead's path gets a thread of its own;
/// from kMaxHeld on, a slow loop with no thread stays on the probation path or comes back to it, and its lead takes
/// the newest loop's outcomes first; once a stall there brings the held threads to kHeldCeiling, the outcomes queued
/// before it wait for a held thread too; from kHeldLimit on, every outcome of a loop not known to be quick does. The
/// rest of the blocking pool stays for the loops that take their results at once.
constexpr std::size_t kMaxHeld = rt::kMaxBlockingThreads / 2;
constexpr std::size_t kHeldCeiling = kMaxHeld + rt::kMaxBlockingThreads / 8;
constexpr std::size_t kHeldLimit = rt::kMaxBlockingThreads / 4 * 3;

struct Drainer;

PyObject* g_loop_gone = nullptr;  // the callback of the weak references to loops (loop_gone)

/// A role (the lead, the quick lead, the probation lead) and the outcomes queued for it.
struct Lead {
  OutcomeList queue;
  bool leading = false;         // a thread holds the role or has been asked to
  Drainer* current = nullptr;   // that thread while a hand-over of its is under way
  std::uint64_t handovers = 0;  // hand-overs begun in the role
};

/// A blocking-pool thread completing outcomes: in a role on the shared path, or serving a loop's own path.
struct Drainer {
  Lead* role = nullptr;        // null: serves the path of `path`
  const void* path = nullptr;
  const void* loop = nullptr;  // the loop of the hand-over begun last; null before the first
  Clock::time_point since;     // when that hand-over began
  Clock::time_point ended;     // when it ended
  std::uint64_t began = 0;     // outcomes queued by then
  PyObject* ref = nullptr;     // owned: a weak reference to that loop, made to mark it quick, or one to drop
};

/// Outcomes waiting for completion and the blocking-pool threads completing them. On the shared path one thread, the
/// lead, completes the outcomes of loops known to be quick in turn, as many as are ready under one acquisition of the
/// lock; outcomes that arrive meanwhile queue up for it and wake nobody. The outcomes of loops not known to be quick
/// (met for the first time, say) go by the probation path, led the same way by a thread of its own, which no quick
/// loop's outcome waits for; an instant hand-over there makes a loop known to be quick once none of its outcomes is
/// left behind it. A loop whose hand-over by a lead took kInstant or more leaves that lead's path at once: the lead
/// goes on as that loop's thread on a path of its own (its outcomes wait for it alone, in order) and another thread
/// leads. A loop keeps its path while its hand-overs are slow; after an instant one that leaves its path empty it is
/// known to be quick. While outcomes wait behind a lead, a watcher looks at it every kHandOverStall and moves a lead
/// found in the same hand-over at two looks onto its loop's path in the same way. A slow hand-over on the shared path
/// also sends the outcomes of loops known to be quick to a second thread (the quick lead, judged and watched like the
/// lead) for the rest of the pass. Loops are known to be quick by address while they live: a weak reference forgets
/// each as it ends, so a new loop at its address is met as a new one.
class CompletionQueue {
 public:
  /// Any thread, without the lock.
  void push(Outcome* c) noexcept {
    Lead* lead = nullptr;
    const void* path = nullptr;
    {
      std::lock_guard<std::mutex> g(m_);
      c->seq = ++pushed_;
      LoopPath* p = paths_.find(c->loop);
      if (p != nullptr && !p->served && !p->waiting && paths_.held() >= kMaxHeld) {
        paths_.close(*p);  // no thread to be had: the loop goes by the shared path again
        p = nullptr;
      }
      if (p == nullptr && paths_.held() >= kHeldLimit && !is_quick(c->loop) && !handing(c->loop)) {
        p = take_off_roles(c->loop);  // waits for a held thread
      }
      if (p != nullptr) {
        p->outcomes.push(c);
        if (p->served || p->waiting) return;
        if (paths_.held() >= kMaxHeld) return paths_.wait(*p);
        paths_.serve(*p);
        path = c->loop;
      } else {
        Lead& role = !is_quick(c->loop) ? probation_ : diverting_ || quick_.leading ? quick_ : shared_;
        role.queue.push(c);
        if (!role.leading) {
          role.leading = true;
          lead = &role;
        } else if (watching_) {
          return;
        } else {
          watching_ = true;
        }
      }
    }
    // A blocking-pool thread (one that decoded a body as it arrived) completes here, saving a wake-up; so does any
    // thread when no other can be had, rather than lose the outcome.
    if (path != nullptr) {
      if (rt::on_blocking_thread() || !ask([this, path] { serve_path(path); })) serve_path(path);
    } else if (lead != nullptr) {
      if (rt::on_blocking_thread() || !ask([this, lead] { serve(*lead); })) serve(*lead);
    } else {
      start_watcher();
    }
  }

 private:
  /// The bit of `role` in a set of roles a thread is wanted for.
  unsigned ask_bit(const Lead& role) const noexcept {
    return &role == &shared_ ? 1U : &role == &quick_ ? 2U : 4U;
  }

  /// A blocking-pool thread: completes outcomes in `role` while it has any, or, once moved onto a loop's path, that
  /// path's. Each outcome still gets its own question and its own post.
  void serve(Lead& role) noexcept {
    Drainer me;
    me.role = &role;
    drain(me);
  }

  /// A blocking-pool thread: completes the outcomes on the path of `loop` while it has any.
  void serve_path(const void* loop) noexcept {
    Drainer me;
    me.path = loop;
    drain(me);
  }

  void drain(Drainer& me) noexcept {
    serve_under_lock([this, &me] { return next(me); }, [this, &me](Outcome* c) { hand_over_as(me, c); });
    if (me.ref == nullptr) return;
    LiveGil gil;  // else left (the interpreter is ending)
    if (gil.ok()) Py_DECREF(me.ref);
  }

  /// Under the lock: hands `c` over for `me`. An instant hand-over of a loop not known to be quick, off the shared
  /// path, gets `me` a weak reference to the loop, to mark it with; one to another loop is dropped first.
  void hand_over_as(Drainer& me, Outcome* c) {
    Obj loop = Obj::borrow(c->loop);
    if (me.ref != nullptr && PyWeakref_GetObject(me.ref) != loop.get()) Py_CLEAR(me.ref);
    hand_over(c);
    me.ended = Clock::now();
    if (me.ended - me.since >= kInstant || me.role == &shared_ || me.role == &quick_ || me.ref != nullptr) return;
    {
      std::lock_guard<std::mutex> g(m_);
      if (marks_[slot(loop.get())].loop == loop.get()) return;  // has its reference
    }
    me.ref = PyWeakref_NewRef(loop.get(), g_loop_gone);
    if (me.ref == nullptr) PyErr_Clear();  // not marked: it stays on probation
  }

  /// Has a blocking-pool thread run `f`; false when none can be had.
  template <class F>
  static bool ask(F f) noexcept {
    try {
      rt::post_blocking(std::move(f));
      return true;
    } catch (...) {
      return false;
    }
  }

  /// Without m_: asks a thread for each role in `asks`; a role none can be had for is led on by the watcher.
  void ask_leads(unsigned asks) noexcept {
    for (Lead* role : {&shared_, &quick_, &probation_}) {
      if ((asks & ask_bit(*role)) == 0 || ask([this, role] { serve(*role); })) continue;
      std::unique_lock<std::mutex> lk(m_);
      role->leading = false;
      if (role->queue.empty() || watching_) continue;
      watching_ = true;
      lk.unlock();
      start_watcher();
    }
  }

  /// The next outcome for `me`, oldest first; null when it has none, and then `me` is done.
  Outcome* next(Drainer& me) noexcept {
    std::unique_lock<std::mutex> lk(m_);
    const Clock::time_point now = Clock::now();
    const bool instant = me.loop != nullptr && me.ended - me.since < kInstant;  // the hand-over that just ended
    unsigned asks = 0;
    if (me.role != nullptr && me.loop != nullptr) {
      me.role->current = nullptr;
      if (!instant) {
        asks = leave_role(me);
      } else if (me.role != &probation_ || !has_queued(probation_.queue, me.loop)) {
        mark_quick(me);
      }
    }
    Outcome* c = me.role != nullptr ? next_in_role(me, now) : next_on_path(me, instant);
    if (c != nullptr) {
      me.loop = c->loop;
      me.since = me.ended = now;
      me.began = pushed_;
    }
    lk.unlock();
    if (asks != 0) ask_leads(asks);
    return c;
  }

  /// Under m_: `me`, in a role, ended a hand-over that was not instant: its loop leaves the role's path with `me` as
  /// its thread, unless kMaxHeld threads are held (then it stays on probation or goes there, no longer known as
  /// quick). A slow hand-over by the lead sends the quick loops' outcomes to the quick lead for the rest of the pass.
  /// Returns the roles a thread is wanted for.
  unsigned leave_role(Drainer& me) noexcept {
    Lead& role = *me.role;
    unsigned asks = &role == &shared_ && !diverting_ ? divert_quick() : 0;
    forget_quick(me.loop);
    if (paths_.held() >= kMaxHeld || !set_aside(me)) {  // (or no memory) it goes on in its role
      if (&role == &probation_) return asks;
      shared_.queue.move_loop(me.loop, probation_.queue);  // not known to be quick any more
      quick_.queue.move_loop(me.loop, probation_.queue);
      if (probation_.leading || probation_.queue.empty()) return asks;
      probation_.leading = true;
      return asks | ask_bit(probation_);
    }
    role.leading = !role.queue.empty();
    if (role.leading) asks |= ask_bit(role);
    return asks;
  }

  /// Under m_: `d`, in a role, becomes the thread of its loop's path, which takes the loop's queued outcomes. False
  /// when no path can be opened.
  bool set_aside(Drainer& d) noexcept {
    LoopPath* p = take_off_roles(d.loop);
    if (p == nullptr) return false;
    paths_.serve(*p);
    forget_quick(d.loop);
    d.role = nullptr;
    d.path = d.loop;
    return true;
  }

  /// Under m_: the path of `loop`, opened if needed, with the loop's outcomes queued in the roles moved onto it in
  /// order; null when none can be opened.
  LoopPath* take_off_roles(const void* loop) noexcept {
    LoopPath* p = paths_.open(loop);
    if (p == nullptr) return nullptr;
    shared_.queue.move_loop(loop, p->outcomes);
    quick_.queue.move_loop(loop, p->outcomes);
    probation_.queue.move_loop(loop, p->outcomes);
    return p;
  }

  /// Under m_: whether `q` holds an outcome of `loop`.
  static bool has_queued(const OutcomeList& q, const void* loop) noexcept {
    for (const Outcome* c = q.head; c != nullptr; c = c->next) {
      if (c->loop == loop) return true;
    }
    return false;
  }

  /// Under m_: the next outcome of `me`'s role.
  Outcome* next_in_role(Drainer& me, Clock::time_point now) noexcept {
    Lead& role = *me.role;
    const bool shared = &role == &shared_;
    Outcome* c = &role == &probation_ && paths_.held() >= kMaxHeld ? take_beyond_bound() : role.queue.pop();
    if (c == nullptr) {
      role.leading = false;
      if (shared || (&role == &quick_ && !shared_.leading)) end_pass(now);
      return nullptr;
    }
    if (shared && now - pass_start_ > kPass) end_pass(now);
    role.current = &me;
    ++role.handovers;
    return c;
  }

  /// Under m_: the next outcome on `me`'s path. A path left empty is let go, and closed when its last hand-over
  /// (`instant`) was; the thread then takes on the path that has waited longest for a held thread, if any.
  Outcome* next_on_path(Drainer& me, bool instant) noexcept {
    LoopPath* p = paths_.find(me.path);  // served by `me`: it stays open
    for (;;) {
      if (Outcome* c = p->outcomes.pop()) return c;
      const bool close = instant && p->loop == me.loop;
      if (close) mark_quick(me);
      p = paths_.let_go(*p, close);
      if (p == nullptr) return nullptr;
      me.path = p->loop;
    }
  }

  /// Under m_: a new pass begins; the quick loops' outcomes queue for the lead again once the quick lead is done.
  /// It begins when the lead, or the quick lead while no thread leads, has nothing left.
  void end_pass(Clock::time_point now) noexcept {
    pass_start_ = now;
    diverting_ = false;
  }

  /// Under m_: the outcomes of quick loops queued for the lead, and those to come in this pass, go to the quick lead.
  /// Returns the quick lead's bit when a thread is wanted for it.
  unsigned divert_quick() noexcept {
    diverting_ = true;
    for (Outcome** p = &shared_.queue.head; *p != nullptr;) {
      if (is_quick((*p)->loop)) {
        quick_.queue.push(shared_.queue.unlink(p));
      } else {
        p = &(*p)->next;
      }
    }
    if (quick_.leading || quick_.queue.empty()) return 0;
    quick_.leading = true;
    return ask_bit(quick_);
  }

  /// Under m_, with kMaxHeld threads held or more: the oldest outcome on probation of the loop that queued last (a
  /// loop met while slow loops held the threads waits behind none of them).
  Outcome* take_beyond_bound() noexcept {
    OutcomeList& q = probation_.queue;
    if (q.empty()) return nullptr;
    Outcome* last = q.head;
    for (Outcome* c = q.head; c != nullptr; c = c->next) last = c;
    Outcome** link = &q.head;
    while ((*link)->loop != last->loop) link = &(*link)->next;
    return q.unlink(link);
  }

  void start_watcher() noexcept {
    if (ask([this] { watch(); })) return;
    std::lock_guard<std::mutex> g(m_);
    watching_ = false;  // the next outcome queued behind a lead asks again
  }

  /// A blocking-pool thread: moves a lead found in the same hand-over at two looks onto its loop's path, and leads on
  /// when outcomes wait (also when no lead could be had for them). Ends after kWatchLinger looks in a row with no
  /// lead.
  void watch() noexcept {
    std::unique_lock<std::mutex> lk(m_);
    std::array<std::uint64_t, 3> seen{};  // each role's hand-over at the last look; 0: none
    const std::array<Lead*, 3> roles{&shared_, &quick_, &probation_};
    for (int idle = 0; idle < kWatchLinger;) {
      for (std::size_t i = 0; i < roles.size(); ++i) {
        Lead& role = *roles[i];
        if (role.current == nullptr || role.handovers != seen[i]) continue;
        Drainer& d = *role.current;
        if (!set_aside(d)) continue;  // no memory: looked at again
        role.current = nullptr;
        role.leading = false;
        if (&role == &probation_ && paths_.held() >= kHeldCeiling) park_unknown(d.began);
      }
      for (Lead* role : roles) {
        if (role->leading || role->queue.empty()) continue;
        role->leading = true;
        lk.unlock();  // this thread leads on, watched by another
        start_watcher();
        return serve(*role);
      }
      idle = shared_.leading || quick_.leading || probation_.leading ? 0 : idle + 1;
      for (std::size_t i = 0; i < roles.size(); ++i) seen[i] = roles[i]->current != nullptr ? roles[i]->handovers : 0;
      lk.unlock();
      std::this_thread::sleep_for(kHandOverStall);
      lk.lock();
    }
    watching_ = false;
  }

  /// Under m_, once kHeldCeiling threads are held: the loops on probation that had outcomes queued before the stalled
  /// hand-over began (`began`) leave it to wait for a held thread. Its lead tries newer outcomes only.
  void park_unknown(std::uint64_t began) noexcept {
    for (Outcome** p = &probation_.queue.head; *p != nullptr;) {
      Outcome* c = *p;
      if (c->seq <= began && !handing(c->loop)) {
        if (LoopPath* path = take_off_roles(c->loop)) {  // *p is the next outcome now
          if (!path->served && !path->waiting) paths_.wait(*path);
          continue;
        }
      }
      p = &c->next;
    }
  }

  /// Under m_: whether a role's hand-over under way is one of `loop`'s.
  bool handing(const void* loop) const noexcept {
    return (shared_.current != nullptr && shared_.current->loop == loop) ||
           (quick_.current != nullptr && quick_.current->loop == loop) ||
           (probation_.current != nullptr && probation_.current->loop == loop);
  }

  /// A loop remembered by address, with the weak reference that forgets it as it ends.
  struct Mark {
    const void* loop = nullptr;
    PyObject* ref = nullptr;  // owned
    bool quick = false;
  };

  static std::size_t slot(const void* loop) noexcept {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(loop) >> 4) * 0x9E3779B97F4A7C15ull >> 54);
  }
  bool is_quick(const void* loop) const noexcept {
    const Mark& m = marks_[slot(loop)];
    return m.loop == loop && m.quick;
  }
  /// Under m_: the loop of `me`'s last hand-over, with none of its outcomes left in a role's queue or on a path,
  /// becomes known as quick, with the weak reference `me` made for it unless it has one; never in place of another
  /// quick loop with outcomes on their way. A reference let go of is left in `me.ref`, to be dropped.
  void mark_quick(Drainer& me) noexcept {
    Mark& m = marks_[slot(me.loop)];
    if (m.loop == me.loop) {
      m.quick = true;
      return;
    }
    // A reference is made and read only under the lock, which a thread past the interpreter's end lost.
    if (me.ref == nullptr || exit_started() || module_interpreter_ended()) return;
    if (PyWeakref_GetObject(me.ref) != static_cast<const PyObject*>(me.loop)) return;
    if (m.loop != nullptr && m.quick &&
        (handing(m.loop) || has_queued(shared_.queue, m.loop) || has_queued(quick_.queue, m.loop))) {
      return;
    }
    m.loop = me.loop;
    m.quick = true;
    std::swap(m.ref, me.ref);
  }
  void forget_quick(const void* loop) noexcept {
    Mark& m = marks_[slot(loop)];
    if (m.loop == loop) m.quick = false;
  }

 public:
  /// Under the lock: the loop of the weak reference `ref` ended. Returns the table's reference to drop.
  PyObject* forget_loop(PyObject* ref) noexcept {
    std::lock_guard<std::mutex> g(m_);
    for (Mark& m : marks_) {
      if (m.ref != ref) continue;
      m = Mark{};
      return ref;
    }
    return nullptr;
  }

 private:

  std::mutex m_;
  // Guarded by m_:
  Lead shared_;                  // the lead
  Lead quick_;                   // the quick lead
  Lead probation_;               // the probation lead
  LoopPaths paths_;              // the loops that left the shared path
  std::uint64_t pushed_ = 0;     // outcomes queued
  bool watching_ = false;        // a watcher runs or has been asked to
  bool diverting_ = false;       // the quick loops' outcomes of this pass go to the quick lead
  Clock::time_point pass_start_{};
  std::array<Mark, 1024> marks_{};  // loops met, by a hash of their address
};

CompletionQueue* g_queue = nullptr;  // made by init_completion: nothing that can fail runs as the library loads

/// The callback of the weak references to loops known to be quick: forgets the loop that ended.
PyObject* loop_gone(PyObject*, PyObject* ref) {
  if (PyObject* held = g_queue->forget_loop(ref)) Py_DECREF(held);
  Py_RETURN_NONE;
}
PyMethodDef g_loop_gone_def = {"loop_gone", loop_gone, METH_O, nullptr};

/// A forked child starts with a queue of its own: the parent's may be held by a thread that is gone, or marked as
/// being served by one. One that cannot be made leaves the parent's.
[[maybe_unused]] const int g_queue_fork_hook = pthread_atfork(nullptr, nullptr, [] {
  try {
    if (g_queue != nullptr) g_queue = new CompletionQueue();
  } catch (...) {
  }
});

}  // namespace

void push_outcome(Outcome* o) noexcept { g_queue->push(o); }

int init_completion() {
  if (g_loop_gone == nullptr) g_loop_gone = PyCFunction_New(&g_loop_gone_def, nullptr);
  if (g_loop_gone == nullptr) return -1;
  try {
    if (g_queue == nullptr) g_queue = new CompletionQueue();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return -1;
  }
  return init_error_printer();
}

}  // namespace trv::py
