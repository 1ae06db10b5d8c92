// src/core/http/h2_budget.cc — the per-origin resend budget of HTTP/2 connections, and its keeping while the origin
// has no connection. Time gives a token back only to requests waiting at the origin for one, at growing intervals
// while the origin answers nothing.
#include "h2_budget.h"

#include <algorithm>

#include "transfer.h"

namespace trv::http {

bool ResendBudget::pay(bool backoff) noexcept {
  if (backoff) {
    backoff_ns_ = backoff_ns_ == 0 ? kBackoffFirstNs : std::min(2 * backoff_ns_, kBackoffMaxNs);
    not_before_ns_ = rt::now_ns() + backoff_ns_;
  }
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

void ResendBudget::answered() noexcept {
  tokens_ = std::min(kTokens, tokens_ + kTokenPerAnswer);
  backoff_ns_ = 0;
  wait_ns_ = 0;
}

void ResendBudget::give_back(std::uint32_t n) noexcept { tokens_ = std::min(kTokens, tokens_ + n); }

std::int64_t ResendBudget::token_due_ns() noexcept {
  // Counted from the last token time gave back while that one is recent, else from now.
  const std::int64_t now = rt::now_ns();
  const std::int64_t wait = wait_ns_ == 0 ? kWaitFirstNs : wait_ns_;
  return waited_ns_ != 0 && waited_ns_ + wait > now ? waited_ns_ + wait : now + wait;
}

void ResendBudget::token_due() noexcept {
  tokens_ = std::min(kTokens, tokens_ + 1);
  wait_ns_ = wait_ns_ == 0 ? kWaitFirstNs : std::min(2 * wait_ns_, kWaitMaxNs);
  waited_ns_ = rt::now_ns();
}

ResendBudget ResendBudget::take_kept(ClientCore& core, const Origin& o) noexcept {
  const auto it = core.h2_budgets.find(o);
  if (it == core.h2_budgets.end()) return ResendBudget{};
  const ResendBudget b = it->second;
  core.h2_budgets.erase(it);
  return b;
}

void ResendBudget::keep(ClientCore& core, const Origin& o) const noexcept {
  if (fresh()) return;
  try {
    if (core.h2_budgets.size() >= kMaxH2Budgets) core.h2_budgets.erase(core.h2_budgets.begin());
    core.h2_budgets.insert_or_assign(o, *this);
  } catch (...) {
  }
}

}  // namespace trv::http
