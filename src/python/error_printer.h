// src/python/error_printer.h — errors met while completing, printed to standard error in order off the loops.
#pragma once

#include "py.h"

namespace trv::py {

/// Under the lock, with an error set: takes the error and queues its text (with its traceback) for printing to
/// standard error by a blocking-pool thread, in the order errors were met. Nothing of the error is kept but its
/// text, and sys.last_exc is left alone. While a million characters or more wait, errors are counted instead
/// and a line with their number is printed in their place.
void report_error();

/// New reference to the pending exception (normalised, with its traceback), taking it; null if none is set.
Obj take_exception() noexcept;

/// Makes the printer and the names it uses. Needs the lock; -1 with an error set.
int init_error_printer();

/// Before an operation starts, with the lock: looks up what printing an error uses (once; asyncio has imported it
/// already). -1 with an error set.
int prepare_error_printer();

}  // namespace trv::py
