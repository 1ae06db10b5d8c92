// src/core/http/receive_budget.cc — each SDK object's receive budget of large response bodies (both transports):
// what a body holds, pausing and letting through in turns counted in bytes, and the bodies read while they arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <utility>

#include "h2.h"
#include "transfer.h"

namespace trv::http {
namespace {

constexpr std::size_t kMaxReserve = std::size_t{64} << 20;  // Content-Length trusted up to this for reserve
constexpr std::size_t kBudget = 8 << 20;  // an SDK object's: bytes of large bodies past which those holding more wait
constexpr std::size_t kTurn = 16 << 10;  // bytes a turn takes at most of those its body has in hand

}  // namespace

// ==== receive budget
//
// Each SDK object (its ClientCore) has a budget of its own, which only its large bodies draw from. A large body
// holds budget for the bytes of it that arrived and for the storage set aside for the rest of it, until its result
// is handed to the caller's event loop (or dropped): a loop that falls behind slows its object's bodies arriving.
// A body takes bytes freely while it holds at most one transport window (body_window), or while its object's total
// stays within kBudget; else it is paused (curl stops reading its connection; an HTTP/2 stream is not consumed, so
// its window closes) with the bytes that did not fit in hand, and queued.
//
// Paused bodies go on in the order they paused: while the budget has room for what they will next hold, as many as
// fit, each for one window of bytes; once it is full and no body waits to be decoded, one at a time, a turn. A turn
// takes the bytes its body has in hand (one read of curl's, or what an HTTP/2 stream's window let in), up to kTurn;
// then the next paused body has the turn, and this one pauses again with its next bytes, behind the others.
// So a body that receives little takes little, a silent one is never paused, and nothing waits for time.
// A body sets aside storage for all of itself past the budget only when let through, and only while no other body of
// its object holds such storage unfilled: one body at a time then fills its storage and completes.
//
// No deadlock: every paused body holds bytes, and a turn ends once they are taken. Pausing does not stop a call's
// time-out.

/// A paused body; `hop` tells a stale entry (the transfer moved on to another hop) from a live one. Weak: a body
/// that ends while paused is freed with its call, and with it, once it was the last, its client's connections.
struct PausedBody {
  std::weak_ptr<Transfer> t;
  unsigned hop = 0;
};

/// One SDK object's budget. Reactor thread only; its claims keep it.
struct ReceiveBudget {
  std::size_t held = 0;       // bytes of large bodies that arrived and whose results are not handed over yet
  std::size_t to_decode = 0;  // large bodies arrived whole and not yet decoded
  std::deque<PausedBody> paused;  // in the order they paused
  PausedBody turn;                // the body let through past the budget by the turn under way
  PausedBody filling;             // the body filling storage set aside past the budget
  bool posted = false;            // a rebalance is queued on the reactor
  std::uint32_t generation = rt::process_generation();
};

namespace {

/// Reactor thread. The budget of `core`'s SDK object, made on first use; a forked child's first use leaves the
/// parent's unfreed (what it holds belongs to the parent's threads). Throws std::bad_alloc.
std::shared_ptr<ReceiveBudget> budget_of(ClientCore& core) {
  std::shared_ptr<ReceiveBudget>& b = core.receive_budget;
  if (b && b->generation != rt::process_generation()) {
    static_cast<void>(new (std::nothrow) std::shared_ptr<ReceiveBudget>(std::move(b)));
    b.reset();
  }
  if (!b) b = std::make_shared<ReceiveBudget>();
  return b;
}

/// The live transfer `p` names, or null.
std::shared_ptr<Transfer> live(const PausedBody& p) noexcept {
  std::shared_ptr<Transfer> t = p.t.lock();
  if (!t || t->hop != p.hop || !t->claim || t->finished.load(std::memory_order_relaxed)) return nullptr;
  return t;
}

/// Whether `t` still waits as the paused entry `p`: it runs the same hop, paused, on a connection.
bool still_paused(const Transfer& t, const PausedBody& p) noexcept {
  const bool attached = t.easy != nullptr || t.h2 != nullptr || t.held_whole;
  return t.claim_waits && t.hop == p.hop && t.claim && attached && !t.finished.load(std::memory_order_relaxed);
}

/// The bytes a large body of `t` may always hold, and take once let through: an HTTP/2 stream's receive window; over
/// HTTP/1.1, where what is not taken waits in the socket, a few of curl's reads.
std::size_t body_window(const Transfer& t) noexcept { return t.easy != nullptr ? kHttp1Window : kBodyWindow; }

/// What the paused body `t` holds more once it goes on: storage for the rest of it when it has none yet, else at
/// most one window.
std::size_t next_holding(const Transfer& t) noexcept {
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max<std::int64_t>(t.content_length, 0)),
                                     kMaxReserve);
  const std::size_t held = t.claim->bytes();
  return whole > held ? whole - held : body_window(t);
}

/// Resumes the paused body `t` for `grant` bytes past the budget; its transport may hand over the bytes it holds at
/// once.
void let_through(Transfer& t, std::size_t grant) noexcept {
  t.claim_waits = false;
  t.grant = grant;
  if (t.easy != nullptr) {
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
  } else {
    h2_resume(t);
  }
}

void rebalance(ReceiveBudget& b) noexcept;

/// Reactor thread. Queues a rebalance of `b` unless one is queued; false when it cannot be.
bool post_rebalance(const std::shared_ptr<ReceiveBudget>& b) noexcept {
  if (b->posted) return true;
  const std::uint32_t generation = rt::process_generation();
  b->posted = rt::post_reactor([b, generation] {
    if (generation == rt::process_generation()) rebalance(*b);
  });
  return b->posted;
}

/// Reactor thread. Lets paused bodies of `b` go on as it allows (see above).
void rebalance(ReceiveBudget& b) noexcept {
  b.posted = false;
  std::shared_ptr<Transfer> next;
  // Each let through counts for what it will next hold: the storage for the rest of it, or one window.
  for (std::size_t committed = b.held; !b.paused.empty(); b.paused.pop_front()) {
    const std::shared_ptr<Transfer> t = b.paused.front().t.lock();
    if (!t || !still_paused(*t, b.paused.front())) continue;
    if (committed >= kBudget) {
      next = t;
      break;
    }
    committed += next_holding(*t);
    let_through(*t, body_window(*t));
  }
  if (!next || b.to_decode != 0) return;
  if (const std::shared_ptr<Transfer> t = live(b.turn); t && !t->claim_waits && t->grant != 0) return;
  b.turn = b.paused.front();
  b.paused.pop_front();
  let_through(*next, kTurn);
}

/// Reactor thread, in a transport's receive path. Whether the large body of `t` may take `n` more bytes now, which
/// add `need` to what it holds (storage set aside for the rest of it included); when not, it is paused and queued
/// (true when it cannot be: it takes them).
bool may_take(Transfer& t, std::size_t n, std::size_t need) noexcept {
  if (t.claim_waits) return false;
  const std::shared_ptr<ReceiveBudget>& b = t.claim->budget();
  if (t.grant != 0) {
    t.grant -= std::min(t.grant, n);
    if (b->turn.hop == t.hop && b->turn.t.lock().get() == &t) {
      t.grant = 0;  // its turn ends with the bytes it had in hand: the next ones queue it again
      b->turn = PausedBody{};
      post_rebalance(b);
    }
    return true;
  }
  if (need == 0 || t.claim->bytes() + need <= body_window(t) || b->held + need <= kBudget) return true;
  try {
    b->paused.push_back(PausedBody{t.self, t.hop});
  } catch (...) {
    return true;
  }
  if (!post_rebalance(b)) {
    b->paused.pop_back();
    return true;
  }
  t.claim_waits = true;
  return false;
}

/// Whether `t`, which holds `holding`, may set aside storage for all of its body, `whole` bytes: within the budget,
/// past it when not let through (it waits for that), or let through while no other body fills storage set aside past
/// the budget. `past`: past the budget.
bool may_set_aside(const Transfer& t, std::size_t holding, std::size_t whole, bool& past) noexcept {
  const ReceiveBudget& b = *t.claim->budget();
  past = whole > holding && b.held + (whole - holding) > kBudget;
  if (!past || t.grant == 0) return true;
  const std::shared_ptr<Transfer> f = live(b.filling);
  return !f || f.get() == &t || static_cast<std::size_t>(f->body_bytes) >= f->claim->bytes();
}

void post_release(std::shared_ptr<ReceiveBudget> b, std::size_t bytes, bool whole,
                  std::uint32_t generation) noexcept {
  rt::post_reactor([b = std::move(b), bytes, whole, generation] {
    if (generation != rt::process_generation()) return;  // bytes of the parent process
    b->held -= bytes;
    if (whole) --b->to_decode;
    if (!b->paused.empty()) rebalance(*b);
  });
}

}  // namespace

BodyClaim::BodyClaim(std::shared_ptr<ReceiveBudget> budget, std::size_t bytes) noexcept
    : budget_(std::move(budget)), bytes_(bytes), generation_(rt::process_generation()) {
  budget_->held += bytes;
}

BodyClaim::~BodyClaim() { post_release(std::move(budget_), bytes_, whole_, generation_); }

void BodyClaim::decoded() noexcept {
  if (std::exchange(whole_, false)) post_release(budget_, 0, true, generation_);
}

void BodyClaim::add(std::size_t n) noexcept {
  bytes_ += n;
  budget_->held += n;
}

void BodyClaim::arrived_whole() noexcept {
  if (std::exchange(whole_, true)) return;
  ++budget_->to_decode;
}

Take take_body(Transfer& t, const char* data, std::size_t n) noexcept {
  if (t.discard) {
    t.body_bytes += static_cast<std::int64_t>(n);
    return Take::Taken;
  }
  const std::size_t window = body_window(t);
  if (!t.claim) {
    const bool large = t.content_length >= kLargeBody ||
                       (t.content_length < 0 && t.response.size() + n > window);
    if (large) {
      try {
        t.claim = std::make_shared<BodyClaim>(budget_of(t.client->core()), t.response.size());
      } catch (...) {
        // out of memory for the claim: the body is read outside the budget
      }
    }
  }
  // Storage for the whole body is reserved with the first bytes when it fits in one window or in the budget, else
  // once the body passes its window: a body paused within its window holds that much at most, and is not read
  // arriving yet. Storage set aside for the rest of a body is held like the bytes that fill it.
  const std::size_t size = t.response.size();
  const std::size_t whole = std::min(static_cast<std::size_t>(std::max<std::int64_t>(t.content_length, 0)),
                                     kMaxReserve);
  bool reserve_whole =
      whole != 0 && (size == 0 ? whole <= window || n > window || !t.claim ||
                                     t.claim->budget()->held + whole <= kBudget
                               : whole > window && t.response.capacity() < whole && size + n > window);
  bool past = false;  // the storage set aside goes past the budget
  if (reserve_whole && t.claim && whole > window && !may_set_aside(t, t.claim->bytes(), whole, past)) {
    reserve_whole = false;
  }
  std::size_t need = 0;
  if (t.claim) {
    const std::size_t after = std::max(size + n, reserve_whole ? whole : std::size_t{0});
    need = after > t.claim->bytes() ? after - t.claim->bytes() : 0;
    if (!may_take(t, n, need)) return Take::Wait;
  }
  try {
    if (size == 0 && whole != 0 && !reserve_whole) t.response.reserve(window);
    if (reserve_whole) {
      t.response.reserve(whole);
      if (t.offer_arriving_body && t.content_length >= kLargeBody &&
          static_cast<std::uint64_t>(t.content_length) <= kMaxReserve && is_success(t.status)) {
        t.stream = std::make_shared<BodyStream>(t.response.data(), static_cast<std::size_t>(t.content_length));
        t.sink->body_arriving(t.stream);
      }
    }
    if (t.stream && n > t.response.capacity() - t.response.size()) {
      // More than announced: the bytes would move. The reader keeps the old ones; the body goes on unread.
      std::string copy;
      copy.reserve(t.response.size() + n);
      copy.append(t.response);
      t.end_stream(false);
      t.response = std::move(copy);
    }
    t.response.append(data, n);
    if (t.stream) t.stream->arrived(t.response.size());
  } catch (...) {
    return Take::Fail;
  }
  t.body_bytes += static_cast<std::int64_t>(n);
  if (t.claim) {
    t.claim->add(need);
    if (reserve_whole && past) t.claim->budget()->filling = PausedBody{t.self, t.hop};
  }
  return Take::Taken;
}

// ==== arriving bodies

std::size_t BodyStream::wait(std::size_t want, bool& complete) noexcept {
  std::size_t n = arrived_.load(std::memory_order_acquire);
  int st = state_.load(std::memory_order_acquire);
  if (n < want && st == kArriving) {
    std::unique_lock<std::mutex> lk(m_);
    want_.store(want, std::memory_order_seq_cst);
    for (;;) {
      n = arrived_.load(std::memory_order_seq_cst);
      st = state_.load(std::memory_order_seq_cst);
      if (n >= want || st != kArriving) break;
      cv_.wait(lk);
    }
    want_.store(0, std::memory_order_relaxed);
  }
  complete = st == kComplete;
  return n;
}

void BodyStream::arrived(std::size_t n) noexcept {
  arrived_.store(n, std::memory_order_seq_cst);
  const std::size_t w = want_.load(std::memory_order_seq_cst);
  if (w != 0 && n >= w) {
    std::lock_guard<std::mutex> g(m_);
    cv_.notify_one();
  }
}

void BodyStream::end(bool complete, std::string&& keep) noexcept {
  std::lock_guard<std::mutex> g(m_);
  keep_ = std::move(keep);
  state_.store(complete ? kComplete : kEnded, std::memory_order_seq_cst);
  cv_.notify_one();
}

}  // namespace trv::http
