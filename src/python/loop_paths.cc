// src/python/loop_paths.cc — loops' own paths: opening and closing them, the threads held, the paths waiting.
#include "loop_paths.h"

#include <utility>

namespace trv::py {

LoopPath* LoopPaths::open(const void* loop) noexcept {
  if (LoopPath* p = find(loop)) return p;
  if (paths_.size() >= kMaxPaths) {
    std::erase_if(paths_, [](const auto& kv) { return !kv.second.served && kv.second.outcomes.empty(); });
    if (paths_.size() >= kMaxPaths) return nullptr;
  }
  try {
    return &paths_.try_emplace(loop, loop).first->second;
  } catch (...) {
    return nullptr;
  }
}

void LoopPaths::serve(LoopPath& p) noexcept {
  // A path a thread takes on leaves the wait list first, so let_go cannot hand it out again.
  if (p.waiting) unwait(p);
  p.served = true;
  ++held_;
}

LoopPath* LoopPaths::let_go(LoopPath& p, bool closing) noexcept {
  p.served = false;
  if (closing) close(p);
  // The thread stays held when a path waits: held_ drops only when none does, and the oldest
  // waiter is unlinked from the head and marked served for this thread.
  LoopPath* w = waiting_;
  if (w == nullptr) {
    --held_;
    return nullptr;
  }
  waiting_ = std::exchange(w->next_waiting, nullptr);
  if (waiting_ == nullptr) waiting_tail_ = &waiting_;
  w->waiting = false;
  w->served = true;
  return w;
}

void LoopPaths::wait(LoopPath& p) noexcept {
  p.waiting = true;
  p.next_waiting = nullptr;
  *waiting_tail_ = &p;
  waiting_tail_ = &p.next_waiting;
}

void LoopPaths::unwait(LoopPath& p) noexcept {
  LoopPath** link = &waiting_;
  while (*link != &p) link = &(*link)->next_waiting;
  *link = p.next_waiting;
  // Removing the last path points the tail back at the link that now ends the list, so the next
  // wait appends there.
  if (*link == nullptr) waiting_tail_ = link;
  p.next_waiting = nullptr;
  p.waiting = false;
}

}  // namespace trv::py
