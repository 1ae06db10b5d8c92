// src/python/completion.h — completion on the blocking pool: the queue of outcomes waiting for their event loops,
// the threads handing them over, and the printing of errors met meanwhile.
#pragma once

#include <cstdint>

#include "py.h"

namespace trv::py {

/// An outcome waiting to be handed over to its event loop (the bridge's operations are ones).
struct Outcome {
  explicit Outcome(PyObject* l) noexcept : loop(l) {}
  PyObject* loop;            // owned
  Outcome* next = nullptr;   // in the completion queue
  std::uint64_t seq = 0;     // its place in the order outcomes were queued
};

/// Any thread, without the lock: queues `o` for completion by a blocking-pool thread. Each loop's outcomes are
/// handed over in the order they were queued.
void push_outcome(Outcome* o) noexcept;

/// A blocking-pool thread, under the lock: hands `o` over to its loop and frees it (future.cc). Lets through the
/// unwinding by which finalization ends a thread inside Python.
void hand_over(Outcome* o);

/// Under the lock, with an error set: takes the error and queues its text (with its traceback) for printing to
/// standard error by a blocking-pool thread, in the order errors were met. Nothing of the error is kept but its
/// text, and sys.last_exc is left alone. While a million characters or more wait, errors are counted instead
/// and a line with their number is printed in their place.
void report_error();

/// New reference to the pending exception (normalised, with its traceback), taking it; null if none is set.
Obj take_exception() noexcept;

/// Makes the names completion uses. Needs the lock; -1 with an error set.
int init_completion();

/// Before an operation starts, with the lock: looks up what printing an error uses (once; asyncio has imported it
/// already). -1 with an error set.
int prepare_error_printer();

}  // namespace trv::py
