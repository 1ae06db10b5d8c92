// src/core/http/h2_fates.cc — each HTTP/2 stream's fate: answered, refused (sent again, on the same connection or
// another), never written (moved to another connection), or failed. A request refused on a connection that answers
// goes again there for free, its call's first few refusals; one that leaves its connection pays the origin's resend
// budget unless a response head came there (the server made progress); one never written pays nothing, but a new
// connection opened for it after a connection that answered nothing pays one token. So does one refused above a
// GOAWAY while a stream the GOAWAY named may still be answered: that token comes back if it is. What was never
// written on a connection that ended before its server's SETTINGS came fails as a refused connect does.
#include <algorithm>
#include <utility>

#include "h2_conn.h"

namespace trv::http {

H2Stream* H2Conn::find(std::int32_t id) noexcept {
  const auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second.get();
}

void H2Conn::unlink(H2Stream& s) noexcept {
  if (s.t != nullptr && s.t->h2 == &s) s.t->h2 = nullptr;
  s.t = nullptr;
}

bool H2Conn::pay() noexcept { return origin_.budget.pay(!std::exchange(refused_here_, true)); }

void H2Conn::refused(Transfer& t, bool paid, bool here, bool owed) noexcept {
  // A refusal the server gave without making progress: a token, and a pause before the next connection.
  if (paid && !pay()) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  if (++t.refusals > kMaxRefusals) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  if (here) {
    try {
      here_.push_back(Kept{t.self, owed});
      return;
    } catch (...) {
      if (owed && !pay()) return fail(t, HttpFailure::Kind::Other, Stage::Send);
    }
  }
  again(t);
}

void H2Conn::refused_stream(const H2Stream& s, Transfer& t) noexcept {
  // Above a GOAWAY on a connection that was answered: free, the oldest calls go first on the next connection. Above
  // one whose named streams may still be answered: it goes with the hops never written, for the price of their new
  // connection, a few times at most. A stream opened before the server's SETTINGS came may be refused for it (more
  // streams than the server allows, or a body before its SETTINGS are acknowledged): free while it goes again on this
  // connection, paid if it leaves. Any other refusal pays.
  const bool here = usable() && nghttp2_session_check_request_allowed(session_) != 0;
  if (goaway_ && s.id > goaway_last_) {
    if (made_progress()) return refused(t, false);
    if (may_answer() && t.h2_unanswered < kMaxUnanswered) {
      if (++t.refusals > kMaxRefusals) return fail(t, HttpFailure::Kind::Other, Stage::Send);
      try {
        left_early_.push_back(t.self);
      } catch (...) {
        ++t.h2_unanswered;
      }
      return unsent(t);
    }
  }
  if (s.early && here) return refused(t, false, true, true);
  // On a connection that takes new streams, a call's first refusals go again there for free once it has answered;
  // before that, they wait to see whether it answers at all.
  if (here && t.refusals < kFreeRefusals) {
    if (made_progress()) return refused(t, false, true);
    if (may_answer()) {
      try {
        undecided_.push_back(t.self);
        return;
      } catch (...) {
      }
    }
  }
  refused(t, true, here);
}

void H2Conn::judge_undecided() noexcept {
  if (undecided_.empty() || (!made_progress() && may_answer())) return;
  const bool here = usable() && nghttp2_session_check_request_allowed(session_) != 0;
  for (const auto& t : oldest_first(undecided_)) {
    if (!t->finished.load(std::memory_order_relaxed)) refused(*t, !(made_progress() && here), here);
  }
}

void H2Conn::takes_no_stream() noexcept {
  draining_ = true;
  shed();
}

void H2Conn::shed() noexcept {
  for (const auto& t : queued_) {
    if (t->h2_waiting != this || t->finished.load(std::memory_order_relaxed)) continue;
    t->h2_waiting = nullptr;
    unsent(*t);
  }
  queued_.clear();
  if (session_ == nullptr) return;
  for (const auto& [id, s] : streams_) {
    if (s->t == nullptr || s->headers_at != kNotProduced) continue;
    Transfer& t = *s->t;
    unlink(*s);
    reset(*s);  // its HEADERS never go out
    unsent(t);
  }
}

void H2Conn::unsent(Transfer& t) noexcept {
  try {
    moved_.push_back(t.self);
  } catch (...) {
    restart_hop(t);
  }
}

bool H2Conn::may_answer() const noexcept {
  if (answered_ || state_ != State::Ready) return false;
  for (const auto& [id, s] : streams_) {
    if (s->t != nullptr && !s->ended && (!goaway_ || id <= goaway_last_)) return true;
  }
  return false;
}

void H2Conn::note_head() noexcept {
  if (std::exchange(answered_, true)) return;
  origin_.budget.give_back(std::exchange(lent_, 0));
  left_early_.clear();
}

void H2Conn::judge_left() noexcept {
  for (const auto& w : left_early_) {
    if (const std::shared_ptr<Transfer> t = w.lock()) ++t->h2_unanswered;
  }
  left_early_.clear();
}

void H2Conn::note_answer() noexcept {
  note_head();
  origin_.budget.answered();
}

void H2Conn::again(Transfer& t) noexcept {
  try {
    again_.push_back(t.self);
  } catch (...) {
    restart_hop(t);
  }
}

void H2Conn::send_again() noexcept {
  judge_undecided();
  if (!here_.empty() && (settings_seen_ || !usable())) {
    auto keep = shared_from_this();
    std::vector<Kept> kept = std::move(here_);
    here_.clear();
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.t->seq < b.t->seq; });
    const bool outer = !in_io_;
    in_io_ = true;
    for (const Kept& k : kept) {
      const auto& t = k.t;
      if (t->finished.load(std::memory_order_relaxed)) continue;
      if (state_ != State::Ready || !usable()) {
        if (k.owed && !made_progress() && !pay()) {
          fail(*t, HttpFailure::Kind::Other, Stage::Send);
          continue;
        }
        restart_hop(*t);
        continue;
      }
      t->reset_hop();
      take(*t);
    }
    if (outer) {
      in_io_ = false;
      pump();
    }
  }
  if (!usable()) shed();
  if (!moved_.empty()) {
    auto keep = shared_from_this();
    // A server that answered nothing here may take nothing anywhere: what it may draw is counted in connections.
    const Cost cost = made_progress() ? Cost::Free : may_answer() ? Cost::Lent : Cost::Token;
    const bool attempt_failed = state_ == State::Dead && !settings_seen_;
    for (const auto& t : oldest_first(moved_)) {
      if (t->finished.load(std::memory_order_relaxed)) continue;
      if (attempt_failed) {
        fail(*t, HttpFailure::Kind::Connect, Stage::Send);
        continue;
      }
      t->reset_hop();
      if (place(core_, origin_, *t, cost) && cost == Cost::Lent) ++lent_;
    }
  }
  for (const auto& t : oldest_first(again_)) {
    if (!t->finished.load(std::memory_order_relaxed)) restart_hop(*t);
  }
  unpark(core_, origin_);
}

void H2Conn::complete_stream(H2Stream& s) noexcept {
  Transfer& t = *s.t;
  unlink(s);
  if (s.id > 0 && nghttp2_session_find_stream(session_, s.id) != nullptr &&
      nghttp2_session_get_stream_local_close(session_, s.id) == 0) {
    // The answer came before the whole request body was sent: the rest is not needed.
    reset(s);
  }
  s.ended = true;
  note_answer();
  complete(t);
}

void H2Conn::end_at_head(H2Stream& s) noexcept {
  Transfer& t = *s.t;
  unlink(s);
  if (!s.ended) reset(s);
  note_answer();
  finish(t, Response{t.status, std::string(), nullptr});
}

}  // namespace trv::http
