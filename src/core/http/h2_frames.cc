// src/core/http/h2_frames.cc — nghttp2's callbacks of an HTTP/2 connection: output, each frame received, request
// bodies.
#include <algorithm>
#include <cstring>
#include <string>

#include "h2_conn.h"

namespace trv::http {

ssize_t H2Conn::on_send(nghttp2_session*, const uint8_t* data, size_t len, int, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  if (c.out_.size() - c.out_off_ > kOutHigh) return NGHTTP2_ERR_WOULDBLOCK;
  try {
    c.out_.append(reinterpret_cast<const char*>(data), len);
  } catch (...) {
    return NGHTTP2_ERR_WOULDBLOCK;
  }
  c.produced_ += len;
  return static_cast<ssize_t>(len);
}

// Runs before nghttp2 writes a frame, so produced_ here is the offset where that frame starts. For
// our own SETTINGS and PING answers, answer_end_ marks where the answer ends: with produced_ at
// 1000 and an 8-byte PING payload, answer_end_ becomes 1000 + kFrameHead + 8. asked() explains the
// peer's next PING or SETTINGS only once output has been written that far.
int H2Conn::on_before_send(nghttp2_session*, const nghttp2_frame* f, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  // Each SETTINGS we send that is not an ACK raises settings_out_, and judge_frame spends one unit
  // of it for each SETTINGS ACK that comes in.
  if (f->hd.type == NGHTTP2_SETTINGS && (f->hd.flags & NGHTTP2_FLAG_ACK) == 0) ++c.settings_out_;
  if ((f->hd.type == NGHTTP2_SETTINGS || f->hd.type == NGHTTP2_PING) && (f->hd.flags & NGHTTP2_FLAG_ACK) != 0) {
    ++c.answers_;
    c.answer_end_ = c.produced_ + kFrameHead + f->hd.length;
  }
  if (f->hd.type == NGHTTP2_HEADERS && f->headers.cat == NGHTTP2_HCAT_REQUEST) {
    if (H2Stream* s = c.find(f->hd.stream_id)) {
      // headers_at leaves kNotProduced once the request HEADERS are queued for output, and shed()
      // moves only streams still at kNotProduced. early records that the request went out before
      // the server's SETTINGS came, which lets refused_stream send it again on this connection for
      // free.
      s->headers_at = c.produced_;
      s->early = !c.settings_seen_;
    }
  }
  return 0;
}

// Runs when nghttp2 drops a frame without sending it; only request HEADERS matter here. Marking
// the stream ended keeps may_answer() from waiting on a stream that never went out.
int H2Conn::on_not_send(nghttp2_session*, const nghttp2_frame* f, int error, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  if (f->hd.type != NGHTTP2_HEADERS || f->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  H2Stream* s = c.find(f->hd.stream_id);
  if (s == nullptr) return 0;
  s->ended = true;
  if (s->t == nullptr) return 0;
  Transfer& t = *s->t;
  c.unlink(*s);
  // Never written: a connection that may open no more streams moves it elsewhere; anything else (a head nghttp2
  // cannot send) fails.
  if (error == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED || error == NGHTTP2_ERR_SESSION_CLOSING ||
      error == NGHTTP2_ERR_STREAM_CLOSED || error == NGHTTP2_ERR_STREAM_CLOSING ||
      error == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE) {
    // draining_ stops this connection from taking new requests before the transfer moves on
    // through unsent().
    c.draining_ = true;
    c.unsent(t);
  } else {
    fail(t, HttpFailure::Kind::Other, Stage::Send);
  }
  return 0;
}

// Builds the response head from each header field nghttp2 delivers. Fields of interim (1xx) heads
// are skipped, and trailers are skipped once head_done is set.
int H2Conn::on_header(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                      const uint8_t* value, size_t valuelen, uint8_t, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  if (f->hd.type != NGHTTP2_HEADERS) return 0;
  H2Stream* s = c.find(f->hd.stream_id);
  if (s == nullptr || s->t == nullptr) return 0;
  Transfer& t = *s->t;
  if (t.head_done) return 0;  // trailers
  const std::string_view n(reinterpret_cast<const char*>(name), namelen);
  const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
  if (n == ":status") {
    unsigned status = 0;
    // With ":status" "204", status becomes 2, then 20, then 204: it is below 200 false, so
    // begin_head runs. With "103", interim is set and the rest of that block is ignored.
    for (char ch : v) status = status * 10 + static_cast<unsigned>(ch - '0');  // three digits, as nghttp2 checks
    s->interim = status < 200;
    if (!s->interim) begin_head(t, static_cast<std::uint16_t>(status));
    return 0;
  }
  if (s->interim) return 0;
  if (!note_header(t, n, v)) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets the stream
  return 0;
}

// Runs once nghttp2 has read a whole frame. explain_head runs before the switch, so a HEADERS
// frame of ours is taken off the unexplained count even when the branches below return early.
int H2Conn::on_frame(nghttp2_session*, const nghttp2_frame* f, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  if (f->hd.type == NGHTTP2_HEADERS) c.explain_head(f);
  switch (f->hd.type) {
    case NGHTTP2_SETTINGS:
      if ((f->hd.flags & NGHTTP2_FLAG_ACK) != 0) return 0;
      c.settings_seen_ = true;
      // When the server allows zero concurrent streams, takes_no_stream drains the connection and
      // moves whatever is queued or unwritten elsewhere.
      c.origin_.known_limit =
          nghttp2_session_get_remote_settings(c.session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
      if (c.origin_.known_limit == 0) c.takes_no_stream();
      return 0;
    case NGHTTP2_PING:
      if ((f->hd.flags & NGHTTP2_FLAG_ACK) != 0) c.ping_acked(f->ping.opaque_data);
      return 0;
    case NGHTTP2_GOAWAY:
      // goaway_last_ is the line refused_stream checks: a stream above it was never processed, and
      // shed() moves the streams that were never written.
      c.goaway_ = true;
      c.goaway_last_ = f->goaway.last_stream_id;
      c.draining_ = true;
      c.shed();
      return 0;
    case NGHTTP2_HEADERS:
    case NGHTTP2_DATA:
      break;
    default:
      return 0;
  }
  H2Stream* s = c.find(f->hd.stream_id);
  if (s == nullptr || s->t == nullptr) return 0;
  Transfer& t = *s->t;
  const bool end = (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  // Handles the first final head only: begin_head has set a status of at least 200, and head_done
  // keeps trailers out. note_head marks the connection as answered and gives back the tokens lent
  // for it.
  if (f->hd.type == NGHTTP2_HEADERS && !s->interim && t.status >= 200 && !t.head_done) {
    c.note_head();
    switch (end_head(t)) {
      case HeadEnd::EndAtHead:
        if (end) s->ended = true;
        c.end_at_head(*s);
        return 0;
      case HeadEnd::Redirect:
        if (!end) {
          try {
            // When a redirect's body is still coming, the stream is kept open. If its id cannot be
            // remembered, the stream is reset and the transfer completes at once.
            c.redirects_.push_back(s->id);
          } catch (...) {
            c.unlink(*s);
            c.reset(*s);
            complete(t);
            return 0;
          }
        }
        break;
      case HeadEnd::Body:
        // A body nobody reads that the head says is empty ends the hop at the head as well, whether or not the
        // stream ends with it.
        if (t.discard && !end) {
          c.end_at_head(*s);
          return 0;
        }
        break;
    }
  }
  if (f->hd.type == NGHTTP2_HEADERS && s->interim) return 0;
  if (end) {
    s->ended = true;
    if (!t.head_done) {  // trailers without a head: nghttp2 refuses those; a stream without a final head fails
      c.unlink(*s);
      fail(t, HttpFailure::Kind::Other, Stage::Send);
      return 0;
    }
    // A paused stream still has unread body held. held_whole records that the whole body is in, so
    // completion happens once the body is taken.
    if (s->paused) {
      t.held_whole = true;
      return 0;
    }
    c.complete_stream(*s);
  }
  return 0;
}

// The connection window is consumed at once. The stream window is consumed only when the body is
// taken, so a paused stream's window stays shut and bounds what is held in t.held.
int H2Conn::on_data(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t len,
                    void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  nghttp2_session_consume_connection(session, len);
  H2Stream* s = c.find(id);
  if (s == nullptr || s->t == nullptr) {
    nghttp2_session_consume_stream(session, id, len);
    return 0;
  }
  Transfer& t = *s->t;
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!s->paused) {
    switch (take_body(t, bytes, len)) {
      case Take::Taken:
        nghttp2_session_consume_stream(session, id, len);
        return 0;
      case Take::Wait:
        s->paused = true;
        break;
      case Take::Fail:
        c.unlink(*s);
        c.reset(*s);
        fail(t, HttpFailure::Kind::Other, Stage::Body);
        return 0;
    }
  }
  // Held outside the budget, within the stream's window: the window is given back once taken.
  try {
    t.held.append(bytes, len);
  } catch (...) {
    c.unlink(*s);
    c.reset(*s);
    fail(t, HttpFailure::Kind::Other, Stage::Body);
  }
  return 0;
}

// note_closed needs the stream as nghttp2 still knows it, so it runs first. The stream is moved
// out of streams_ so it outlives the erase while the transfer is settled. A refusal counts as a
// refusal only if it came before any final or interim head.
int H2Conn::on_close(nghttp2_session*, int32_t id, uint32_t code, void* user) noexcept {
  auto& c = *static_cast<H2Conn*>(user);
  const auto it = c.streams_.find(id);
  if (it == c.streams_.end()) return 0;
  c.note_closed(*it->second);
  std::unique_ptr<H2Stream> s = std::move(it->second);
  c.streams_.erase(it);
  if (s->t == nullptr) return 0;
  Transfer& t = *s->t;
  c.unlink(*s);
  if (s->ended || answered_whole(t) || t.redirecting) {
    // A whole answer, also when the server reset the stream after it (it had not read the whole request body);
    // a redirect is followed whatever its body does.
    if (s->paused) {
      t.held_whole = true;
      return 0;
    }
    c.note_answer();
    complete(t);
  } else if (code == NGHTTP2_REFUSED_STREAM && !t.head_done && !s->interim) {
    c.refused_stream(*s, t);
  } else {
    fail(t, HttpFailure::Kind::Other, t.head_done ? Stage::Body : Stage::Send);
  }
  return 0;
}

// Copies the request body from offset s.sent. s.sent and body_sent_ set how much WINDOW_UPDATE
// credit judge_frame will accept. A 20000-byte body with len 16384 gives 16384 bytes, then 3616
// bytes with EOF. An empty body returns 0 bytes with EOF set.
ssize_t H2Conn::read_body(nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                          nghttp2_data_source* src, void*) noexcept {
  auto& s = *static_cast<H2Stream*>(src->ptr);
  if (s.t == nullptr || !s.t->body) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  const std::string& body = *s.t->body;
  const std::size_t n = std::min(len, body.size() - s.sent);
  std::memcpy(buf, body.data() + s.sent, n);
  s.sent += n;
  s.conn->body_sent_ += n;
  if (s.sent == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
  return static_cast<ssize_t>(n);
}

}  // namespace trv::http
