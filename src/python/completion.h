// src/python/completion.h — completion on the blocking pool: outcomes waiting for their loops, and their threads.
#pragma once

#include <cstdint>
#include <utility>

#include "py.h"

namespace trv::py {

/// An outcome waiting to be handed over to its event loop (the bridge's operations are ones).
struct Outcome {
  explicit Outcome(PyObject* l) noexcept : loop(l) {}
  PyObject* loop;            // owned
  Outcome* next = nullptr;   // in the list it waits in
  std::uint64_t seq = 0;     // its place in the order outcomes were queued
};

/// Outcomes in the order they were queued. Not movable: `tail` points into it.
struct OutcomeList {
  OutcomeList() noexcept = default;
  OutcomeList(const OutcomeList&) = delete;
  OutcomeList& operator=(const OutcomeList&) = delete;

  bool empty() const noexcept { return head == nullptr; }
  void push(Outcome* c) noexcept {
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
  }
  Outcome* pop() noexcept { return head != nullptr ? unlink(&head) : nullptr; }
  /// Takes the outcome at `link` (a link of this list) out of it.
  Outcome* unlink(Outcome** link) noexcept {
    Outcome* c = *link;
    *link = c->next;
    if (*link == nullptr) tail = link;
    c->next = nullptr;
    return c;
  }
  /// Moves the outcomes of `loop` to `to`, in order.
  void move_loop(const void* loop, OutcomeList& to) noexcept {
    for (Outcome** p = &head; *p != nullptr;) {
      if ((*p)->loop == loop) {
        to.push(unlink(p));
      } else {
        p = &(*p)->next;
      }
    }
  }

  Outcome* head = nullptr;
  Outcome** tail = &head;
};

/// Any thread, without the lock: queues `o` for completion by a blocking-pool thread. Each loop's outcomes are
/// handed over in the order they were queued.
void push_outcome(Outcome* o) noexcept;

/// A blocking-pool thread, under the lock: hands `o` over to its loop and frees it (future.cc). Lets through the
/// unwinding by which finalization ends a thread inside Python.
void hand_over(Outcome* o);

/// Makes the queue, the error printer and the names they use. Needs the lock; -1 with an error set.
int init_completion();

/// A blocking-pool thread: hands each item `next()` gives (null: none left) to `use` under the lock, as many as come
/// under one acquisition of it; the lock is taken first, so that items arriving while this thread waits for it are
/// served under the same acquisition. Once the interpreter is finalizing or the module's has ended, items are left
/// alone (leaked).
template <class Next, class Use>
void serve_under_lock(Next next, Use use) noexcept {
  for (;;) {
    LiveGil gil;
    for (;;) {
      auto* item = next();
      if (item == nullptr) return;
      if (!gil.ok() || module_interpreter_ended()) continue;
      in_python([&use, item] { use(item); });
      if (exit_started() || module_interpreter_ended()) break;  // left alone from now on
    }
  }
}

}  // namespace trv::py
