// tests/cpp/reactor_timer_test.cc — the reactor's timers: order, moves, disarming, arming from a firing timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <vector>

#include "core/runtime/reactor.h"

namespace trv::rt {
namespace {

struct Recorder;

// When fired, a Probe appends its id to the shared Recorder.
struct Probe final : Timer {
  Recorder* rec = nullptr;
  int id = 0;
  void fire() noexcept override;
};

// `fired` is appended on the reactor thread and read by the test only after `done` is set. `done`
// is set once, when the count reaches `expected`.
struct Recorder {
  std::vector<int> fired;
  std::promise<void> done;
  std::size_t expected = 0;
};

void Probe::fire() noexcept {
  rec->fired.push_back(id);
  if (rec->fired.size() == rec->expected) rec->done.set_value();
}

/// Runs `f` on the reactor thread and waits for it.
template <class F>
void on_reactor(F f) {
  // If the post fails, ASSERT_TRUE returns here without waiting. Otherwise the caller blocks until
  // `f` has run on the reactor thread.
  std::promise<void> ran;
  ASSERT_TRUE(post_reactor([&] {
    f();
    ran.set_value();
  }));
  ran.get_future().wait();
}

TEST(ReactorTimers, FireInDueOrderAfterMovesAndDisarms) {
  constexpr int kCount = 300;
  std::vector<Probe> probes(kCount);
  Recorder rec;
  std::vector<std::pair<std::int64_t, int>> expected;  // (due, id) of the timers left armed
  std::mt19937 rng(7);
  on_reactor([&] {
    // Due times start 50 ms out and `expected` is set within this same task, before any probe is
    // due. For example, rng() % 100 == 42 gives base + 42,000,000 ns.
    const std::int64_t base = now_ns() + 50'000'000;
    std::vector<std::int64_t> due(kCount);
    for (int i = 0; i < kCount; ++i) {
      probes[i].rec = &rec;
      probes[i].id = i;
      due[i] = base + static_cast<std::int64_t>(rng() % 100) * 1'000'000;
      ASSERT_TRUE(arm_timer(&probes[i], due[i]));
    }
    // Arming an already armed timer moves it to the new due time.
    for (int i = 0; i < kCount; i += 3) {  // moved earlier or later
      due[i] = base + static_cast<std::int64_t>(rng() % 100) * 1'000'000;
      ASSERT_TRUE(arm_timer(&probes[i], due[i]));
    }
    // Disarms ids 1, 6, 11, and so on. Some of these, such as 6, were moved first, so a moved
    // timer must also stay disarmed.
    for (int i = 1; i < kCount; i += 5) disarm_timer(&probes[i]);
    for (int i = 0; i < kCount; ++i) {
      EXPECT_EQ(probes[i].armed(), i % 5 != 1);
      if (probes[i].armed()) expected.emplace_back(due[i], i);
    }
    rec.expected = expected.size();
  });
  ASSERT_EQ(rec.done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Probes with equal due times may fire in either order, so firing order is checked only through
  // sorted due times, and the ids are compared as sets.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::int64_t> fired_due;
  for (int id : rec.fired) fired_due.push_back(probes[id].due_ns());
  EXPECT_TRUE(std::is_sorted(fired_due.begin(), fired_due.end()));
  std::vector<int> want;
  for (const auto& e : expected) want.push_back(e.second);
  std::vector<int> got = rec.fired;
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);  // each armed one once, no disarmed one
  // After firing, every probe must report not armed; this is checked on the reactor thread.
  on_reactor([&] {
    for (const Probe& p : probes) EXPECT_FALSE(p.armed());
  });
}

// Fires three times: left goes 3 to 2 and re-arms, 2 to 1 and re-arms, then 1 to 0 and sets
// `done`.
struct Rearm final : Timer {
  int left = 3;
  std::promise<void> done;
  void fire() noexcept override {
    if (--left > 0) {
      arm_timer(this, now_ns() + 1'000'000);
    } else {
      done.set_value();
    }
  }
};

TEST(ReactorTimers, ATimerMayArmItselfAgainWhenItFires) {
  Rearm t;
  // A due time of now makes the first firing immediate.
  on_reactor([&] { arm_timer(&t, now_ns()); });
  ASSERT_EQ(t.done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(t.left, 0);
}

}  // namespace
}  // namespace trv::rt
