// src/core/http/h2_conn.h — an HTTP/2 connection of our own and its streams, inside src/core/http only. Its members
// live by concern: h2.cc (dialling hand-off, the session and its I/O), h2_frames.cc (nghttp2's callbacks),
// h2_fates.cc (each stream's fate and the resends), h2_health.cc (liveness), h2_flood.cc (frames that carry nothing);
// the resend budget is h2_budget.h.
#pragma once

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "h2.h"

namespace trv::http {

inline constexpr std::size_t kFrameHead = 9;       // bytes of a frame's header
inline constexpr std::size_t kOutHigh = 64 << 10;  // pending output past which nghttp2 keeps its frames
inline constexpr int kMaxRefusals = 1000;           // per transfer, however they are paid for
/// Per transfer: refusals below this count go again for free on a connection that answers; later ones pay.
inline constexpr int kFreeRefusals = 10;
/// Per transfer: times it may leave, for the price of a connection, a connection that a GOAWAY named a stream of and
/// that then ended with nothing answered; past it such a refusal pays a token of its own.
inline constexpr int kMaxUnanswered = 10;
inline constexpr std::uint64_t kNotProduced = UINT64_MAX;
/// Streams a connection may open before its server's SETTINGS arrive: the limit its origin announced last, at most
/// kEarlyStreams; one while none is known, since a server may end the connection over one stream past its limit.
inline constexpr std::uint32_t kEarlyStreams = 100;
inline constexpr std::uint32_t kColdStreams = 1;

/// Takes the hops of `from`, leaving it empty, the oldest call first: the order in which they go on.
inline std::vector<std::shared_ptr<Transfer>> oldest_first(std::vector<std::shared_ptr<Transfer>>& from) noexcept {
  std::vector<std::shared_ptr<Transfer>> ts = std::move(from);
  from.clear();
  std::stable_sort(ts.begin(), ts.end(), [](const auto& a, const auto& b) { return a->seq < b->seq; });
  return ts;
}

struct H2Stream {
  H2Conn* conn = nullptr;
  std::int32_t id = 0;
  Transfer* t = nullptr;   // null once the transfer moved on
  std::size_t sent = 0;    // request body bytes handed to nghttp2
  std::uint64_t credited = 0;  // stream credit the server returned (WINDOW_UPDATE)
  std::uint64_t headers_at = kNotProduced;  // output offset of its HEADERS frame
  bool interim = false;    // the head being received is a 1xx one
  std::uint8_t interims = 0;  // 1xx heads received, up to the few that count as progress
  bool ended = false;      // END_STREAM received
  bool paused = false;     // the body waits for the receive budget; what comes is held
  bool early = false;      // opened before the server's settings arrived (its stream limit unknown)
  bool peer_reset = false;  // the server reset it: nothing more of it may come
  std::uint64_t reads_at = 0;  // the connection's reads when it was submitted
};

struct H2Origin : std::enable_shared_from_this<H2Origin> {
  H2Origin() noexcept { token_timer.o = this; }
  H2Origin(const H2Origin&) = delete;
  H2Origin& operator=(const H2Origin&) = delete;
  ~H2Origin() { rt::disarm_timer(&token_timer); }
  Origin origin;
  std::vector<std::shared_ptr<H2Conn>> conns;
  ResendBudget budget;
  std::uint32_t known_limit = kColdStreams;  // the stream limit its connections announced last
  // Requests that left a connection which answered nothing, with no token left to open another: they wait here for
  // a connection (t->h2_parked).
  std::vector<std::shared_ptr<Transfer>> parked;
  bool check_posted = false;  // a look at whether it can be dropped is queued on the reactor
  /// Armed while requests are parked and no connection takes them: time gives the budget a token back.
  struct TokenTimer final : rt::Timer {
    ClientCore* core = nullptr;
    H2Origin* o = nullptr;
    void fire() noexcept override;
  } token_timer;
};

/// What a new connection opened for a hop costs the origin's budget.
enum class Cost : std::uint8_t {
  Free,
  Token,  // a token and the back-off; without a token the hop waits at the origin for one, or for a connection
  Lent,   // a token, without back-off, given back if the connection the hop left is answered after all
};

/// Reactor thread. Puts the hop of `t` on a connection of `o` that takes new streams, one with a free stream first;
/// else on a new one, which costs `cost`. True when a token was spent on it.
bool place(ClientCore& core, H2Origin& o, Transfer& t, Cost cost) noexcept;
/// Reactor thread. The hops waiting at `o` go on a connection, if one takes them or a token allows a new one; else
/// they wait for the token time gives back.
void unpark(ClientCore& core, H2Origin& o) noexcept;

class H2Conn final : public rt::IoHandler, public DialOwner, public std::enable_shared_from_this<H2Conn> {
 public:
  enum class State : std::uint8_t { Waiting, Dialling, Ready, Dead };

  /// Throws std::bad_alloc (its queue allocates as it is made).
  H2Conn(ClientCore& core, H2Origin& origin) : core_(core), origin_(origin) {
    idle_timer_.c = this;
    idle_timer_.what = &H2Conn::idle_expired;
    dial_timer_.c = this;
    dial_timer_.what = &H2Conn::dial_expired;
    health_timer_.c = this;
    health_timer_.what = &H2Conn::health_due;
    read_timer_.c = this;
    read_timer_.what = &H2Conn::read_more;
  }
  ~H2Conn() { release(); }

  State state() const noexcept { return state_; }
  /// A response head came on this connection: the server made progress here (a GOAWAY promises nothing).
  bool made_progress() const noexcept { return answered_; }
  /// Nothing answered yet, but a stream of it may still be: one in progress that no GOAWAY left out.
  bool may_answer() const noexcept;
  /// A new stream may go on this connection (or wait for it): it is not ending, and no PING of ours is unanswered.
  bool usable() const noexcept { return state_ != State::Dead && !draining_ && !ping_out_; }
  /// A new stream may be opened now: the connection is ready and usable, and below its server's stream limit.
  bool has_room() const noexcept;

  /// Starts dialling, after the origin's back-off.
  void open() noexcept;
  /// The hop of `t` goes on this connection: now when a stream is free, else once one is (or it is ready).
  void take(Transfer& t) noexcept;
  /// The transfer of `s` moved on: the stream is reset unless it has ended. `expired`: at its time-out, which makes
  /// the connection suspect when it has read nothing since the stream was submitted.
  void drop(H2Stream& s, bool expired) noexcept;
  void resume(Transfer& t) noexcept;
  /// Closes the connection at once; no stream may remain.
  void close() noexcept;
  /// A forked child: the connection is forgotten unwritten.
  void abandon() noexcept {
    abandoned_ = true;
    fd_ = -1;  // closed by the caller
    watch_ = nullptr;
    if (dial_ != nullptr) dial_->abandon();
  }

  void on_io(std::uint32_t events) noexcept override;
  /// The connection is dialled: HTTP/2 starts on it, or the origin goes to curl when it chose HTTP/1.1.
  void dialled(Dialled d) noexcept override;
  /// Dialling failed: the hops waiting fail with `kind`.
  void dial_failed(HttpFailure::Kind kind) noexcept override;

 private:
  /// A stream that closed here before the server ended it: what the server may still send for it.
  struct Owed {
    std::int32_t id;
    std::uint32_t data;    // DATA bytes its window allowed when it closed
    std::uint32_t credit;  // body bytes sent on it and not credited yet
    std::uint8_t frames;   // its head, trailers and a RST_STREAM
    std::uint64_t after;   // our PING sent after it closed: its acknowledgement shows the peer read the reset
  };
  struct ConnTimer final : rt::Timer {
    H2Conn* c = nullptr;
    void (H2Conn::*what)() noexcept = nullptr;
    void fire() noexcept override { (c->*what)(); }
  };

  // dialling
  void begin_dial() noexcept;
  void dial_expired() noexcept;
  void idle_expired() noexcept;
  bool watch(std::uint32_t events) noexcept;
  /// Closes the socket, if any, once the reactor no longer watches it.
  void close_socket() noexcept;

  // the session
  void submit(Transfer& t) noexcept;
  /// Opens streams for the hops waiting for one, the oldest first, while the connection has room.
  void fill() noexcept;
  void pump() noexcept;
  /// Reads and hands to nghttp2 about `budget` bytes at most; false when the connection ended. Stopped by the budget
  /// while TLS holds bytes (which epoll does not report), it reads on at the reactor's next turn.
  bool read_slice(std::size_t budget) noexcept;
  /// What the kernel and TLS hold now, read before the connection's end is decided; false when it ended.
  bool read_all() noexcept;
  /// Timer: the rest of what a read slice left.
  void read_more() noexcept;
  bool flush() noexcept;     // false when writing failed
  void die() noexcept;
  void after_read() noexcept;
  void went_quiet() noexcept;
  void unlink(H2Stream& s) noexcept;
  /// `here`: the connection stays open for new streams, and `t` goes again on it; `owed`: a free refusal that is
  /// paid if `t` has to go elsewhere after all.
  void refused(Transfer& t, bool paid, bool here = false, bool owed = false) noexcept;
  /// A token of the origin's budget, and its back-off before the next connection; false when none is left.
  bool pay() noexcept;
  /// The server refused the stream `s` of `t` (RST_STREAM REFUSED_STREAM, or above a GOAWAY).
  void refused_stream(const H2Stream& s, Transfer& t) noexcept;
  /// The hops refused before this connection answered: free here once it has answered, paid once it can no longer.
  void judge_undecided() noexcept;
  /// The server allows no stream on this connection now (a stream limit of 0): it takes no new one, and the streams
  /// waiting unsent go elsewhere.
  void takes_no_stream() noexcept;
  /// `t` was never written here: it goes on another connection, spending nothing itself (see send_again).
  void unsent(Transfer& t) noexcept;
  /// The connection takes no new stream: the hops waiting for one here, and streams not written yet, go elsewhere.
  void shed() noexcept;
  /// A final response head came: leaving this connection costs nothing from now on, and the tokens lent to hops that
  /// left it come back.
  void note_head() noexcept;
  /// A stream of this connection was answered: the origin's budget gains, and leaving this connection costs nothing.
  void note_answer() noexcept;
  /// The connection ended: the hops refused above its GOAWAY before it was answered count it, unless it was.
  void judge_left() noexcept;
  /// `t` goes again once what is being read or written now is done (send_again).
  void again(Transfer& t) noexcept;
  /// Sends again what `again` and `unsent` collected, the oldest call first: a call refused with many others is never
  /// passed over by them on every new connection. Refused hops kept for this connection go on it once the
  /// server's SETTINGS came (our acknowledgement goes out before them), or elsewhere when it takes no new stream.
  /// Hops never written (or refused above a GOAWAY while this connection may still answer) go to another
  /// connection; a new one opened for them pays the origin's budget unless this connection was answered (lent while
  /// it may still be). A connection that ended before its server's SETTINGS came was a failed connection attempt:
  /// the hops never written on it fail as a refused connect does.
  void send_again() noexcept;
  void complete_stream(H2Stream& s) noexcept;
  void end_at_head(H2Stream& s) noexcept;
  void reset(H2Stream& s) noexcept;
  H2Stream* find(std::int32_t id) noexcept;
  void release() noexcept;

  // health (h2_health.cc)
  /// The session is ready: the read-idle clock starts.
  void start_health() noexcept;
  /// Timer: a connection that has read nothing for the read-idle time (since streams began to wait, when they do)
  /// gets a PING; one whose PING went unanswered for its time-out ends.
  void health_due() noexcept;
  /// Submits a PING unless one is out (the caller sends it); no new stream goes on the connection until its ACK.
  void submit_ping() noexcept;
  /// Submits a PING numbered after every PING before it; false when nghttp2 refused it. The health timer fires
  /// by the read-idle time after the oldest PING of ours still unanswered.
  bool send_ping() noexcept;
  /// A PING ACK with `opaque` was read: the peer has read everything we wrote before that PING.
  void ping_acked(const std::uint8_t* opaque) noexcept;
  std::int64_t read_idle_ns() const noexcept;
  std::int64_t ping_timeout_ns() const noexcept;

  // frames that nothing explains (h2_flood.cc)
  /// Judges the frames begun in `data`, the next bytes received, before nghttp2 reads them.
  void scan_frames(const std::uint8_t* data, std::size_t len) noexcept;
  /// One whole frame header (and the first bytes of its payload that tell what it carries).
  void judge_frame() noexcept;
  /// Frame callback: a response head, trailers or one of a stream's first interim heads is explained.
  void explain_head(const nghttp2_frame* f) noexcept;
  /// Stream close callback: what the server may still send for `s`, closed before the server ended it, is kept.
  void note_closed(const H2Stream& s) noexcept;
  Owed* owed(std::int32_t id) noexcept;
  /// Forgets `o` once the server owes nothing more for it.
  void settle(Owed& o) noexcept;
  /// Drops from the close order the streams settled since, once they outnumber those still owed.
  void compact_owed() noexcept;
  /// Before output: once many closed streams are remembered and no PING of ours is out, a PING follows their resets.
  void sweep_owed() noexcept;
  /// Our PING `acked` was answered: what the peer sent for streams reset before it has all come.
  void forget_owed(std::uint64_t acked) noexcept;
  /// A PING or SETTINGS of the peer's: explained when every answer we owe for the earlier ones has been written.
  bool asked() noexcept;
  /// More frames came unexplained than the connection's allowance.
  bool flooded() noexcept;
  /// Ends the session with GOAWAY ENHANCE_YOUR_CALM, written if the socket takes it; the connection dies after.
  void calm_down() noexcept;

  static ssize_t on_send(nghttp2_session*, const uint8_t* data, size_t len, int, void* user) noexcept;
  static int on_before_send(nghttp2_session*, const nghttp2_frame* f, void* user) noexcept;
  static int on_not_send(nghttp2_session*, const nghttp2_frame* f, int error, void* user) noexcept;
  static int on_header(nghttp2_session*, const nghttp2_frame* f, const uint8_t* name, size_t namelen,
                       const uint8_t* value, size_t valuelen, uint8_t, void* user) noexcept;
  static int on_frame(nghttp2_session*, const nghttp2_frame* f, void* user) noexcept;
  static int on_data(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len, void* user) noexcept;
  static int on_close(nghttp2_session*, int32_t id, uint32_t code, void* user) noexcept;
  static ssize_t read_body(nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                           nghttp2_data_source* src, void*) noexcept;

  ClientCore& core_;
  H2Origin& origin_;
  State state_ = State::Waiting;
  std::shared_ptr<Connector> dial_;  // while dialling
  int fd_ = -1;
  rt::IoWatch* watch_ = nullptr;
  std::uint32_t events_ = 0;
  SSL* ssl_ = nullptr;
  nghttp2_session* session_ = nullptr;
  std::vector<std::shared_ptr<Transfer>> waiting_;  // hops waiting for the connection
  std::deque<std::shared_ptr<Transfer>> queued_;     // hops waiting for a free stream (t->h2_waiting)
  std::vector<std::shared_ptr<Transfer>> moved_;     // hops to go on another connection for a connection's cost
  std::unordered_map<std::int32_t, std::unique_ptr<H2Stream>> streams_;
  std::vector<std::int32_t> redirects_;  // streams whose redirect is followed after this read
  std::vector<std::shared_ptr<Transfer>> again_;  // hops to send again on another connection
  struct Kept {
    std::shared_ptr<Transfer> t;
    bool owed;
  };
  std::vector<Kept> here_;  // refused hops to send again on this one
  // Refused while nothing here was answered yet but a stream may still be: judged once it is, or can no longer be.
  std::vector<std::shared_ptr<Transfer>> undecided_;
  std::string out_;
  std::size_t out_off_ = 0;
  std::uint64_t produced_ = 0;   // output bytes nghttp2 has handed over, ever
  std::uint64_t attempted_ = 0;  // output bytes given to a write, ever (some may not have left)
  bool draining_ = false;        // no new stream: GOAWAY received or sent, stream ids used up
  bool goaway_ = false;
  std::int32_t goaway_last_ = 0;
  bool settings_seen_ = false;  // the server's first SETTINGS frame
  bool in_io_ = false;
  bool abandoned_ = false;
  bool refused_here_ = false;  // a refusal on this connection has set the origin's back-off
  bool answered_ = false;      // a final response head came on it
  std::uint32_t lent_ = 0;     // tokens spent on new connections for hops that left it before it was answered
  std::vector<std::weak_ptr<Transfer>> left_early_;  // refused above its GOAWAY before it was answered
  ConnTimer idle_timer_;
  ConnTimer dial_timer_;
  ConnTimer health_timer_;
  ConnTimer read_timer_;
  std::uint64_t reads_ = 0;             // reads that brought bytes, ever
  std::int64_t last_read_ns_ = 0;       // of the last of them
  std::int64_t waiting_since_ns_ = 0;   // a stream was submitted when none was open
  std::uint64_t pings_ = 0;             // PINGs sent, ever: the opaque data of the last
  std::uint64_t ping_acked_ = 0;        // the last of them answered
  std::uint64_t health_ping_ = 0;       // the PING of ping_out_
  bool ping_out_ = false;               // a PING of ours for liveness is unanswered
  std::int64_t ping_due_ns_ = 0;        // when ping_out_ ends the connection
  std::int64_t ping_since_ns_ = 0;      // the oldest PING of ours unanswered went out (or the last answer came)
  // frames received (h2_flood.cc)
  std::unordered_map<std::int32_t, Owed> owed_;  // while something is owed and the peer may not have read the reset
  std::vector<std::int32_t> owed_order_;  // ids in the order they closed (their `after` never falls), some settled
  std::size_t owed_head_ = 0;             // of owed_order_: the ids before it are forgotten
  std::uint8_t frame_head_[13] = {};    // the frame header being received, and the first bytes of its payload
  std::uint8_t frame_head_len_ = 0;
  std::uint32_t payload_left_ = 0;      // of the frame being received
  std::uint64_t unexplained_ = 0;       // frames received that nothing we sent or asked for explains
  std::uint64_t progress_ = 0;          // frames that did something for a stream of ours
  std::uint64_t body_sent_ = 0;         // DATA payload bytes sent, ever
  std::uint64_t credited_ = 0;          // connection credit the server returned for them
  std::uint32_t settings_out_ = 0;      // our SETTINGS frames not acknowledged yet
  std::uint64_t ping_acks_ = 0;         // PING acknowledgements received, ever
  std::uint64_t asks_ = 0;              // the peer's PINGs and SETTINGS received, ever
  std::uint64_t answers_ = 0;           // our acknowledgements of them handed to output, ever
  std::uint64_t answer_end_ = 0;        // output offset where the last of them ends
  std::uint64_t asks_read_ = 0;         // the peer's PINGs and SETTINGS received before the read under way
  std::int64_t forgiven_ns_ = 0;        // unexplained frames were last forgiven (or the session began)
  Clock::time_point dial_deadline_{};
};

}  // namespace trv::http
