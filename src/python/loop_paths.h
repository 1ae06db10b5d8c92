// src/python/loop_paths.h — loops' own paths: the loops that left the shared completion path, and their threads.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "completion.h"

namespace trv::py {

/// A loop's own path: its outcomes, handed over by one thread at a time.
struct LoopPath {
  explicit LoopPath(const void* l) noexcept : loop(l) {}
  const void* loop;
  OutcomeList outcomes;
  bool served = false;              // a thread serves it or has been asked to
  bool waiting = false;             // in the list of paths waiting for a held thread
  LoopPath* next_waiting = nullptr;
};

/// The loops that left the shared path and the threads held serving them. Guarded by the completion queue's mutex;
/// only opening a path allocates. A loop is known by its address alone: a path outlives its loop (its outcomes hold
/// the loop until handed over, nothing more), and a later loop at the same address closes it with its first instant
/// hand-over.
class LoopPaths {
 public:
  bool empty() const noexcept { return paths_.empty(); }

  /// The path of `loop`, or null when its outcomes go by the shared path.
  LoopPath* find(const void* loop) noexcept {
    if (paths_.empty()) return nullptr;
    auto it = paths_.find(loop);
    return it != paths_.end() ? &it->second : nullptr;
  }

  /// The path of `loop`, opened if it has none; null when none can be (no memory, or kMaxPaths paths in use).
  LoopPath* open(const void* loop) noexcept;

  /// `p`, with no thread and no outcome, closes: its loop goes by the shared path again.
  void close(LoopPath& p) noexcept { paths_.erase(p.loop); }

  /// A thread takes `p` on: one held thread more.
  void serve(LoopPath& p) noexcept;

  /// The thread serving `p`, which is empty, lets it go; closed (its loop goes by the shared path again) when
  /// `closing`. Returns the path that has waited longest for a held thread, which the thread takes on instead; null
  /// when none waits, and then the thread is held no longer.
  LoopPath* let_go(LoopPath& p, bool closing) noexcept;

  /// `p`, with outcomes and no thread, waits for a held thread.
  void wait(LoopPath& p) noexcept;

  /// Threads serving paths.
  std::size_t held() const noexcept { return held_; }

 private:
  /// Paths kept at most; beyond it, idle ones (no outcome, no thread) are dropped to open another.
  static constexpr std::size_t kMaxPaths = 4096;

  void unwait(LoopPath& p) noexcept;

  std::unordered_map<const void*, LoopPath> paths_;
  LoopPath* waiting_ = nullptr;  // paths waiting for a held thread, oldest first
  LoopPath** waiting_tail_ = &waiting_;
  std::size_t held_ = 0;
};

}  // namespace trv::py
