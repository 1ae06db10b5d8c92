// src/core/http/h2_flood.cc — frames that carry nothing for our streams. Every frame received is counted (a header
// block's non-empty continuations with their HEADERS); progress is a frame that does something for a stream of ours:
// DATA with payload or END_STREAM, a final head or trailers, the first few interim heads of a stream, a RST_STREAM.
// The rest (PRIORITY, WINDOW_UPDATE, SETTINGS, PING, GOAWAY, unknown types, empty DATA or CONTINUATION, frames for
// streams not ours, interim heads past the first few) may number kFreeFrames, plus kPerStream for each stream
// opened, kPerDataSent for each DATA frame sent (the server's WINDOW_UPDATEs) and one for each frame of progress;
// past that the connection ends with GOAWAY ENHANCE_YOUR_CALM.
#include <algorithm>
#include <cstring>

#include "h2_conn.h"

namespace trv::http {
namespace {

constexpr std::uint64_t kFreeFrames = 1000;
constexpr std::uint64_t kPerStream = 100;
constexpr std::uint64_t kPerDataSent = 8;
constexpr std::uint8_t kProgressInterims = 5;  // interim heads of one stream that count as progress
constexpr std::size_t kFrameHead = 9;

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
    const std::size_t take = std::min<std::size_t>(len, kFrameHead - frame_head_len_);
    std::memcpy(frame_head_ + frame_head_len_, data, take);
    frame_head_len_ = static_cast<std::uint8_t>(frame_head_len_ + take);
    data += take;
    len -= take;
    if (frame_head_len_ < kFrameHead) return;
    frame_head_len_ = 0;
    payload_left_ = (std::uint32_t{frame_head_[0]} << 16) | (std::uint32_t{frame_head_[1]} << 8) | frame_head_[2];
    if (frame_head_[3] != NGHTTP2_CONTINUATION || payload_left_ == 0) ++frames_;
  }
}

void H2Conn::note_progress(const nghttp2_frame* f) noexcept {
  if (f->hd.stream_id == 0) return;
  H2Stream* s = find(f->hd.stream_id);
  if (s == nullptr) return;
  switch (f->hd.type) {
    case NGHTTP2_DATA:
      if (f->hd.length > f->data.padlen || (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) ++progress_;
      return;
    case NGHTTP2_HEADERS:
      if (!s->interim) {
        ++progress_;
      } else if (s->interims < kProgressInterims) {
        ++s->interims;
        ++progress_;
      }
      return;
    case NGHTTP2_RST_STREAM:
      ++progress_;
      return;
    default:
      return;
  }
}

bool H2Conn::flooded() const noexcept {
  const std::uint64_t opened = (nghttp2_session_get_next_stream_id(session_) - 1) / 2;
  const std::uint64_t allowed = kFreeFrames + kPerStream * opened + kPerDataSent * data_sent_ + progress_;
  return frames_ > progress_ + allowed;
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
