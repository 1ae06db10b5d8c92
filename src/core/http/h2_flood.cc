// src/core/http/h2_flood.cc — frames that nothing explains. Every frame header received is judged before nghttp2
// reads it (a header block's non-empty continuations go with their HEADERS). A frame is explained when the
// conversation owes it: DATA or END_STREAM for a stream of ours, DATA for a stream we closed up to what its window
// allowed then, its head, trailers and RST_STREAM, credit (WINDOW_UPDATE) up to the body bytes we sent on its stream or
// connection, a response head or one of a stream's first interim heads, the answers to our PINGs and SETTINGS, a PING
// or SETTINGS of the peer's once our answers to those of earlier reads are written (those of the same read go out
// with its answers). A stream we closed is owed its frames until the peer answers a PING we sent after its reset:
// frames arrive in order, so whatever the peer sent before it read the reset has come by then. Once many closed
// streams are remembered, such a PING follows their resets (unanswered, it ends the connection's use: h2_health.cc).
// The closed streams are kept by id, and in the order they closed for that PING's answer: each frame's work is
// constant, whatever order the peer settles them in. The rest (PRIORITY, unknown types, empty DATA or CONTINUATION,
// credit for bytes never sent, PINGs and SETTINGS while our answers to earlier reads wait unwritten, frames for
// streams not ours) may number kFreeFrames, plus kPerStream for each stream opened, one for each frame of progress;
// once past that, kPerSecond of them are forgiven for each second since the last forgiveness (never more than have
// come); past it still, the connection ends with GOAWAY ENHANCE_YOUR_CALM.
#include <algorithm>
#include <cstring>

#include "h2_conn.h"

namespace trv::http {
namespace {

constexpr std::uint64_t kFreeFrames = 1000;
constexpr std::uint64_t kPerStream = 100;
constexpr std::uint64_t kPerSecond = 100;
constexpr std::uint8_t kProgressInterims = 5;  // interim heads of one stream that are explained
constexpr std::size_t kSweepAt = 4096;      // closed streams remembered past which a PING asks what the peer read
constexpr std::uint8_t kOwedFrames = 3;     // a closed stream's head, trailers and RST_STREAM
constexpr std::size_t kOrderSlack = 1024;   // settled ids the close order may keep beyond twice those owed

constexpr std::uint8_t kFlagPadded = 0x8;

std::uint32_t be24(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::uint32_t be31(const std::uint8_t* p) noexcept {
  return ((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]) &
         0x7fffffffu;
}

/// Payload bytes of a frame that its judgement needs: a padded DATA frame's pad length, a WINDOW_UPDATE's increment.
std::uint32_t prefix_of(const std::uint8_t* head) noexcept {
  const std::uint32_t length = be24(head);
  std::uint32_t want = 0;
  if (head[3] == NGHTTP2_DATA && (head[4] & kFlagPadded) != 0) want = 1;
  if (head[3] == NGHTTP2_WINDOW_UPDATE) want = 4;
  return std::min(want, length);
}

/// Takes `n` from `left` when it holds that much.
template <typename T>
bool spend(T& left, std::uint64_t n) noexcept {
  if (n > left) return false;
  left = static_cast<T>(left - n);
  return true;
}

}  // namespace

void H2Conn::scan_frames(const std::uint8_t* data, std::size_t len) noexcept {
  while (len > 0) {
    if (payload_left_ > 0) {
      const std::size_t skip = std::min<std::size_t>(len, payload_left_);
      data += skip;
      len -= skip;
      payload_left_ -= static_cast<std::uint32_t>(skip);
      continue;
    }
    const std::size_t need = frame_head_len_ < kFrameHead ? kFrameHead : kFrameHead + prefix_of(frame_head_);
    const std::size_t n = std::min(len, need - frame_head_len_);
    std::memcpy(frame_head_ + frame_head_len_, data, n);
    frame_head_len_ = static_cast<std::uint8_t>(frame_head_len_ + n);
    data += n;
    len -= n;
    if (frame_head_len_ < need || (need == kFrameHead && prefix_of(frame_head_) > 0)) continue;
    payload_left_ = be24(frame_head_) - static_cast<std::uint32_t>(frame_head_len_ - kFrameHead);
    frame_head_len_ = 0;
    judge_frame();
  }
}

void H2Conn::judge_frame() noexcept {
  const std::uint8_t* h = frame_head_;
  const std::uint32_t length = be24(h);
  const std::uint8_t type = h[3];
  const std::uint8_t flags = h[4];
  const auto id = static_cast<std::int32_t>(be31(h + 5));
  bool explained = false;
  switch (type) {
    case NGHTTP2_DATA: {
      const std::uint32_t pad = (flags & kFlagPadded) != 0 && length > 0 ? std::uint32_t{h[9]} + 1 : 0;
      const bool carries = length > pad || (flags & NGHTTP2_FLAG_END_STREAM) != 0;
      if (H2Stream* s = find(id)) {
        explained = carries;  // nghttp2 holds an open stream to its window
        if (carries && s->t != nullptr) ++progress_;
      } else if (Owed* o = owed(id)) {
        explained = length > pad && spend(o->data, length);
        settle(*o);
      }
      break;
    }
    case NGHTTP2_HEADERS:
      if (find(id) != nullptr) break;  // counted; explained once nghttp2 has read it (explain_head)
      if (Owed* o = owed(id)) {
        explained = spend(o->frames, 1);
        settle(*o);
      }
      break;
    case NGHTTP2_CONTINUATION:
      explained = length > 0;
      break;
    case NGHTTP2_RST_STREAM:
      if (H2Stream* s = find(id)) {
        explained = true;
        s->peer_reset = true;
        if (s->t != nullptr) ++progress_;
      } else if (Owed* o = owed(id)) {
        explained = spend(o->frames, 1);
        o->data = 0;  // it sends nothing more
        settle(*o);
      }
      break;
    case NGHTTP2_WINDOW_UPDATE: {
      const std::uint32_t credit = length >= 4 ? be31(h + 9) : 0;
      if (credit == 0) break;
      if (id == 0) {
        explained = credited_ + credit <= body_sent_;
        if (explained) credited_ += credit;
      } else if (H2Stream* s = find(id)) {
        explained = s->credited + credit <= s->sent;
        if (explained) s->credited += credit;
      } else if (Owed* o = owed(id)) {
        explained = spend(o->credit, credit);
        settle(*o);
      }
      break;
    }
    case NGHTTP2_PING:
      if ((flags & NGHTTP2_FLAG_ACK) == 0) {
        explained = asked();
      } else if (ping_acks_ < pings_) {
        explained = true;
        ++ping_acks_;
      }
      break;
    case NGHTTP2_SETTINGS:
      explained = (flags & NGHTTP2_FLAG_ACK) != 0 ? spend(settings_out_, 1) : asked();
      break;
    default:
      break;
  }
  if (!explained) ++unexplained_;
}

void H2Conn::settle(Owed& o) noexcept {
  if (o.data != 0 || o.credit != 0 || o.frames != 0) return;
  owed_.erase(o.id);
  if (owed_.empty()) {
    owed_order_.clear();
    owed_head_ = 0;
  } else if (owed_order_.size() - owed_head_ > 2 * owed_.size() + kOrderSlack) {
    compact_owed();
  }
}

void H2Conn::compact_owed() noexcept {
  std::size_t kept = 0;
  for (std::size_t i = owed_head_; i < owed_order_.size(); ++i) {
    if (owed_.contains(owed_order_[i])) owed_order_[kept++] = owed_order_[i];
  }
  owed_order_.resize(kept);
  owed_head_ = 0;
}

void H2Conn::sweep_owed() noexcept {
  if (owed_.size() >= kSweepAt && ping_acked_ == pings_ && state_ == State::Ready) send_ping();
}

void H2Conn::forget_owed(std::uint64_t acked) noexcept {
  // Closed in order, so their PINGs never fall: the forgotten ones lead.
  for (; owed_head_ < owed_order_.size(); ++owed_head_) {
    const auto it = owed_.find(owed_order_[owed_head_]);
    if (it == owed_.end()) continue;  // settled
    if (it->second.after > acked) break;
    owed_.erase(it);
  }
  if (owed_.empty()) {
    std::unordered_map<std::int32_t, Owed>().swap(owed_);
    std::vector<std::int32_t>().swap(owed_order_);
    owed_head_ = 0;
    return;
  }
  if (owed_head_ > (owed_order_.size() - owed_head_) || owed_.size() < owed_order_.capacity() / 4) {
    compact_owed();
    owed_order_.shrink_to_fit();
  }
  if (owed_.size() < owed_.bucket_count() / 4) {
    try {
      owed_.rehash(0);
    } catch (...) {
      // kept as it is
    }
  }
}

bool H2Conn::asked() noexcept {
  // What came in earlier reads must be answered and written; what comes in this one is answered with it.
  const std::uint64_t written = produced_ - (out_.size() - out_off_);
  const bool answered = answers_ >= asks_read_ && written >= answer_end_;
  ++asks_;
  return answered;
}

void H2Conn::explain_head(const nghttp2_frame* f) noexcept {
  H2Stream* s = find(f->hd.stream_id);
  if (s == nullptr) return;
  if (s->interim) {
    if (s->interims >= kProgressInterims) return;
    ++s->interims;
  }
  if (unexplained_ > 0) --unexplained_;
  if (s->t != nullptr) ++progress_;
}

H2Conn::Owed* H2Conn::owed(std::int32_t id) noexcept {
  if (owed_.empty()) return nullptr;
  const auto it = owed_.find(id);
  return it != owed_.end() ? &it->second : nullptr;
}

void H2Conn::note_closed(const H2Stream& s) noexcept {
  const bool open = !s.peer_reset && nghttp2_session_get_stream_remote_close(session_, s.id) == 0;
  const std::int32_t window = open ? nghttp2_session_get_stream_local_window_size(session_, s.id) : 0;
  Owed o{s.id, window > 0 ? static_cast<std::uint32_t>(window) : 0u,
         s.sent > s.credited ? static_cast<std::uint32_t>(std::min<std::uint64_t>(s.sent - s.credited, UINT32_MAX))
                             : 0u,
         open ? kOwedFrames : std::uint8_t{0}, pings_ + 1};
  if (o.data == 0 && o.credit == 0 && o.frames == 0) return;
  try {
    owed_order_.push_back(o.id);
  } catch (...) {
    return;  // not remembered: what it still sends counts against the allowance
  }
  try {
    owed_.emplace(o.id, o);
  } catch (...) {
    owed_order_.pop_back();
  }
}

bool H2Conn::flooded() noexcept {
  const std::uint64_t opened = (nghttp2_session_get_next_stream_id(session_) - 1) / 2;
  const std::uint64_t allowed = kFreeFrames + kPerStream * opened + progress_;
  if (unexplained_ <= allowed) return false;
  // What a server sends now and then (its PINGs, its SETTINGS) is forgiven with time; never more than has come, so
  // a quiet hour is no credit for a flood.
  const std::int64_t now = rt::now_ns();
  const std::uint64_t forgiven =
      kPerSecond * static_cast<std::uint64_t>(std::max<std::int64_t>(now - forgiven_ns_, 0)) / 1'000'000'000;
  if (forgiven > 0) {
    unexplained_ -= std::min(unexplained_, forgiven);
    forgiven_ns_ = now;
  }
  return unexplained_ > allowed;
}

void H2Conn::calm_down() noexcept {
  draining_ = true;
  if (nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM) != 0) return;
  const bool outer = !in_io_;
  in_io_ = true;
  flush();
  if (outer) in_io_ = false;
}

}  // namespace trv::http
