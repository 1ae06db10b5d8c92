// tests/cpp/runtime_pool_test.cc — Task storage, worker-count parsing, the runtime's build, both pools.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/runtime/runtime.h"

namespace trv::rt {
namespace {

/// Counts live copies so a test can see that Task destroys exactly what it holds.
struct Tracked {
  static inline int live = 0;
  int* calls;
  explicit Tracked(int* c) : calls(c) { ++live; }
  Tracked(Tracked&& o) noexcept : calls(o.calls) { ++live; }
  Tracked(const Tracked&) = delete;
  ~Tracked() { --live; }
  void operator()() { ++*calls; }
};

struct BigTracked : Tracked {
  using Tracked::Tracked;
  std::array<char, 256> pad{};
};

TEST(Task, InlineAndHeapCallablesMoveCallAndDestroyOnce) {
  int calls = 0;
  {
    Task small = Tracked(&calls);
    Task big = BigTracked(&calls);
    EXPECT_EQ(Tracked::live, 2);
    Task moved_small = std::move(small);
    Task moved_big = std::move(big);
    EXPECT_FALSE(small);  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(big);    // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(Tracked::live, 2);
    moved_small();
    moved_big();
    EXPECT_EQ(calls, 2);
    moved_small = std::move(moved_big);  // destroys the small one, takes the big one
    EXPECT_EQ(Tracked::live, 1);
    moved_small();
    EXPECT_EQ(calls, 3);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Task, HoldsMoveOnlyCaptures) {
  auto p = std::make_unique<int>(41);
  int seen = 0;
  Task t = [p = std::move(p), &seen] { seen = *p + 1; };
  t();
  EXPECT_EQ(seen, 42);
}

TEST(ParseWorkerCount, Table) {
  struct Row {
    const char* text;
    std::optional<std::size_t> expected;
  };
  const Row rows[] = {
      {nullptr, std::nullopt}, {"", std::nullopt},     {"0", std::nullopt},    {"-1", std::nullopt},
      {"+2", std::nullopt},    {" 2", std::nullopt},   {"2 ", std::nullopt},   {"two", std::nullopt},
      {"1", 1},                {"4", 4},               {"0016", 16},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
    EXPECT_EQ(parse_worker_count(row.text), row.expected);
  }
}

/// Waits until `n` tasks have called done().
class Latch {
 public:
  explicit Latch(int n) : left_(n) {}
  void done() {
    std::lock_guard lk(mu_);
    if (--left_ == 0) cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(30), [this] { return left_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

TEST(WorkerPool, RunsEveryTaskOffTheCallerThread) {
  constexpr int kTasks = 1000;
  Latch latch(kTasks);
  std::atomic<int> on_caller{0};
  const auto caller = std::this_thread::get_id();
  std::vector<Task> batch;
  for (int i = 0; i < kTasks; ++i) {
    Task t = [&] {
      if (std::this_thread::get_id() == caller) ++on_caller;
      latch.done();
    };
    if (i % 2 == 0) {
      post_worker(std::move(t));
    } else {
      batch.push_back(std::move(t));
    }
  }
  post_worker_many(batch);
  ASSERT_TRUE(latch.wait());
  EXPECT_EQ(on_caller.load(), 0);
  EXPECT_GE(worker_count(), 1u);
}

TEST(WorkerPool, ThrowingTaskDoesNotStopTheWorkers) {
  Latch latch(1);
  for (std::size_t i = 0; i < worker_count(); ++i) post_worker([] { throw 1; });
  post_worker([&] { latch.done(); });
  EXPECT_TRUE(latch.wait());
}

/// Waits up to `limit` for the worker pool's trim count to pass `n`; returns the count.
std::size_t wait_trims_above(std::size_t n, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::size_t now = idle_trim_count();
  while (now <= n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = idle_trim_count();
  }
  return now;
}

TEST(WorkerPool, TrimsOncePerIdlePeriodAfterWork) {
  // Whatever earlier tests left to trim is trimmed first.
  std::this_thread::sleep_for(4 * kIdleTrimDelay);
  const std::size_t start = idle_trim_count();
  std::this_thread::sleep_for(2 * kIdleTrimDelay);
  EXPECT_EQ(idle_trim_count(), start) << "trimmed with no work since the last trim";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    constexpr int kTasks = 200;
    Latch latch(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      post_worker([&] {
        std::vector<char> scratch(1 << 16);  // something for the heap to give back
        latch.done();
      });
    }
    ASSERT_TRUE(latch.wait());
    const std::size_t trims = wait_trims_above(start + round - 1, std::chrono::seconds(20));
    EXPECT_EQ(trims, start + round);
    std::this_thread::sleep_for(3 * kIdleTrimDelay);  // the same idle period: no second trim
    EXPECT_EQ(idle_trim_count(), start + round);
  }
}

TEST(WorkerPool, NoTrimWhileATaskRuns) {
  std::this_thread::sleep_for(4 * kIdleTrimDelay);
  const std::size_t start = idle_trim_count();
  constexpr int kShort = 100;
  Latch latch(1 + kShort);
  std::size_t during = 0;
  post_worker([&] {
    std::this_thread::sleep_for(3 * kIdleTrimDelay);
    during = idle_trim_count();
    latch.done();
  });
  // Short tasks on the other workers, which then go idle while the long one runs.
  for (int i = 0; i < kShort; ++i) post_worker([&] { latch.done(); });
  ASSERT_TRUE(latch.wait());
  EXPECT_EQ(during, start);
  EXPECT_EQ(wait_trims_above(start, std::chrono::seconds(20)), start + 1);
}

/// Waits up to `limit` for the count of hand-backs of freed memory to pass `n`; returns the count.
std::size_t wait_freed_trims_above(std::size_t n, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::size_t now = freed_trim_count();
  while (now <= n && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = freed_trim_count();
  }
  return now;
}

TEST(FreedMemory, HandedBackOnceEnoughWasFreedAndAtMostOncePerInterval) {
  const std::size_t start = freed_trim_count();
  for (int i = 0; i < 3; ++i) note_freed(kTrimAfterFreed / 4);
  std::this_thread::sleep_for(3 * kTrimInterval);
  EXPECT_EQ(freed_trim_count(), start) << "handed back before enough was freed";
  note_freed(kTrimAfterFreed / 4);
  EXPECT_EQ(wait_freed_trims_above(start, std::chrono::seconds(20)), start + 1);

  // A worker stays busy throughout (the idle trim never comes) while large frees are reported every 10 ms
  // for 1 s: memory is handed back all along, no more often than once per interval.
  std::atomic<bool> stop{false};
  Latch busy(1);
  post_worker([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    busy.done();
  });
  const std::size_t before = freed_trim_count();
  for (int i = 0; i < 100; ++i) {
    note_freed(kTrimAfterFreed);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t during = freed_trim_count() - before;
  stop.store(true);
  ASSERT_TRUE(busy.wait());
  EXPECT_GE(during, 2u);
  EXPECT_LE(during, static_cast<std::size_t>(std::chrono::seconds(1) / kTrimInterval) + 1);
}

TEST(BlockingPool, BlockedTasksDoNotStallOthers) {
  // Each task waits until all of them run at once, so this completes only if the pool grows to kTasks.
  constexpr int kTasks = 64;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  Latch latch(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    post_blocking([&] {
      std::unique_lock lk(mu);
      if (++arrived == kTasks) cv.notify_all();
      cv.wait_for(lk, std::chrono::seconds(30), [&] { return arrived == kTasks; });
      lk.unlock();
      latch.done();
    });
  }
  ASSERT_TRUE(latch.wait());
  EXPECT_EQ(arrived, kTasks);
}

// ==== the blocking pool when no thread can be started

/// Sets the soft RLIMIT_NPROC: 1 lets this user start no thread at all; RLIM_INFINITY lifts it to the hard one.
bool limit_threads(bool on) {
  rlimit r{};
  if (getrlimit(RLIMIT_NPROC, &r) != 0) return false;
  r.rlim_cur = on ? 1 : r.rlim_max;
  return setrlimit(RLIMIT_NPROC, &r) == 0;
}

/// Runs `body` in a forked child that the unprivileged user `uid` owns (RLIMIT_NPROC binds no other), its runtime
/// built first when `build`; the test fails with the child's exit code when it is not 0. Skips unless run as root.
void in_child_as(uid_t uid, bool build, int (*body)()) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);  // a hang ends the child
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(90);
    if (build) worker_count();  // builds the runtime while threads can start
    _exit(body());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's check number that failed";
}

void in_unprivileged_child(int (*body)()) { in_child_as(65534, true, body); }

/// The threads of this process.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

/// Waits until this process has `n` threads (a joined thread may be listed a moment longer); false after 30 s.
bool threads_become(std::size_t n) {
  for (int i = 0; i < 3000; ++i) {
    if (thread_count() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Runtime, BuiltWholeOrNotAtAllAndTriedAgain) {
  // A user no other process runs as, so the limit counts this child's threads alone.
  in_child_as(50000 + getpid() % 10000, false, []() -> int {
    constexpr std::size_t kWorkers = 6;
    if (setenv(kWorkerThreadsVar, "6", 1) != 0) return 90;
    rlimit r{};
    if (getrlimit(RLIMIT_NPROC, &r) != 0) return 91;
    const rlim_t hard = r.rlim_max;
    r.rlim_cur = thread_count() + 2;  // two threads may start, the third worker may not
    if (setrlimit(RLIMIT_NPROC, &r) != 0) return 92;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        ensure_runtime();
        return 1;
      } catch (const std::system_error&) {
      }
      if (!threads_become(1)) return 2;  // what the build started was stopped and joined
    }
    r.rlim_cur = hard;
    if (setrlimit(RLIMIT_NPROC, &r) != 0) return 93;
    try {
      ensure_runtime();
    } catch (...) {
      return 3;
    }
    if (worker_count() != kWorkers) return 4;
    if (!threads_become(1 + kWorkers + 1)) return 5;  // the workers and the reactor
    // Each task waits for all the others to start: only a whole pool runs them.
    static Latch all(kWorkers);
    static Latch done(kWorkers);
    for (std::size_t i = 0; i < kWorkers; ++i) {
      post_worker([] {
        all.done();
        all.wait();
        done.done();
      });
    }
    return done.wait() ? 0 : 6;
  });
}

TEST(BlockingPool, PostThrowsAndKeepsNothingWhenNoThreadRunsOrCanStart) {
  in_unprivileged_child([]() -> int {
    if (!limit_threads(true)) return 91;
    static std::atomic<int> ran{0};
    int calls = 0;
    const int live = Tracked::live;
    try {
      post_blocking([t = BigTracked(&calls)]() mutable {
        t();
        ran.fetch_add(1);
      });
      return 1;  // queued although no thread would ever take it
    } catch (const std::system_error&) {
    }
    if (Tracked::live != live) return 2;  // the refused task was kept
    if (!limit_threads(false)) return 92;
    Latch later(1);
    post_blocking([&] { later.done(); });
    if (!later.wait()) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return calls == 0 && ran.load() == 0 ? 0 : 4;  // the refused task never runs
  });
}

TEST(BlockingPool, WorkWaitsForARunningThreadWhenNoneCanStart) {
  in_unprivileged_child([]() -> int {
    Latch started(1), release(1), second(1);
    post_blocking([&] {
      started.done();
      release.wait();
    });
    if (!started.wait()) return 1;
    if (!limit_threads(true)) return 91;
    try {
      post_blocking([&] { second.done(); });  // no thread can start: the busy one takes it once it is free
    } catch (...) {
      return 2;
    }
    release.done();
    if (!second.wait()) return 3;
    return limit_threads(false) ? 0 : 92;
  });
}

TEST(BlockingPool, WorkLeftWaitingGetsAThreadOnceOneCanStart) {
  in_unprivileged_child([]() -> int {
    static Latch started(1), second(1);
    static std::atomic<bool> released{false};
    post_blocking([] {
      started.done();
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // longer than any wait
    });
    if (!started.wait()) return 1;
    if (!limit_threads(true)) return 91;
    try {
      post_blocking([] { second.done(); });  // no thread can start, and the running one stays busy
    } catch (...) {
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // attempts fail meanwhile
    if (!limit_threads(false)) return 92;
    const bool ran = second.wait();  // on a thread started for it while the first is still held
    released.store(true);
    return ran ? 0 : 3;
  });
}

}  // namespace
}  // namespace trv::rt
