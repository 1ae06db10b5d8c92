// src/core/runtime/reactor.h — the one reactor thread driving every curl multi handle on epoll.
//
// Other threads reach the reactor only through post_reactor(). Everything else here is for code that already
// runs on the reactor thread (inside a posted task or inside MultiOwner::on_done).
// One timer sweeps the multi handles: a handle with no transfer for kIdleClose is handed to its owner to be
// closed, with its idle connections.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "task.h"

namespace trv::rt {

/// The reactor-side owner of a multi handle: told about each finished easy handle.
class MultiOwner {
 public:
  /// Reactor thread. `easy` finished with `result` and is still in the multi handle; the owner removes it
  /// (and may add handles again). Must not close the multi handle.
  virtual void on_done(CURL* easy, CURLcode result) noexcept = 0;
  /// Reactor thread. `m` has had no transfer for kIdleClose: the owner closes it (close_multi), or keeps it.
  virtual void on_idle(class Multi* m) noexcept = 0;
  /// Reactor thread, with no curl call for `m` on the stack: as asked by quiet_soon(m). The owner may close it.
  virtual void on_quiet(class Multi* m) noexcept = 0;

 protected:
  ~MultiOwner() = default;
};

class Multi;  // a multi handle with its timer and sockets, owned by the reactor

/// How long a multi handle may go without a transfer before its connections are closed. The variable
/// TRV_TEST_IDLE_CLOSE_MS, read when the reactor starts, shortens it for tests.
inline constexpr std::chrono::seconds kIdleClose{90};
inline constexpr const char* kIdleCloseTestVar = "TRV_TEST_IDLE_CLOSE_MS";

/// Any thread. Starts the reactor (and curl_global_init) on first call; false if it cannot run.
bool reactor_ready() noexcept;

/// Any thread. Runs `t` on the reactor thread, in posting order. False (and `t` dropped unrun) only when the
/// reactor could not be started.
bool post_reactor(Task t) noexcept;

/// Reactor thread. A new multi handle driven by the reactor, reporting to `owner`; nullptr on failure.
Multi* open_multi(MultiOwner* owner) noexcept;

/// Reactor thread. The curl handle of `m`, for curl_multi_add_handle / curl_multi_remove_handle.
CURLM* multi_handle(Multi* m) noexcept;

/// Reactor thread. Cleans up `m`; every easy handle must have been removed from it before.
void close_multi(Multi* m) noexcept;

/// Reactor thread, also inside a curl callback of `m`: hands `m` to its owner's on_quiet at the end of the
/// reactor's current loop pass, unless it is closed before.
void quiet_soon(Multi* m) noexcept;

/// Any thread of a forked child. Forgets `m`, a handle of the parent's reactor: leaves it whole (curl handles,
/// connections) untouched and leaked, so nothing is written to the parent's connections.
void abandon_multi(Multi* m) noexcept;

/// Child side of fork (runtime.cc calls it): the reactor thread did not survive; the next use starts another.
void forget_reactor_after_fork() noexcept;

/// Reactor thread, from a CURLOPT_CLOSESOCKETFUNCTION, before `fd` is closed: the reactor stops watching it
/// while its number still names it.
void socket_closing(int fd) noexcept;

/// Reactor-side owner of a socket of its own (not curl's), told about its readiness.
class IoHandler {
 public:
  /// Reactor thread. `events` (EPOLLIN, EPOLLOUT, EPOLLERR, EPOLLHUP bits) are ready on the watched socket.
  virtual void on_io(std::uint32_t events) noexcept = 0;

 protected:
  ~IoHandler() = default;
};

struct IoWatch;  // a socket's registration, owned by the reactor

/// Reactor thread. Watches `fd` for `events` (level-triggered), reporting to `h`; nullptr on failure.
IoWatch* watch_io(int fd, std::uint32_t events, IoHandler* h) noexcept;
/// Reactor thread. Changes the events `w` waits for; false on failure.
bool change_io(IoWatch* w, std::uint32_t events) noexcept;
/// Reactor thread. Ends `w`, before its socket is closed; no event reaches its handler afterwards.
void unwatch_io(IoWatch* w) noexcept;

/// A one-shot timer run by the reactor. Its owner keeps it alive while it is armed.
class Timer {
 public:
  /// Reactor thread: the time came. The timer is disarmed already and may be armed again from here.
  virtual void fire() noexcept = 0;
  bool armed() const noexcept { return slot_ != kNoSlot; }
  std::int64_t due_ns() const noexcept { return at_ns_; }

 protected:
  ~Timer() = default;

 private:
  friend class TimerHeap;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::int64_t at_ns_ = 0;
  std::size_t slot_ = kNoSlot;
};

/// CLOCK_MONOTONIC now, in nanoseconds.
std::int64_t now_ns() noexcept;
/// Reactor thread. Arms (or moves) `t` to fire at CLOCK_MONOTONIC `at_ns`; false when it cannot be recorded.
bool arm_timer(Timer* t, std::int64_t at_ns) noexcept;
/// Reactor thread. Disarms `t` if it is armed.
void disarm_timer(Timer* t) noexcept;
/// How long a connection may rest unused before it is closed: kIdleClose or the test variable's value.
std::int64_t idle_close_ns() noexcept;

/// Reactor thread. Queues `t` for the worker pool; the reactor hands over all such tasks in one batch at the
/// end of its current loop iteration.
void defer_to_worker(Task t) noexcept;

}  // namespace trv::rt
