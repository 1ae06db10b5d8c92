// src/core/runtime/runtime.cc — worker pool and blocking pool of the process-wide runtime.
#include "runtime.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "reactor.h"

namespace trv::rt {
namespace {

/// Runs `t`, swallowing anything it throws: a task must not take its thread down with it.
void run_task(Task& t) noexcept {
  try {
    t();
  } catch (...) {
  }
  t.reset();
}

/// Gives the free pages of every malloc arena back to the system. The pool threads' arenas keep what large
/// bodies and the records decoded from them used until then.
void trim_heap() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

thread_local bool t_blocking_thread = false;
std::atomic<void (*)() noexcept> g_thread_start{nullptr};

}  // namespace

void prepare_thread() noexcept {
  // Each access is kept (volatile): the C library allocates a library's block at the thread's first one.
  bool* volatile ours = &t_blocking_thread;
  volatile int cxx = std::uncaught_exceptions();  // the C++ runtime's block, used by the thread's first exception
  (void)ours;
  (void)cxx;
  if (auto* f = g_thread_start.load(std::memory_order_acquire)) f();
}

void on_thread_start(void (*f)() noexcept) noexcept { g_thread_start.store(f, std::memory_order_release); }

namespace {

// ==== worker pool: a fixed set of threads over one FIFO queue

class WorkerPool {
 public:
  /// Starts `n` threads, all or none: when one cannot start, those started are stopped and joined, and what
  /// starting it threw is thrown.
  explicit WorkerPool(std::size_t n) {
    threads_.reserve(n);
    std::unique_lock lk(mu_);  // started threads read count_ under it
    try {
      for (; count_ < n; ++count_) threads_.emplace_back([this] { run(); });
    } catch (...) {
      lk.unlock();
      stop();
      throw;
    }
  }

  ~WorkerPool() { stop(); }

  /// Stops and joins the threads not yet let go: those of a pool that never took a task.
  void stop() noexcept {
    if (threads_.empty()) return;
    {
      std::lock_guard lk(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  /// The threads run for the rest of the process, never joined.
  void let_go() noexcept {
    for (std::thread& t : threads_) t.detach();
    threads_.clear();
  }

  void post(Task t) { post_many({&t, 1}); }

  /// One wake-up at most: the woken thread wakes the next one while work is left over. Out of memory part way,
  /// the tasks queued so far still wake a thread; those left in `ts` are untouched, and bad_alloc is thrown.
  void post_many(std::span<Task> ts) {
    if (ts.empty()) return;
    bool wake;
    bool full = false;
    {
      std::lock_guard lk(mu_);
      std::size_t queued = 0;
      try {
        for (Task& t : ts) {
          q_.push_back(std::move(t));  // moves nothing when it throws
          ++queued;
        }
      } catch (const std::bad_alloc&) {
        full = true;
      }
      wake = queued != 0 && reserve_waker();
    }
    if (wake) cv_.notify_one();
    if (full) throw std::bad_alloc();
  }

  std::size_t count() const noexcept { return count_; }

  std::size_t trims() {
    std::lock_guard lk(mu_);
    return trims_;
  }

 private:
  /// Under mu_. Takes one sleeping thread off the idle count to look for work, unless one is on its way
  /// already or none sleeps (then a running thread takes the work when its task ends). True: notify.
  bool reserve_waker() noexcept {
    if (idle_ == 0 || searching_ > 0) return false;
    --idle_;
    ++searching_;
    ++wakeups_;
    return true;
  }

  enum class Idle { kSleep, kWoken, kTrimmed };

  /// Under mu_, which it may release meanwhile; called by a thread that just went idle. The last thread to
  /// go idle after tasks ran watches the idle pool: kWoken when a post reserved it meanwhile; kTrimmed when
  /// no task came for kIdleTrimDelay and it gave the heap's free pages back (it is no longer counted idle);
  /// kSleep when there is nothing to watch (another thread watches, or the pool is busy again).
  Idle watch_idle(std::unique_lock<std::mutex>& lk) noexcept {
    using Clock = std::chrono::steady_clock;
    if (idle_ != count_ || !worked_) return Idle::kSleep;
    idle_since_ = Clock::now();
    if (watching_) return Idle::kSleep;  // the watcher starts its wait again from idle_since_
    watching_ = true;
    Idle out = Idle::kSleep;
    for (;;) {
      if (cv_.wait_until(lk, idle_since_ + kIdleTrimDelay, [this] { return wakeups_ > 0; })) {
        out = Idle::kWoken;
        break;
      }
      if (idle_ != count_) break;  // busy again: the last thread to go idle watches next
      if (Clock::now() < idle_since_ + kIdleTrimDelay) continue;  // work came and went meanwhile
      worked_ = false;
      --idle_;  // busy trimming: a post wakes another thread or waits for this one
      watching_ = false;
      lk.unlock();
      trim_heap();
      lk.lock();
      ++trims_;
      return Idle::kTrimmed;
    }
    watching_ = false;
    return out;
  }

  void run() noexcept {
    prepare_thread();
    std::unique_lock lk(mu_);
    bool searching = false;  // this thread was woken and has not taken a task yet
    for (;;) {
      if (q_.empty()) {
        if (std::exchange(searching, false)) --searching_;
        ++idle_;
        const Idle idle = watch_idle(lk);
        if (idle == Idle::kTrimmed) continue;  // a task may have come meanwhile
        if (idle == Idle::kSleep) cv_.wait(lk, [this] { return wakeups_ > 0 || stopping_; });
        if (stopping_) return;
        --wakeups_;  // reserve_waker() already moved this thread from idle_ to searching_
        searching = true;
        continue;
      }
      Task t = std::move(q_.front());
      q_.pop_front();
      worked_ = true;
      if (std::exchange(searching, false)) --searching_;
      const bool wake = !q_.empty() && reserve_waker();
      lk.unlock();
      if (wake) cv_.notify_one();
      run_task(t);
      lk.lock();
    }
  }

  std::size_t count_ = 0;
  std::vector<std::thread> threads_;  // started and not let go yet
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> q_;
  std::size_t idle_ = 0;       // threads waiting and not yet reserved
  std::size_t searching_ = 0;  // threads reserved by a post and not yet holding a task
  std::size_t wakeups_ = 0;    // reservations not yet taken by a waiting thread
  bool worked_ = false;        // a task was taken since the last trim
  bool watching_ = false;      // a thread waits out the idle period
  bool stopping_ = false;      // the pool is being taken down before it took a task
  std::chrono::steady_clock::time_point idle_since_;  // the pool last went wholly idle
  std::size_t trims_ = 0;
};

// ==== blocking pool: threads on demand, each ends after kBlockingIdleSeconds without work but the last idle one

/// First wait before a thread is started again for tasks that none could be started for, and the longest.
constexpr std::int64_t kStartRetryFirstNs = 1'000'000;
constexpr std::int64_t kStartRetryMaxNs = 32'000'000;

class BlockingPool {
 public:
  BlockingPool() { retry_.pool = this; }  // its queue allocates as it is made

  /// Queues `t` for a thread that will surely take it: an idle one, a new one, or (when none can be started)
  /// a running one once it is free. When no thread runs and none can be started, throws what starting one
  /// threw and keeps nothing of `t`.
  void post(Task t) {
    std::unique_lock lk(mu_);
    const std::uint64_t id = next_id_++;
    q_.push_back(Entry{id, std::move(t)});
    if (idle_ > 0) {
      // Reserve one idle thread for this task so a second post does not count on the same one.
      --idle_;
      ++wakeups_;
      // The last idle one taken: another starts as the spare, so that a task still finds a thread while the
      // others are held (a slow hand-over) and none can start. It starts before the task can run.
      if (idle_ == 0 && threads_ < kMaxBlockingThreads) start_spare();
      lk.unlock();
      cv_.notify_one();
      return;
    }
    // Each posting thread has at most one start under way, so the limit is reached only with threads running.
    if (threads_ >= kMaxBlockingThreads) return;
    // The pool's first thread comes with the spare. Both start under mu_, which a new thread takes before it looks
    // at the queue, so neither can take the task and be held by it before the other is there.
    const bool first = threads_ == 0;
    ++threads_;
    ++starting_;
    if (!first) lk.unlock();
    try {
      std::thread([this] { run(); }).detach();
    } catch (...) {
      if (!first) lk.lock();
      --threads_;
      --starting_;
      // A running thread looks at the queue before it goes idle or ends, so it takes the task once it is free;
      // the running ones may be held for long, so a thread is started for it as soon as one can start.
      if (running_ > 0) return retry_start(lk);
      // Nobody would ever take the task: take it back, unless a thread started meanwhile took it already.
      for (auto it = q_.begin(); it != q_.end(); ++it) {
        if (it->id == id) {
          Entry back = std::move(*it);
          q_.erase(it);
          lk.unlock();
          throw;  // `back` goes here, without the lock
        }
      }
      return;
    }
    if (first) start_spare();
  }

 private:
  struct Entry {
    std::uint64_t id;
    Task task;
  };

  /// Under mu_: starts one more thread; when none can start, the pool goes on without it.
  void start_spare() noexcept {
    ++threads_;
    ++starting_;
    try {
      std::thread([this] { run(); }).detach();
    } catch (...) {
      --threads_;
      --starting_;
    }
  }

  /// The reactor's timer that starts threads for tasks left waiting.
  struct StartRetry final : Timer {
    BlockingPool* pool = nullptr;
    std::int64_t wait_ns = kStartRetryFirstNs;  // reactor thread: the back-off before the next attempt
    void fire() noexcept override { pool->start_for_waiting(); }
  };

  /// Under mu_, which it releases: tasks wait that no idle or starting thread will take; the reactor starts
  /// threads for them after a back-off, unless it is asked to already.
  void retry_start(std::unique_lock<std::mutex>& lk) noexcept {
    if (retry_asked_) return;
    retry_asked_ = true;
    lk.unlock();
    const std::int64_t at = now_ns() + kStartRetryFirstNs;
    if (post_reactor([this, at] {
          if (!arm_timer(&retry_, at)) forget_retry();
        })) {
      return;
    }
    forget_retry();
  }

  void forget_retry() noexcept {
    std::lock_guard lk(mu_);
    retry_asked_ = false;
  }

  /// Reactor thread, from retry_: starts a thread for each task that no idle or starting thread will take; when
  /// one cannot start, tries again after twice the wait (at most kStartRetryMaxNs).
  void start_for_waiting() noexcept {
    std::unique_lock lk(mu_);
    while (q_.size() > wakeups_ + starting_ && threads_ < kMaxBlockingThreads) {
      ++threads_;
      ++starting_;
      lk.unlock();
      bool started = true;
      try {
        std::thread([this] { run(); }).detach();
      } catch (...) {
        started = false;
      }
      lk.lock();
      if (started) continue;
      --threads_;
      --starting_;
      retry_.wait_ns = std::min(retry_.wait_ns * 2, kStartRetryMaxNs);
      if (!arm_timer(&retry_, now_ns() + retry_.wait_ns)) retry_asked_ = false;
      return;
    }
    retry_.wait_ns = kStartRetryFirstNs;
    retry_asked_ = false;
  }

  void run() noexcept {
    prepare_thread();
    t_blocking_thread = true;
    std::unique_lock lk(mu_);
    --starting_;
    ++running_;
    for (;;) {
      while (!q_.empty()) {
        Task t = std::move(q_.front().task);
        q_.pop_front();
        lk.unlock();
        run_task(t);
        lk.lock();
      }
      ++idle_;
      bool woken = false;
      do {
        woken = cv_.wait_for(lk, std::chrono::seconds(kBlockingIdleSeconds), [this] { return wakeups_ > 0; });
      } while (!woken && idle_ == 1);  // the last idle thread stays, the spare
      if (woken) {
        --wakeups_;  // post() already took this thread off the idle count
        continue;
      }
      --idle_;
      --running_;
      --threads_;
      return;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Entry> q_;
  std::uint64_t next_id_ = 0;
  std::size_t threads_ = 0;  // running, or being started by a post
  std::size_t running_ = 0;  // in run(): each looks at the queue before it goes idle or ends
  std::size_t idle_ = 0;     // threads waiting and not yet reserved by a post
  std::size_t wakeups_ = 0;  // reservations not yet taken by a waiting thread
  std::size_t starting_ = 0;  // started and not yet in run()
  bool retry_asked_ = false;  // the reactor is asked to start threads for waiting tasks
  StartRetry retry_;
};

// ==== giving freed memory back while the pools stay busy

std::atomic<std::size_t> g_freed{0};    // bytes reported freed since the last hand-back began
std::atomic<bool> g_trimming{false};    // a hand-back task is queued or running
std::atomic<std::size_t> g_freed_trims{0};
std::chrono::steady_clock::time_point g_last_trim;  // owned by the task that set g_trimming

/// Blocking-pool thread: hands the free pages back, no sooner than kTrimInterval after the last time, and
/// again after the next interval while anything more was reported freed (the tail of a burst).
void trim_freed() noexcept {
  for (;;) {
    std::this_thread::sleep_until(g_last_trim + kTrimInterval);
    g_freed.store(0, std::memory_order_relaxed);
    trim_heap();
    g_last_trim = std::chrono::steady_clock::now();
    g_freed_trims.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_until(g_last_trim + kTrimInterval);
    if (g_freed.load(std::memory_order_relaxed) != 0) continue;
    g_trimming.store(false, std::memory_order_release);
    // A report that found the task still running left its bytes to it: take them after all.
    if (g_freed.load(std::memory_order_acquire) < kTrimAfterFreed) return;
    if (g_trimming.exchange(true, std::memory_order_acq_rel)) return;
  }
}

struct Runtime {
  WorkerPool workers;
  BlockingPool blocking;

  explicit Runtime(std::size_t n) : workers(n) {}
};

std::size_t default_worker_count() noexcept {
  if (auto n = parse_worker_count(std::getenv(kWorkerThreadsVar))) return *n;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));  // the CPUs this process may run on
  }
  const unsigned cpus = std::thread::hardware_concurrency();
  return cpus == 0 ? 1 : cpus;
}

std::atomic<Runtime*> g_runtime{nullptr};
std::atomic<std::uint32_t> g_generation{0};
alignas(std::mutex) unsigned char g_build_mu_storage[sizeof(std::mutex)];
std::mutex* g_build_mu = ::new (g_build_mu_storage) std::mutex();

/// The child of a fork: the parent's threads are gone, so its runtime (leaked, its locks perhaps held) is
/// forgotten and the next use builds one.
void after_fork_in_child() noexcept {
  g_generation.fetch_add(1, std::memory_order_relaxed);
  g_runtime.store(nullptr, std::memory_order_relaxed);
  g_build_mu = ::new (g_build_mu_storage) std::mutex();
  g_freed.store(0, std::memory_order_relaxed);
  g_trimming.store(false, std::memory_order_relaxed);  // a hand-back task of the parent never runs here
  forget_reactor_after_fork();
}

[[maybe_unused]] const int g_fork_hook = pthread_atfork(nullptr, nullptr, &after_fork_in_child);

/// The runtime, built whole on first call (every worker thread, then the reactor unless it runs already);
/// leaked on purpose so no thread ever sees it destroyed. Throws when it cannot be built: what was started
/// is stopped and joined, and the next call tries again.
Runtime& runtime() {
  if (Runtime* r = g_runtime.load(std::memory_order_acquire)) return *r;
  std::lock_guard lk(*g_build_mu);
  if (Runtime* r = g_runtime.load(std::memory_order_acquire)) return *r;
  auto r = std::make_unique<Runtime>(default_worker_count());
  if (!reactor_ready()) throw std::system_error(EAGAIN, std::generic_category(), "the reactor cannot start");
  r->workers.let_go();
  g_runtime.store(r.get(), std::memory_order_release);
  return *r.release();
}

}  // namespace

std::optional<std::size_t> parse_worker_count(const char* value) noexcept {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::size_t n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    const std::size_t d = static_cast<std::size_t>(*p - '0');
    if (n > (static_cast<std::size_t>(-1) - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n == 0) return std::nullopt;
  return n;
}

void ensure_runtime() { runtime(); }

std::uint32_t process_generation() noexcept { return g_generation.load(std::memory_order_relaxed); }

void post_worker(Task t) { runtime().workers.post(std::move(t)); }

void post_worker_many(std::span<Task> ts) { runtime().workers.post_many(ts); }

void post_blocking(Task t) { runtime().blocking.post(std::move(t)); }

bool on_blocking_thread() noexcept { return t_blocking_thread; }

std::size_t worker_count() { return runtime().workers.count(); }

std::size_t idle_trim_count() { return runtime().workers.trims(); }

void note_freed(std::size_t bytes) noexcept {
  if (g_freed.fetch_add(bytes, std::memory_order_relaxed) + bytes < kTrimAfterFreed) return;
  if (g_trimming.exchange(true, std::memory_order_acq_rel)) return;
  try {
    post_blocking(&trim_freed);
  } catch (...) {
    g_trimming.store(false, std::memory_order_release);
  }
}

std::size_t freed_trim_count() noexcept { return g_freed_trims.load(std::memory_order_relaxed); }

}  // namespace trv::rt
