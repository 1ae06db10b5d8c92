// src/core/http/h2_budget.cc — the per-origin resend budget of HTTP/2 connections, and its keeping while the origin
// has no connection.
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
