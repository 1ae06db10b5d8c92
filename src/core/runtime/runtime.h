// src/core/runtime/runtime.h — the process-wide runtime: worker pool and blocking pool.
//
// The runtime is built on first use and never destroyed (its threads may still run while the process exits).
// It is built whole or not at all: a build that cannot start one of its threads stops and joins the ones it
// started and leaves nothing behind; the next use tries again. A forked child keeps none of the
// parent's threads: there the runtime counts as never built, and the child's first use builds its own.
// Worker threads: one per logical CPU the process may run on, or TRV_RUNTIME_WORKER_THREADS (a positive
// integer) when set.
// Blocking pool: threads made on demand, at most 512; a thread idle for 10 s ends, but for the last idle one. A
// post that takes the last idle thread starts another as a spare, so that a task finds a thread while the others
// are held and none can start.
// Once the worker pool has run tasks and then had none for kIdleTrimDelay, one of its threads hands the
// allocator's free pages back to the system (once per idle period). Busy or not, once kTrimAfterFreed bytes
// have been reported freed, a blocking-pool thread does the same, at most once per kTrimInterval, and once
// more after each interval in which more was freed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "task.h"

namespace trv::rt {

inline constexpr std::size_t kMaxBlockingThreads = 512;
inline constexpr int kBlockingIdleSeconds = 10;
inline constexpr const char* kWorkerThreadsVar = "TRV_RUNTIME_WORKER_THREADS";
inline constexpr std::chrono::milliseconds kIdleTrimDelay{250};
inline constexpr std::size_t kTrimAfterFreed = std::size_t{32} << 20;
inline constexpr std::chrono::milliseconds kTrimInterval{200};

/// Any thread. Builds the runtime (every worker thread, then the reactor) unless it runs already; throws
/// std::system_error or std::bad_alloc when it cannot be built, and a later call tries again.
void ensure_runtime();

/// Any thread. Counts the forks this process descends from: a state made under another count belongs to an
/// ancestor process and must not be used here.
std::uint32_t process_generation() noexcept;

/// Any thread. Queues `t` for a worker thread (FIFO). Builds the runtime on first use; throws
/// std::bad_alloc or std::system_error only if that first build cannot allocate or start threads.
void post_worker(Task t);

/// Any thread. Queues every task of `ts` for the workers under one lock (the tasks are moved out). Throws as
/// post_worker does, or std::bad_alloc when the queue cannot grow: the tasks queued before are moved out (left
/// empty) and will run, the others are left in `ts` as they were.
void post_worker_many(std::span<Task> ts);

/// Any thread. Runs `t` on a blocking-pool thread, starting one if none is idle and fewer than 512 run; when
/// none can be started, a running one takes it once it is free, or a thread the reactor starts for it once one
/// can start (tried again after 1 ms, then after twice the wait each time, at most 32 ms). Throws (std::system_error, std::bad_alloc;
/// `t` is dropped unrun) when no thread runs and none can be started, or when the runtime cannot be built.
void post_blocking(Task t);

/// A thread of the runtime, first thing: gives it now the thread-local storage it will use. The C library makes a
/// loaded library's storage for a thread at its first use there and ends the process when it cannot, while a
/// thread's first exception (std::bad_alloc, say) may come when memory has run out.
void prepare_thread() noexcept;

/// Any thread, before the runtime starts threads: prepare_thread() runs `f` too, for thread-local storage defined
/// elsewhere (a thread_local with a destructor registers it at its first use, which also ends the process when
/// memory has run out).
void on_thread_start(void (*f)() noexcept) noexcept;

/// True on a thread of the blocking pool.
bool on_blocking_thread() noexcept;

/// Any thread. Number of worker threads of the runtime (builds it on first use).
std::size_t worker_count();

/// Any thread. How many times the worker pool has given free memory back after going idle (builds the
/// runtime on first use).
std::size_t idle_trim_count();

/// Any thread. `bytes` of memory were freed (a large result, say): counts toward the next hand-back of the
/// allocator's free pages. Never blocks; the hand-back runs on a blocking-pool thread.
void note_freed(std::size_t bytes) noexcept;

/// Any thread. How many times freed memory was handed back because enough was reported freed.
std::size_t freed_trim_count() noexcept;

/// The worker count `value` asks for (the text of TRV_RUNTIME_WORKER_THREADS): a positive decimal integer,
/// else nothing (unset, empty, zero, signs, junk or overflow), in which case the CPU count is used.
std::optional<std::size_t> parse_worker_count(const char* value) noexcept;

}  // namespace trv::rt
