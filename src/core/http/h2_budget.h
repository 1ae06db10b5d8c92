// src/core/http/h2_budget.h — the resend budget of an HTTPS origin's HTTP/2 connections: a token bucket (a request
// sent again costs a token, an answer gives back a tenth of one, and time gives one back to requests waiting at the
// origin for it) and the back-off before a new connection.
#pragma once

#include <cstdint>

namespace trv::http {

class ClientCore;
struct Origin;

class ResendBudget {
 public:
  static constexpr double kTokens = 10;
  static constexpr double kTokenPerAnswer = 0.1;
  static constexpr std::int64_t kBackoffFirstNs = 20'000'000;  // before a new connection after a refusal, doubling
  static constexpr std::int64_t kBackoffMaxNs = 250'000'000;
  /// Requests waiting at the origin for a token get one back after this, again after this, then after twice as long
  /// each time, up to kWaitMaxNs, until an answer comes.
  static constexpr std::int64_t kWaitFirstNs = 1'000'000'000;
  static constexpr std::int64_t kWaitMaxNs = 8'000'000'000;

  /// Reactor thread. A token; `backoff`: the back-off before the next connection grows too (once per connection
  /// that sent requests away). False, with nothing taken, when no token is left.
  bool pay(bool backoff) noexcept;
  /// A token is left.
  bool can_pay() const noexcept { return tokens_ >= 1; }
  /// Reactor thread. An answer came: a tenth of a token back, and no back-off.
  void answered() noexcept;
  /// Reactor thread. `n` tokens back (paid for connections that left one which was answered after all).
  void give_back(std::uint32_t n) noexcept;
  /// Reactor thread. Requests wait for a token: CLOCK_MONOTONIC time at which time gives one back.
  std::int64_t token_due_ns() noexcept;
  /// Reactor thread. That time came: a token back, and the next one comes after twice the wait.
  void token_due() noexcept;
  /// CLOCK_MONOTONIC time before which no new connection is dialled.
  std::int64_t not_before_ns() const noexcept { return not_before_ns_; }
  /// Nothing differs from a new origin's budget: nothing to keep.
  bool fresh() const noexcept { return tokens_ >= kTokens && backoff_ns_ == 0 && wait_ns_ == 0; }

  /// Reactor thread. The budget kept for `o` while it had no HTTP/2 state, taken out of the client's table; a new
  /// one when none was kept.
  static ResendBudget take_kept(ClientCore& core, const Origin& o) noexcept;
  /// Reactor thread. Keeps this budget for `o`, whose HTTP/2 state is dropped, unless it is fresh; the client keeps
  /// at most kMaxH2Budgets of them.
  void keep(ClientCore& core, const Origin& o) const noexcept;

 private:
  double tokens_ = kTokens;
  std::int64_t backoff_ns_ = 0;
  std::int64_t not_before_ns_ = 0;
  std::int64_t wait_ns_ = 0;     // before time gives a token back to waiting requests; 0: none given yet
  std::int64_t waited_ns_ = 0;   // when time gave one back last
};

}  // namespace trv::http
