// src/core/runtime/reactor.cc — epoll loop, curl socket and timer callbacks, the reactor's task queue.
#include "reactor.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime.h"

namespace trv::rt {
namespace {

// Every epoll registration points at a Source; `dead` ones are skipped and freed after the current batch of
// events, so an event already returned by epoll_wait never reaches freed memory.
struct Source {
  enum class Kind : std::uint8_t { Wake, Multi, Socket, Sweep, Io, Timers };
  explicit Source(Kind k) : kind(k) {}
  virtual ~Source() = default;
  Kind kind;
  bool dead = false;
};

struct SocketCtx;

}  // namespace

/// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t monotonic_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

/// Sets the timerfd `fd` to fire at CLOCK_MONOTONIC `at_ns` (0 disarms); false on failure.
inline bool set_timer(int fd, std::int64_t at_ns) noexcept {
  itimerspec its{};
  its.it_value.tv_sec = at_ns / 1'000'000'000;
  its.it_value.tv_nsec = at_ns % 1'000'000'000;
  if (at_ns != 0 && its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0) its.it_value.tv_nsec = 1;
  return timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr) == 0;
}

class Multi : public Source {
 public:
  Multi() : Source(Kind::Multi) { timer.m = this; }
  /// Runs curl's timeout action when the time curl asked for comes.
  struct CurlTimer final : Timer {
    Multi* m = nullptr;
    void fire() noexcept override;
  } timer;
  CURLM* multi = nullptr;
  MultiOwner* owner = nullptr;
  bool due = false;                 // curl asked for its timeout action at once
  bool quiet = false;               // on the reactor's list for its owner's on_quiet
  std::vector<SocketCtx*> sockets;  // live sockets, for clean-up; resting ones (curl stopped watching them) too

  std::int64_t armed_ns = 0;   // CLOCK_MONOTONIC time the timer fires at; 0: disarmed
  std::int64_t wanted_ns = 0;  // the time curl last asked for its timeout action; 0: none (or at once)
  std::int64_t idle_since_ns = 0;  // curl last said it needs no timer (no transfer runs); 0: busy
  bool swept = false;              // on the reactor's idle list

  /// Sets the timer to fire at `at_ns` (0 disarms); 0, or -1 on failure.
  int arm(std::int64_t at_ns) noexcept;

  /// Marks `ctx` resting; false when it cannot be recorded.
  bool rest(SocketCtx* ctx) noexcept;
  /// The resting socket of this handle numbered `fd`, no longer resting; null if there is none.
  SocketCtx* wake(int fd) noexcept;
};

namespace {

struct SocketCtx : Source {
  SocketCtx(int f, Multi* m) : Source(Kind::Socket), fd(f), multi(m) {}
  int fd;
  Multi* multi;
  std::uint32_t events = 0;  // registered interest
  bool resting = false;      // curl no longer watches it; still registered for reading
};

}  // namespace

/// A socket of our own watched by the reactor.
struct IoWatch : Source {
  IoWatch(int f, IoHandler* h) : Source(Kind::Io), fd(f), handler(h) {}
  int fd;
  IoHandler* handler;
  std::uint32_t events = 0;
};

/// The armed timers, earliest first (a binary heap that records each timer's slot, so disarming is cheap).
class TimerHeap {
 public:
  bool empty() const noexcept { return heap_.empty(); }
  Timer* top() const noexcept { return heap_.front(); }

  bool arm(Timer* t, std::int64_t at_ns) noexcept {
    if (t->slot_ == Timer::kNoSlot) {
      try {
        heap_.push_back(t);
      } catch (...) {
        return false;
      }
      t->slot_ = heap_.size() - 1;
      t->at_ns_ = at_ns;
      up(t->slot_);
      return true;
    }
    const std::int64_t was = t->at_ns_;
    t->at_ns_ = at_ns;
    if (at_ns < was) {
      up(t->slot_);
    } else {
      down(t->slot_);
    }
    return true;
  }

  void disarm(Timer* t) noexcept {
    const std::size_t i = t->slot_;
    if (i == Timer::kNoSlot) return;
    t->slot_ = Timer::kNoSlot;
    Timer* last = heap_.back();
    heap_.pop_back();
    if (last == t) return;
    heap_[i] = last;
    last->slot_ = i;
    up(i);
    down(last->slot_);
  }

 private:
  void place(std::size_t i, Timer* t) noexcept {
    heap_[i] = t;
    t->slot_ = i;
  }
  void up(std::size_t i) noexcept {
    Timer* t = heap_[i];
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (heap_[parent]->at_ns_ <= t->at_ns_) break;
      place(i, heap_[parent]);
      i = parent;
    }
    place(i, t);
  }
  void down(std::size_t i) noexcept {
    Timer* t = heap_[i];
    const std::size_t n = heap_.size();
    for (;;) {
      std::size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && heap_[c + 1]->at_ns_ < heap_[c]->at_ns_) ++c;
      if (heap_[c]->at_ns_ >= t->at_ns_) break;
      place(i, heap_[c]);
      i = c;
    }
    place(i, t);
  }

  std::vector<Timer*> heap_;
};

namespace {

/// Sets `v[i]` to `p`, growing `v` as needed; false when it cannot grow.
bool put_at(std::vector<SocketCtx*>& v, std::size_t i, SocketCtx* p) noexcept {
  try {
    if (v.size() <= i) v.resize(i + 1, nullptr);
  } catch (...) {
    return false;
  }
  v[i] = p;
  return true;
}

}  // namespace

bool Multi::rest(SocketCtx* ctx) noexcept {
  ctx->resting = true;
  return true;
}

namespace {

/// The idle close time: kIdleClose, or the test variable's positive number of milliseconds.
std::int64_t read_idle_close_ns() noexcept {
  const char* v = std::getenv(kIdleCloseTestVar);
  if (v != nullptr) {
    char* end = nullptr;
    const long long ms = std::strtoll(v, &end, 10);
    if (end != v && *end == '\0' && ms > 0 && ms < 86'400'000) return ms * 1'000'000;
  }
  return std::chrono::nanoseconds(kIdleClose).count();
}

/// How soon the reactor tries again to hand its completions to the workers after that failed (out of memory).
constexpr int kHandOverRetryMs = 10;

class Reactor {
 public:
  /// Sets up epoll, the wake eventfd and the sweep timer and starts the thread; `ok` false if any step failed.
  Reactor()
      : wake_(Source::Kind::Wake),
        sweep_(Source::Kind::Sweep),
        timers_(Source::Kind::Timers),
        idle_close_ns_(read_idle_close_ns()) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
    epfd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epfd_ < 0) return;
    evfd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (evfd_ < 0) return;
    sweep_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (sweep_fd_ < 0) return;
    timers_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timers_fd_ < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &wake_;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, evfd_, &ev) != 0) return;
    ev.data.ptr = &sweep_;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, sweep_fd_, &ev) != 0) return;
    ev.data.ptr = &timers_;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, timers_fd_, &ev) != 0) return;
    try {
      std::thread([this] { run(); }).detach();
    } catch (...) {
      return;
    }
    ok = true;
    // Registered after curl_global_init, so it runs before OpenSSL's own exit handler frees what TLS
    // connections still use.
    std::atexit(&Reactor::park_at_exit);
  }

  /// Closes the descriptors: of a reactor that failed to start, or in a forked child, where the thread
  /// using them did not survive (the epoll set itself is shared with the parent and stays as it is).
  void close_fds() noexcept {
    for (int* fd : {&epfd_, &evfd_, &sweep_fd_, &timers_fd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  bool ok = false;

  /// At process exit: the reactor thread stops between two passes and never touches curl or OpenSSL again.
  /// Waits for it at most a second.
  static void park_at_exit() noexcept;

  bool post(Task t) noexcept {
    try {
      std::lock_guard lk(mu_);
      queue_.push_back(std::move(t));
    } catch (...) {
      return false;
    }
    // An awake reactor runs the queue before it sleeps again: only a sleeping one needs the eventfd.
    if (asleep_.load() && asleep_.exchange(false)) wake();
    return true;
  }

  Multi* open(MultiOwner* owner) noexcept;
  void close(Multi* m) noexcept;

  void defer(Task t) noexcept {
    try {
      to_workers_.push_back(std::move(t));
    } catch (...) {
      // Out of memory: hand it over alone rather than lose a completion.
      try {
        post_worker(std::move(t));
      } catch (...) {
        // Kept in storage made with the reactor; the next pass hands it over.
        if (spare_count_ < kSpareTasks) spare_[spare_count_++] = std::move(t);
      }
    }
  }

  // CURLMOPT_SOCKETFUNCTION
  static int on_socket(CURL* easy, curl_socket_t s, int what, void* userp, void* socketp) noexcept;
  // CURLMOPT_TIMERFUNCTION
  static int on_timer(CURLM* multi, long timeout_ms, void* userp) noexcept;

 private:
  void run() noexcept;
  void socket_action(Multi* m, curl_socket_t s, int mask) noexcept;
  void resync_timer(Multi* m) noexcept;
  void drain_messages(Multi* m) noexcept;
  void run_queue() noexcept;
  void bury(Source* s) noexcept;
  bool watch(int fd, epoll_event& ev, bool registered) noexcept;
  void unregister_resting(SocketCtx* ctx) noexcept;
  void went_idle(Multi* m) noexcept;
  void arm_sweep(std::int64_t at_ns) noexcept;
  void sweep() noexcept;
  bool claim_fd(SocketCtx* ctx) noexcept;
  void forget_socket(SocketCtx* ctx) noexcept;

 public:
  void socket_closing(int fd) noexcept;
  IoWatch* watch_io(int fd, std::uint32_t events, IoHandler* h) noexcept;
  bool change_io(IoWatch* w, std::uint32_t events) noexcept;
  void unwatch_io(IoWatch* w) noexcept;
  bool arm_timer(Timer* t, std::int64_t at_ns) noexcept;
  void disarm_timer(Timer* t) noexcept;
  std::int64_t idle_close() const noexcept { return idle_close_ns_; }
  void quiet_soon(Multi* m) noexcept;
  /// The live context of socket number `fd`, of whichever multi handle; null if there is none.
  SocketCtx* live_socket(int fd) const noexcept {
    const auto i = static_cast<std::size_t>(fd);
    return i < by_fd_.size() ? by_fd_[i] : nullptr;
  }
  /// The timer of `m` fired: curl's timeout action.
  void multi_timer(Multi* m) noexcept;

 private:

  void wake() noexcept;
  /// Fires the due timers and sets the timerfd for the next one.
  void run_timers() noexcept;
  /// Sets the timerfd for the earliest timer, unless it fires no later already.
  void arm_timers_fd() noexcept;
  /// Reactor thread: parks it for good once the process exits.
  void park_if_exiting() noexcept;

  Source wake_;
  Source sweep_;
  Source timers_;
  int epfd_ = -1;
  int evfd_ = -1;
  int sweep_fd_ = -1;
  int timers_fd_ = -1;
  TimerHeap heap_;                 // reactor thread only
  std::int64_t timers_at_ns_ = 0;  // when timers_fd_ fires; 0: disarmed
  const std::int64_t idle_close_ns_;
  const pid_t pid_ = getpid();  // a forked child has no reactor thread
  std::atomic<bool> parking_{false};
  std::atomic<bool> parked_{false};

  std::mutex mu_;
  std::vector<Task> queue_;  // guarded by mu_
  // Set by the reactor before it checks the queue a last time and waits; the first post to see it set
  // clears it and writes the eventfd.
  std::atomic<bool> asleep_{false};

  // Reactor thread only.
  std::vector<Task> running_;
  std::vector<Task> to_workers_;
  static constexpr std::size_t kSpareTasks = 64;
  Task spare_[kSpareTasks];  // completions no queue could take
  std::size_t spare_count_ = 0;
  std::vector<Source*> graveyard_;
  // Multi handles whose timeout is already due: served at the end of the loop pass instead of arming a
  // timerfd for 1 ns, which costs a system call and a wake-up per request.
  std::vector<Multi*> due_;
  std::vector<Multi*> serving_;
  std::vector<Multi*> quiet_;  // handed to their owners' on_quiet at the end of the loop pass
  std::vector<Multi*> quieting_;
  std::vector<std::pair<CURL*, CURLcode>> done_;  // drain_messages: the finished transfers of one read
  std::vector<SocketCtx*> by_fd_;  // the live context of each socket number, of whichever multi handle
  std::vector<Multi*> idle_;  // multi handles that went idle, oldest first; busy ones leave at the next sweep
  std::int64_t sweep_at_ns_ = 0;  // when the sweep timer fires; 0: disarmed
};

Reactor& reactor() noexcept;

}  // namespace

int Multi::arm(std::int64_t at_ns) noexcept {
  if (at_ns == 0) {
    if (armed_ns != 0) reactor().disarm_timer(&timer);
    armed_ns = 0;
    return 0;
  }
  if (!reactor().arm_timer(&timer, at_ns)) {
    armed_ns = 0;  // not armed: the next time curl asks for is armed anew
    return -1;
  }
  armed_ns = at_ns;
  return 0;
}

void Multi::CurlTimer::fire() noexcept { reactor().multi_timer(m); }

SocketCtx* Multi::wake(int fd) noexcept {
  SocketCtx* ctx = reactor().live_socket(fd);
  if (ctx == nullptr || ctx->multi != this || !ctx->resting) return nullptr;
  ctx->resting = false;
  return ctx;
}

namespace {

void Reactor::wake() noexcept {
  const std::uint64_t one = 1;
  ssize_t r;
  do {
    r = write(evfd_, &one, sizeof one);
  } while (r < 0 && errno == EINTR);
}

void Reactor::park_if_exiting() noexcept {
  if (!parking_.load()) return;
  parked_.store(true);
  for (;;) pause();
}

void Reactor::bury(Source* s) noexcept {
  if (s->kind == Source::Kind::Socket) {
    auto* ctx = static_cast<SocketCtx*>(s);
    const auto i = static_cast<std::size_t>(ctx->fd);
    if (i < by_fd_.size() && by_fd_[i] == ctx) by_fd_[i] = nullptr;
  }
  s->dead = true;
  try {
    graveyard_.push_back(s);
  } catch (...) {
    // Leak rather than free memory a pending event may still point at.
  }
}

/// Sets the interest `ev` of `fd`, changing its registration when it is `registered`, else adding one. The
/// epoll set may know better (a socket closed and its number reused, or one still registered): the other
/// operation is tried then.
bool Reactor::watch(int fd, epoll_event& ev, bool registered) noexcept {
  const int op = registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(epfd_, op, fd, &ev) == 0) return true;
  if (errno != (registered ? ENOENT : EEXIST)) return false;
  return epoll_ctl(epfd_, registered ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev) == 0;
}

// A socket that cannot be watched (out of memory) is not reported to curl: -1 would fail every transfer of the
// multi handle, now and later. Only the transfer on that socket may wait then, until its own deadline at the latest.
int Reactor::on_socket(CURL*, curl_socket_t s, int what, void* userp, void* socketp) noexcept {
  Reactor& r = reactor();
  auto* m = static_cast<Multi*>(userp);
  auto* ctx = static_cast<SocketCtx*>(socketp);
  if (what == CURL_POLL_REMOVE) {
    if (ctx == nullptr) return 0;
    // A connection going idle in the pool: it stays registered for reading, which it will not be until the
    // server closes it, and the next transfer on it changes its registration instead of adding it again.
    if (ctx->events == EPOLLIN && m->rest(ctx)) return 0;
    epoll_ctl(r.epfd_, EPOLL_CTL_DEL, s, nullptr);
    std::erase(m->sockets, ctx);
    r.bury(ctx);
    return 0;
  }
  epoll_event ev{};
  ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  if (ctx == nullptr) {
    ctx = m->wake(s);
    if (ctx != nullptr) {
      r.claim_fd(ctx);  // sized when it was made
      ev.data.ptr = ctx;
      // Still registered for reading: a transfer that waits to read (the usual one on a kept-alive connection)
      // needs no change.
      if (ev.events != ctx->events && !r.watch(s, ev, true)) {
        std::erase(m->sockets, ctx);
        r.bury(ctx);
        return 0;
      }
      ctx->events = ev.events;
      curl_multi_assign(m->multi, s, ctx);
      return 0;
    }
    try {
      ctx = new SocketCtx(s, m);
      m->sockets.push_back(ctx);
    } catch (...) {
      delete ctx;
      return 0;
    }
    if (!r.claim_fd(ctx)) {
      m->sockets.pop_back();
      delete ctx;
      return 0;
    }
    ev.data.ptr = ctx;
    if (!r.watch(s, ev, false)) {
      std::erase(m->sockets, ctx);
      r.bury(ctx);  // also takes it out of by_fd_, which claim_fd filled
      return 0;
    }
    ctx->events = ev.events;
    curl_multi_assign(m->multi, s, ctx);
  } else {
    if (ctx->events == ev.events) return 0;
    ev.data.ptr = ctx;
    if (!r.watch(s, ev, true)) return 0;
    ctx->events = ev.events;
  }
  return 0;
}

/// Records `ctx` as the live context of its socket number. A context still recorded there is stale: its socket
/// was closed unseen (not by our close callback) and the number reused; it is forgotten without touching the
/// epoll set, which holds the new socket now. False when it cannot be recorded.
bool Reactor::claim_fd(SocketCtx* ctx) noexcept {
  const auto i = static_cast<std::size_t>(ctx->fd);
  SocketCtx* old = i < by_fd_.size() ? by_fd_[i] : nullptr;
  if (!put_at(by_fd_, i, ctx)) return false;
  if (old != nullptr && old != ctx) forget_socket(old);
  return true;
}

/// Takes `ctx` off its multi handle's lists and frees it after the current batch of events.
void Reactor::forget_socket(SocketCtx* ctx) noexcept {
  Multi* m = ctx->multi;
  if (ctx->resting) m->wake(ctx->fd);
  std::erase(m->sockets, ctx);
  bury(ctx);
}

void Reactor::socket_closing(int fd) noexcept {
  const auto i = static_cast<std::size_t>(fd);
  if (i >= by_fd_.size() || by_fd_[i] == nullptr) return;
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);  // before the close: a copy in a forked child keeps it open
  forget_socket(by_fd_[i]);
}

/// An event on a resting socket, which curl no longer watches (the server closed the idle connection):
/// the socket leaves the epoll set, so a level-triggered event does not repeat; curl finds the connection
/// dead when it next looks at it.
void Reactor::unregister_resting(SocketCtx* ctx) noexcept {
  Multi* m = ctx->multi;
  m->wake(ctx->fd);
  epoll_ctl(epfd_, EPOLL_CTL_DEL, ctx->fd, nullptr);
  std::erase(m->sockets, ctx);
  bury(ctx);
}

void Reactor::arm_sweep(std::int64_t at_ns) noexcept {
  if (set_timer(sweep_fd_, at_ns)) sweep_at_ns_ = at_ns;
}

IoWatch* Reactor::watch_io(int fd, std::uint32_t events, IoHandler* h) noexcept {
  auto* w = new (std::nothrow) IoWatch(fd, h);
  if (w == nullptr) return nullptr;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = static_cast<Source*>(w);
  if (!watch(fd, ev, false)) {
    delete w;
    return nullptr;
  }
  w->events = events;
  return w;
}

bool Reactor::change_io(IoWatch* w, std::uint32_t events) noexcept {
  if (w->events == events) return true;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = static_cast<Source*>(w);
  if (!watch(w->fd, ev, true)) return false;
  w->events = events;
  return true;
}

void Reactor::unwatch_io(IoWatch* w) noexcept {
  epoll_ctl(epfd_, EPOLL_CTL_DEL, w->fd, nullptr);
  bury(w);
}

void Reactor::arm_timers_fd() noexcept {
  if (heap_.empty()) return;  // a timerfd firing for nothing is harmless
  const std::int64_t at = heap_.top()->due_ns();
  if (timers_at_ns_ != 0 && timers_at_ns_ <= at) return;
  if (set_timer(timers_fd_, at)) timers_at_ns_ = at;
}

bool Reactor::arm_timer(Timer* t, std::int64_t at_ns) noexcept {
  if (!heap_.arm(t, at_ns)) return false;
  arm_timers_fd();
  return true;
}

void Reactor::disarm_timer(Timer* t) noexcept { heap_.disarm(t); }

void Reactor::run_timers() noexcept {
  timers_at_ns_ = 0;
  const std::int64_t now = monotonic_ns();
  while (!heap_.empty() && heap_.top()->due_ns() <= now) {
    Timer* t = heap_.top();
    heap_.disarm(t);
    t->fire();
  }
  arm_timers_fd();
}

/// curl needs no timer for `m`: no transfer runs in it. Its connections are idle from now on.
void Reactor::went_idle(Multi* m) noexcept {
  m->idle_since_ns = monotonic_ns();
  if (m->swept) return;  // listed already, with an earlier time the sweep corrects
  try {
    idle_.push_back(m);
  } catch (...) {
    return;  // not closed early; curl still closes its old connections when the next transfer starts
  }
  m->swept = true;
  if (sweep_at_ns_ == 0) arm_sweep(m->idle_since_ns + idle_close_ns_);
}

/// The sweep timer fired: hands every multi handle idle for the idle close time to its owner, and sets the
/// timer for the next one.
void Reactor::sweep() noexcept {
  sweep_at_ns_ = 0;
  const std::int64_t now = monotonic_ns();
  std::int64_t next = 0;
  std::vector<Multi*> expired;
  std::size_t kept = 0;
  for (Multi* m : idle_) {
    if (m->idle_since_ns == 0) {
      m->swept = false;  // busy again; listed anew when it next goes idle
      continue;
    }
    const std::int64_t due = m->idle_since_ns + idle_close_ns_;
    if (due <= now) {
      try {
        expired.push_back(m);
        m->swept = false;
        continue;
      } catch (...) {
      }
    }
    idle_[kept++] = m;
    if (next == 0 || due < next) next = due;
  }
  idle_.resize(kept);
  for (Multi* m : expired) {
    if (!m->dead) m->owner->on_idle(m);
  }
  if (next != 0) arm_sweep(next);
}

// Never fails to curl: -1 would fail every transfer of the handle, now and later, for one timer that could not be
// armed (out of memory). The transfers then end by their own deadlines at the latest.
int Reactor::on_timer(CURLM*, long timeout_ms, void* userp) noexcept {
  auto* m = static_cast<Multi*>(userp);
  if (timeout_ms < 0) {
    m->wanted_ns = 0;
    reactor().went_idle(m);
    m->arm(0);
    return 0;
  }
  m->idle_since_ns = 0;
  if (timeout_ms == 0) {
    m->wanted_ns = 0;
    if (m->due) return 0;
    try {
      reactor().due_.push_back(m);
      m->due = true;
      return 0;
    } catch (...) {
      m->arm(monotonic_ns());  // fall back to the timerfd
      return 0;
    }
  }
  const std::int64_t at = monotonic_ns() + std::int64_t{timeout_ms} * 1'000'000;
  m->wanted_ns = at;
  // A timer set to fire no later serves: when it fires before `at`, the wanted time is armed again.
  if (m->armed_ns == 0 || m->armed_ns > at) m->arm(at);
  return 0;
}

Multi* Reactor::open(MultiOwner* owner) noexcept {
  auto* m = new (std::nothrow) Multi();
  if (m == nullptr) return nullptr;
  m->owner = owner;
  m->multi = curl_multi_init();
  if (m->multi == nullptr) {
    delete m;
    return nullptr;
  }
  curl_multi_setopt(m->multi, CURLMOPT_SOCKETFUNCTION, &Reactor::on_socket);
  curl_multi_setopt(m->multi, CURLMOPT_SOCKETDATA, m);
  curl_multi_setopt(m->multi, CURLMOPT_TIMERFUNCTION, &Reactor::on_timer);
  curl_multi_setopt(m->multi, CURLMOPT_TIMERDATA, m);
  return m;
}

void Reactor::close(Multi* m) noexcept {
  // Cleaning up closes the pooled connections, which reports their sockets through on_socket.
  curl_multi_cleanup(m->multi);
  m->multi = nullptr;
  for (SocketCtx* ctx : m->sockets) {
    const auto i = static_cast<std::size_t>(ctx->fd);
    if (i < by_fd_.size() && by_fd_[i] == ctx) epoll_ctl(epfd_, EPOLL_CTL_DEL, ctx->fd, nullptr);
    bury(ctx);
  }
  m->sockets.clear();
  std::erase(due_, m);
  m->due = false;
  std::erase(quiet_, m);
  m->quiet = false;
  std::erase(idle_, m);
  heap_.disarm(&m->timer);
  m->armed_ns = 0;
  bury(m);
}

void Reactor::quiet_soon(Multi* m) noexcept {
  if (m->quiet) return;
  try {
    quiet_.push_back(m);
  } catch (...) {
    return;  // left to the idle sweep
  }
  m->quiet = true;
}

void Reactor::multi_timer(Multi* m) noexcept {
  m->armed_ns = 0;
  socket_action(m, CURL_SOCKET_TIMEOUT, 0);
  // Fired before the time curl wants (which curl does not ask for again while it stays the same). A wanted time
  // that has passed is one curl did not renew: armed again, it would fire at once, again and again.
  if (!m->dead && m->armed_ns == 0 && m->wanted_ns > monotonic_ns()) m->arm(m->wanted_ns);
}

void Reactor::socket_action(Multi* m, curl_socket_t s, int mask) noexcept {
  int running = 0;
  const CURLMcode rc = curl_multi_socket_action(m->multi, s, mask, &running);
  // A handle a callback failed for good (none of ours does) wants its time "at once" for ever: not asked for.
  if (rc != CURLM_OK && rc != CURLM_ABORTED_BY_CALLBACK) resync_timer(m);
  drain_messages(m);
}

/// A call on `m` failed (out of memory, mostly): curl then skips telling its timer callback the time it wants next,
/// and its timers would never run again. The time is asked for instead; one wanted at once is taken a millisecond
/// later, so memory that stays short does not make the loop spin.
void Reactor::resync_timer(Multi* m) noexcept {
  long timeout_ms = -1;
  if (curl_multi_timeout(m->multi, &timeout_ms) != CURLM_OK) timeout_ms = 1;
  if (timeout_ms == 0) timeout_ms = 1;
  on_timer(m->multi, timeout_ms, m);
}

void Reactor::drain_messages(Multi* m) noexcept {
  // All messages are read before any handle is removed: removing one walks the messages still queued.
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m->multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    try {
      done_.push_back({msg->easy_handle, msg->data.result});
    } catch (...) {
      m->owner->on_done(msg->easy_handle, msg->data.result);
    }
  }
  std::vector<std::pair<CURL*, CURLcode>> batch = std::move(done_);
  done_.clear();
  for (const auto& [easy, result] : batch) m->owner->on_done(easy, result);
  if (done_.empty()) {
    batch.clear();
    done_ = std::move(batch);  // keeps its capacity
  }
}

void Reactor::run_queue() noexcept {
  {
    std::lock_guard lk(mu_);
    if (queue_.empty()) return;
    running_.swap(queue_);
  }
  for (Task& t : running_) {
    try {
      t();
    } catch (...) {
    }
    t.reset();
  }
  running_.clear();
}

void Reactor::run() noexcept {
  prepare_thread();
  constexpr int kMaxEvents = 256;
  epoll_event events[kMaxEvents];
  for (;;) {
    park_if_exiting();
    int timeout = !due_.empty() || !quiet_.empty()                  ? 0
                  : to_workers_.empty() && spare_count_ == 0 ? -1
                                                             : kHandOverRetryMs;
    if (timeout != 0) {
      asleep_.store(true);
      bool pending;
      {
        std::lock_guard lk(mu_);
        pending = !queue_.empty();
      }
      if (pending) {
        asleep_.store(false);
        timeout = 0;
      }
    }
    const int n = epoll_wait(epfd_, events, kMaxEvents, timeout);
    asleep_.store(false);
    park_if_exiting();
    if (n < 0) continue;  // EINTR; nothing else is expected on a valid epoll fd
    for (int i = 0; i < n; ++i) {
      auto* src = static_cast<Source*>(events[i].data.ptr);
      if (src->dead) continue;
      switch (src->kind) {
        case Source::Kind::Wake: {
          std::uint64_t count;
          while (read(evfd_, &count, sizeof count) < 0 && errno == EINTR) {
          }
          break;
        }
        case Source::Kind::Multi:
          break;  // never registered
        case Source::Kind::Sweep: {
          std::uint64_t expirations;
          while (read(sweep_fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
          }
          sweep();
          break;
        }
        case Source::Kind::Timers: {
          std::uint64_t expirations;
          while (read(timers_fd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
          }
          run_timers();
          break;
        }
        case Source::Kind::Io: {
          auto* w = static_cast<IoWatch*>(src);
          w->handler->on_io(events[i].events);
          break;
        }
        case Source::Kind::Socket: {
          auto* ctx = static_cast<SocketCtx*>(src);
          if (ctx->resting) {
            unregister_resting(ctx);
            break;
          }
          const std::uint32_t e = events[i].events;
          int mask = 0;
          if (e & (EPOLLIN | EPOLLHUP)) mask |= CURL_CSELECT_IN;
          if (e & EPOLLOUT) mask |= CURL_CSELECT_OUT;
          if (e & EPOLLERR) mask |= CURL_CSELECT_ERR;
          socket_action(ctx->multi, ctx->fd, mask);
          break;
        }
      }
    }
    run_queue();
    serving_.swap(due_);
    for (Multi* m : serving_) {
      if (m->dead || !m->due) continue;
      m->due = false;
      socket_action(m, CURL_SOCKET_TIMEOUT, 0);
    }
    serving_.clear();
    quieting_.swap(quiet_);
    for (Multi* m : quieting_) {
      if (m->dead || !m->quiet) continue;
      m->quiet = false;
      m->owner->on_quiet(m);
    }
    quieting_.clear();
    while (spare_count_ > 0) {
      try {
        to_workers_.push_back(std::move(spare_[spare_count_ - 1]));
      } catch (...) {
        break;
      }
      --spare_count_;
    }
    if (!to_workers_.empty()) {
      try {
        post_worker_many(to_workers_);
        to_workers_.clear();
      } catch (...) {
        // Out of memory for the queue (or no thread to run them): the tasks not handed over are kept for the
        // next pass, which comes within kHandOverRetryMs. A completion dropped here would leave its call pending.
        std::erase_if(to_workers_, [](const Task& t) { return !t; });
      }
    }
    for (Source* s : graveyard_) delete s;
    graveyard_.clear();
  }
}

std::atomic<Reactor*> g_reactor{nullptr};
alignas(std::mutex) unsigned char g_start_mu_storage[sizeof(std::mutex)];
std::mutex* g_start_mu = ::new (g_start_mu_storage) std::mutex();

/// The reactor, started on first call; null when it cannot start (the next call tries again). Leaked on
/// purpose, as its thread runs until the process ends.
Reactor* reactor_ptr() noexcept {
  if (Reactor* r = g_reactor.load(std::memory_order_acquire)) return r;
  std::lock_guard lk(*g_start_mu);
  if (Reactor* r = g_reactor.load(std::memory_order_acquire)) return r;
  auto* r = new (std::nothrow) Reactor();
  if (r == nullptr) return nullptr;
  if (!r->ok) {
    r->close_fds();
    delete r;
    return nullptr;
  }
  g_reactor.store(r, std::memory_order_release);
  return r;
}

Reactor& reactor() noexcept { return *reactor_ptr(); }

void Reactor::park_at_exit() noexcept {
  // Never builds a reactor: a forked child that made none runs the parent's handler too.
  Reactor* r = g_reactor.load(std::memory_order_acquire);
  if (r == nullptr || getpid() != r->pid_) return;
  r->parking_.store(true);
  r->wake();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!r->parked_.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

bool reactor_ready() noexcept {
  Reactor* r = reactor_ptr();
  return r != nullptr && r->ok;
}

bool post_reactor(Task t) noexcept {
  Reactor* r = reactor_ptr();
  return r != nullptr && r->ok && r->post(std::move(t));
}

void forget_reactor_after_fork() noexcept {
  g_start_mu = ::new (g_start_mu_storage) std::mutex();
  if (Reactor* r = g_reactor.exchange(nullptr, std::memory_order_relaxed)) r->close_fds();  // and leaked
}

void socket_closing(int fd) noexcept { reactor().socket_closing(fd); }

IoWatch* watch_io(int fd, std::uint32_t events, IoHandler* h) noexcept { return reactor().watch_io(fd, events, h); }

bool change_io(IoWatch* w, std::uint32_t events) noexcept { return reactor().change_io(w, events); }

void unwatch_io(IoWatch* w) noexcept { reactor().unwatch_io(w); }

std::int64_t now_ns() noexcept { return monotonic_ns(); }

bool arm_timer(Timer* t, std::int64_t at_ns) noexcept { return reactor().arm_timer(t, at_ns); }

void disarm_timer(Timer* t) noexcept { reactor().disarm_timer(t); }

std::int64_t idle_close_ns() noexcept {
  Reactor* r = g_reactor.load(std::memory_order_acquire);
  return r != nullptr ? r->idle_close() : read_idle_close_ns();
}

void abandon_multi(Multi* m) noexcept {
  (void)m;  // its timer belongs to the parent's reactor, leaked with it
}

Multi* open_multi(MultiOwner* owner) noexcept { return reactor().open(owner); }

CURLM* multi_handle(Multi* m) noexcept { return m->multi; }

void close_multi(Multi* m) noexcept { reactor().close(m); }

void quiet_soon(Multi* m) noexcept { reactor().quiet_soon(m); }

void defer_to_worker(Task t) noexcept { reactor().defer(std::move(t)); }

}  // namespace trv::rt
