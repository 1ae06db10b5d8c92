// src/core/http/h2_health.cc — liveness of an HTTP/2 connection: one that has read nothing for the read-idle time gets
// a PING; while the PING is unanswered the connection takes no new stream (what waits for one there, or is not
// written yet, goes on another at once), and unanswered past its time-out the connection ends. A stream that timed
// out on a connection that read nothing since it was submitted sends the PING at once. Nothing runs while frames keep
// arriving but one timer each read-idle time.
#include <algorithm>
#include <cstring>

#include "h2_conn.h"

namespace trv::http {
namespace {

constexpr std::int64_t kMs = 1'000'000;
// Both half the client's time-out: a dead connection takes no new stream after about half of it and ends after about
// the whole of it, so the calls it held time out as they would have, and a later call meets at most one time-out.
constexpr std::int64_t kReadIdleMinMs = 1'000;
constexpr std::int64_t kPingTimeoutMinMs = 2'000;
constexpr std::int64_t kHealthMaxMs = 15'000;

}  // namespace

std::int64_t H2Conn::read_idle_ns() const noexcept {
  return std::clamp<std::int64_t>(core_.timeout_ms / 2, kReadIdleMinMs, kHealthMaxMs) * kMs;
}

std::int64_t H2Conn::ping_timeout_ns() const noexcept {
  return std::clamp<std::int64_t>(core_.timeout_ms / 2, kPingTimeoutMinMs, kHealthMaxMs) * kMs;
}

void H2Conn::start_health() noexcept {
  last_read_ns_ = rt::now_ns();
  rt::arm_timer(&health_timer_, last_read_ns_ + read_idle_ns());
}

void H2Conn::health_due() noexcept {
  if (state_ != State::Ready) return;
  auto keep = shared_from_this();
  const std::int64_t now = rt::now_ns();
  if (ping_out_) {
    if (now < ping_due_ns_) {
      rt::arm_timer(&health_timer_, ping_due_ns_);
      return;
    }
    draining_ = true;
    return die();
  }
  const bool unanswered = ping_acked_ < pings_;
  if (unanswered && !draining_ && now >= ping_since_ns_ + read_idle_ns()) {
    draining_ = true;
    shed();
    pump();  // closes it when no stream is left
    if (state_ != State::Ready) return;
  }
  const std::int64_t quiet_since = streams_.empty() ? last_read_ns_ : std::max(last_read_ns_, waiting_since_ns_);
  std::int64_t due = quiet_since + read_idle_ns();
  if (now < due) {
    if (unanswered && !draining_) due = std::min(due, ping_since_ns_ + read_idle_ns());
    rt::arm_timer(&health_timer_, due);
    return;
  }
  submit_ping();
  pump();
}

bool H2Conn::send_ping() noexcept {
  const std::uint64_t n = pings_ + 1;
  std::uint8_t opaque[8];
  std::memcpy(opaque, &n, sizeof opaque);
  if (nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, opaque) != 0) return false;
  if (ping_acked_ == pings_) ping_since_ns_ = rt::now_ns();
  pings_ = n;
  const std::int64_t due = ping_since_ns_ + read_idle_ns();
  if (!health_timer_.armed() || health_timer_.due_ns() > due) rt::arm_timer(&health_timer_, due);
  return true;
}

void H2Conn::submit_ping() noexcept {
  if (ping_out_ || state_ != State::Ready || !send_ping()) return;
  health_ping_ = pings_;
  ping_out_ = true;
  shed();
  ping_due_ns_ = rt::now_ns() + ping_timeout_ns();
  rt::arm_timer(&health_timer_, std::min(ping_due_ns_, health_timer_.armed() ? health_timer_.due_ns() : ping_due_ns_));
}

void H2Conn::ping_acked(const std::uint8_t* opaque) noexcept {
  std::uint64_t n = 0;
  std::memcpy(&n, opaque, sizeof n);
  if (n <= ping_acked_ || n > pings_) return;  // not one of ours, or answered before
  ping_acked_ = n;
  ping_since_ns_ = rt::now_ns();  // a later PING of ours, if one is out, is timed from here
  forget_owed(n);
  if (!ping_out_ || n < health_ping_) return;
  ping_out_ = false;
  rt::arm_timer(&health_timer_, last_read_ns_ + read_idle_ns());
}

}  // namespace trv::http
