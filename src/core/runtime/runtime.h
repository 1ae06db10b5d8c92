// src/core/runtime/runtime.h — the process-wide runtime: worker pool and blocking pool.
//
// The runtime is built on first use and never destroyed (its threads may still run while the process exits).
// Worker threads: one per logical CPU the process may run on, or TRV_RUNTIME_WORKER_THREADS (a positive
// integer) when set.
// Blocking pool: threads made on demand, at most 512; a thread idle for 10 s ends.
// Once the worker pool has run tasks and then had none for kIdleTrimDelay, one of its threads hands the
// allocator's free pages back to the system (once per idle period).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "task.h"

namespace trv::rt {

inline constexpr std::size_t kMaxBlockingThreads = 512;
inline constexpr int kBlockingIdleSeconds = 10;
inline constexpr const char* kWorkerThreadsVar = "TRV_RUNTIME_WORKER_THREADS";
inline constexpr std::chrono::milliseconds kIdleTrimDelay{250};

/// Any thread. Queues `t` for a worker thread (FIFO). Builds the runtime on first use; throws
/// std::bad_alloc or std::system_error only if that first build cannot allocate or start threads.
void post_worker(Task t);

/// Any thread. Queues every task of `ts` for the workers under one lock (the tasks are moved out).
void post_worker_many(std::span<Task> ts);

/// Any thread. Runs `t` on a blocking-pool thread, starting one if none is idle and fewer than 512 run.
void post_blocking(Task t);

/// True on a thread of the blocking pool.
bool on_blocking_thread() noexcept;

/// Any thread. Number of worker threads of the runtime (builds it on first use).
std::size_t worker_count();

/// Any thread. How many times the worker pool has given free memory back after going idle (builds the
/// runtime on first use).
std::size_t idle_trim_count();

/// The worker count `value` asks for (the text of TRV_RUNTIME_WORKER_THREADS): a positive decimal integer,
/// else nothing (unset, empty, zero, signs, junk or overflow), in which case the CPU count is used.
std::optional<std::size_t> parse_worker_count(const char* value) noexcept;

}  // namespace trv::rt
