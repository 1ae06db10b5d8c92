// src/core/http/transfer.h — the client's state and one request's state, shared by its two transports: curl for
// HTTP/1.x, our own HTTP/2 connections (h2.cc). Reactor-side only, but for what `start` and `cancel` touch.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../runtime/lookup.h"
#include "../runtime/reactor.h"
#include "../runtime/runtime.h"
#include "dial.h"
#include "h2_budget.h"
#include "hop.h"
#include "proxy.h"
#include "trust.h"
#include "types.h"

namespace trv::http {

using Clock = std::chrono::steady_clock;

struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct H2Origin;
struct FoundNames;
class Transfer;
class H2Conn;
struct H2Stream;

/// Idle connections kept by a pool when no limit is configured: in effect no limit, the idle sweep closes them.
/// curl's own default scales with the transfers in flight at that moment and so closes connections whenever
/// the load dips.
constexpr long kNoIdleLimit = INT_MAX;

/// Hash of an origin's scheme, host and port, for the tables kept per origin.
struct OriginHash {
  std::size_t operator()(const Origin& o) const noexcept;
};
struct OriginEqual {
  bool operator()(const Origin& a, const Origin& b) const noexcept { return same_origin(a, b); }
};
template <class V>
using OriginMap = std::unordered_map<Origin, V, OriginHash, OriginEqual>;

/// HTTPS origins remembered as choosing HTTP/1.1 by ALPN, at most this many per client: one forgotten costs one
/// more ALPN probe.
inline constexpr std::size_t kMaxHttp1Origins = 1024;

/// Resend budgets kept per client for HTTPS origins with no HTTP/2 connection; past it, one is forgotten.
inline constexpr std::size_t kMaxH2Budgets = 256;

/// Settings fixed at creation plus the pools, which live on the reactor thread.
class ClientCore final {
 public:
  // Fixed at creation; read on any thread.
  std::int64_t timeout_ms = 0;
  // One pool per origin, each keeping at most this many idle connections (zero: no limit); curl closes the
  // oldest idle one when a pool holds more.
  long max_idle_per_host = 0;
  bool forbid_reuse = false;  // an idle limit of 0: no connection is kept
  ProxySettings proxy;
  // The proxy URL for that scheme is set but cannot be used (credentials libcurl refuses): its hops fail, never
  // going around it.
  bool http_proxy_refused = false;
  bool https_proxy_refused = false;
  TrustStore trust;  // from SSL_CERT_FILE / SSL_CERT_DIR: loaded once, for both transports (reactor thread)
  bool key_fits = true;  // the API key is no longer than a header value the client sends
  SlistPtr headers_with_key;
  SlistPtr headers_without_key;
  SlistPtr proxy_headers;  // only "Proxy-Connection:", which keeps curl from adding that header
  std::string api_key;     // the "x-api-key" value

  // Reactor thread only.
  /// The connection pool of one origin: a multi handle, closed once it runs no transfer and holds no connection.
  struct Pool final : rt::MultiOwner {
    Pool(ClientCore& c, const Origin& o) : core(c), origin(o) {}
    ClientCore& core;
    Origin origin;
    rt::Multi* multi = nullptr;
    std::size_t transfers = 0;  // easy handles in `multi`
    std::size_t sockets = 0;    // its connections' sockets, open now (idle ones included)
    // What curl is given for the names of its hops (address_handover.h) until names_until_ns, found then; null
    // when it needs none. Once a hop given them opened a socket (they are in the pool's cache, for good), later hops
    // go without. The ones before serve connections made from them that may still be opening.
    std::shared_ptr<const FoundNames> names;
    std::shared_ptr<const FoundNames> names_before;
    Clock::time_point names_found{};
    std::int64_t names_until_ns = 0;
    bool names_loaded = false;
    bool numeric_host = false;  // curl's hops also "look up" an address (it does so without a thread)

    void on_done(CURL* easy, CURLcode result) noexcept override { core.on_done(easy, result); }
    void on_idle(rt::Multi* m) noexcept override;
    void on_quiet(rt::Multi* m) noexcept override;
    /// Reactor thread. Asks to close the pool once it runs no transfer and holds no connection.
    void check_empty() noexcept;
  };
  OriginMap<std::unique_ptr<Pool>> pools;
  std::vector<CURL*> free_easy;
  std::vector<bool> sockets;   // by number: the sockets of this client's connections, open now
  std::vector<std::uint32_t> socket_ports;  // by number: local port << 16 | peer port once looked up, else 0
  std::unordered_map<std::uint32_t, int> port_sockets;  // local port << 16 | peer port -> socket, once looked up
  std::vector<int> unnamed_sockets;  // open sockets whose ports are not looked up yet (not connected when asked)
  // By number: the transfer whose hop curl began to send on that socket, while that hop runs on it.
  std::vector<Transfer*> socket_hops;
  // HTTPS origins that chose HTTP/1.1 by ALPN: served by curl. At most kMaxHttp1Origins.
  std::unordered_set<Origin, OriginHash, OriginEqual> h1_origins;
  // The HTTP/2 connections of each HTTPS origin that has a connection or a request waiting for one.
  OriginMap<std::shared_ptr<H2Origin>> h2_origins;
  /// An HTTPS origin's resend budget and back-off, kept after its HTTP/2 state is dropped while they differ from
  /// a new origin's. At most kMaxH2Budgets.
  OriginMap<ResendBudget> h2_budgets;
  SSL_CTX* tls = nullptr;  // for the client's own connections, made on first use over `trust`
  TlsSessions sessions;    // to resume, by origin and route
  std::uint32_t generation = rt::process_generation();  // the process the pools were made in
  std::shared_ptr<ReceiveBudget> receive_budget;  // its large bodies share it; made with the first one

  /// Reactor thread. `easy` of a pool finished with `result`.
  void on_done(CURL* easy, CURLcode result) noexcept;
  /// Reactor thread. Closes `p` and forgets it; no transfer may remain in it.
  void close_pool(Pool& p) noexcept;

  /// The reactor thread, or any thread once no transfer can run. In a forked child, whose first use of this
  /// client this is: forgets the pools made by the parent and closes its copies of their sockets without a
  /// byte written (the parent still uses those connections); true then.
  bool leave_parent_pools() noexcept;

  /// Reactor thread. The connection pool for `o`, opened on first use; null when it cannot be made.
  Pool* pool_for(const Origin& o) noexcept;
  /// Reactor thread. An easy handle with the client's shared options set; null on failure.
  CURL* take_easy() noexcept;
  /// Reactor thread. Keeps `easy` for reuse (or cleans it up). `clean`: its transfer succeeded on a pooled
  /// connection, so it keeps its options; otherwise it is cleaned up, which also drops curl's count of
  /// connections that died under it (kept per handle, it would cut short the retries of later transfers).
  void give_back(CURL* easy, bool clean = false) noexcept;
  /// Reactor thread (`on_reactor`), or a forked child's thread. Frees the handles and the core itself; no
  /// transfer may remain.
  void shutdown(bool on_reactor = true) noexcept;
  /// Reactor thread: `fd` is a socket of this client's (true) or no longer (false).
  bool note_socket(int fd, bool open) noexcept;
  /// Reactor thread. The open socket of this client's connected from `local_port` to `peer_port`; -1 when none is.
  int socket_between(int local_port, int peer_port) noexcept;
  /// Reactor thread, when curl begins to send the current hop of `t` (t.local_port, t.peer_port). Notes the kernel's
  /// count of bytes its socket has sent; t.sent when that count is not known.
  void watch_sends(Transfer& t) noexcept;
  /// Reactor thread. Ends the watch of watch_sends, before the socket closes or `t` leaves its handle: t.sent when
  /// any byte left the socket since (or that is not known). `count` false: only ends it.
  void settle_sends(Transfer& t, bool count = true) noexcept;
  /// Reactor thread. Whether `o` is known to choose HTTP/1.1.
  bool speaks_http1(const Origin& o) const noexcept;
  /// Whether a hop to `o` would go through a proxy that cannot be used.
  bool proxy_refused(const Origin& o) const noexcept;
  /// Reactor thread. `o` chose HTTP/1.1 by ALPN.
  void note_http1(const Origin& o) noexcept;
};

class Client {
 public:
  explicit Client(ClientCore* core) noexcept : core_(core) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  ClientCore& core() const noexcept { return *core_; }

 private:
  ClientCore* core_;
};


class Transfer {
 public:
  std::shared_ptr<Client> client;
  std::unique_ptr<Sink> sink;
  std::optional<std::string> body;  // request body while it is still sent
  std::string url;                  // URL of the current hop
  Origin origin;                    // of the current hop
  Origin first_origin;
  Method method = Method::Get;
  bool read_body_on_success = true;
  bool offer_arriving_body = false;
  bool send_key = true;  // false from the first hop to another origin on
  std::uint64_t seq = 0;  // order of the calls: requests sent again go in this order, the oldest first
  int redirects = 0;
  int resends = 0;    // HTTP/1.x hops sent again because no byte of them reached a connection
  int refusals = 0;  // hops sent again because the server refused their HTTP/2 stream
  int h2_unanswered = 0;  // of them, hops refused above a GOAWAY on a connection that answered nothing
  Clock::time_point deadline;

  // Current hop, written by the curl callbacks.
  unsigned hop = 0;         // serial number of the current hop
  bool fresh = false;       // the hop goes out on a new connection
  int attempts = 0;         // times curl was about to send it (it resends some requests itself)
  bool retry_refused = false;  // curl's own retry of it was refused a connection (it may have been processed)
  int local_port = 0;       // of the connection curl was last about to send it on
  int peer_port = 0;
  long written_mark = 0;    // CURLINFO_REQUEST_SIZE when curl was last about to send it
  long head_mark = 0;       // CURLINFO_HEADER_SIZE then (a proxy's answer to CONNECT)
  int send_fd = -1;         // the socket of that attempt while watched (ClientCore::watch_sends)
  std::uint64_t sent_mark = 0;  // the bytes it had sent by then
  bool sent = false;        // bytes left it since: some of the request may have reached the peer
  // Names (and the ports curl looks them up with) still to look up before the hop goes to curl.
  std::vector<std::pair<std::string, std::uint32_t>> lookup_names;
  bool lookup_numeric = false;        // an address is looked up too
  std::shared_ptr<FoundNames> found_names;  // what the look-ups of the hop found so far
  std::shared_ptr<const FoundNames> names;  // given to curl for the hop
  bool looked_again = false;  // a connection refused at kept addresses had the call look its names up again
  std::int64_t body_bytes = 0;  // response body bytes received, kept or not
  std::uint16_t status = 0;
  bool head_done = false;
  bool discard = false;
  bool bad_head = false;       // the response head is malformed: the transfer was aborted in it
  bool redirecting = false;    // the head is a redirect this hop follows: its body is dropped
  bool answered_early = false;  // HTTP/1.x: the final head came before the whole request body was sent
  bool chunks_ended = false;    // HTTP/1.x: a chunked answer read from a closing connection ended whole
  bool has_location = false;
  std::int64_t content_length = -1;
  bool claim_waits = false;     // reactor thread: paused for the receive budget
  std::size_t grant = 0;        // body bytes it may still take past the budget (let through)
  std::shared_ptr<BodyClaim> claim;  // a large body's holding in the receive budget
  std::string location;
  std::string response;
  std::shared_ptr<BodyStream> stream;  // while the body of this hop is read arriving

  // Reactor thread.
  CURL* easy = nullptr;
  rt::Multi* multi = nullptr;  // the pool `easy` runs in
  ClientCore::Pool* pool = nullptr;  // the same pool
  H2Stream* h2 = nullptr;      // the HTTP/2 stream of the current hop
  H2Conn* h2_waiting = nullptr;  // the HTTP/2 connection the hop waits for: being made, or for a free stream
  bool h2_parked = false;        // the hop waits at its origin for a connection it may open
  std::string held;          // HTTP/2 body bytes that came while the body waits for the receive budget
  bool held_whole = false;   // the stream ended with them: the hop completes once they are taken
  /// Ends the transfer at its deadline, over either transport, armed at its first hop.
  struct Expiry final : rt::Timer {
    Transfer* t = nullptr;
    void fire() noexcept override;
  } expiry;
  /// A look-up the current hop waits for before it goes to curl.
  struct NameWait final : rt::LookupWait {
    Transfer* t = nullptr;
    void looked_up(rt::LookupStatus s, const rt::Addresses& found) noexcept override;
  } name_wait;
  std::shared_ptr<Transfer> self;  // the reactor's reference while the transfer runs

  std::atomic<bool> finished{false};
  std::optional<Outcome> outcome;

  Transfer() noexcept {
    expiry.t = this;
    name_wait.t = this;
  }

  void reset_hop() noexcept {
    body_bytes = 0;
    status = 0;
    head_done = false;
    discard = false;
    bad_head = false;
    redirecting = false;
    answered_early = false;
    chunks_ended = false;
    has_location = false;
    content_length = -1;
    claim_waits = false;
    grant = 0;
    claim.reset();
    location.clear();
    held.clear();
    held_whole = false;
    end_stream(false);
    response.clear();
  }

  /// Ends the arriving body, if any; the bytes go with it unless the transfer ended with them.
  void end_stream(bool complete) noexcept {
    if (!stream) return;
    stream->end(complete, complete ? std::string() : std::move(response));
    stream.reset();
  }
};

// ==== what both transports share (reactor thread)

/// Bodies this long (Content-Length) are large: they count against the receive budget, and a 2xx one can be read
/// arriving. So do bodies of no declared length once they pass kBodyWindow.
inline constexpr std::int64_t kLargeBody = 256 << 10;
/// Bytes a large body may always hold, whatever the budget, and may take past it once let through: the transport
/// window (an HTTP/2 stream's).
inline constexpr std::size_t kBodyWindow = 256 << 10;
inline constexpr std::size_t kHttp1Window = 64 << 10;
/// HTTP/1.x sends of a hop that provably never reached a connection that fail again before the transfer gives up.
inline constexpr int kMaxResends = 3;

inline constexpr bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

/// Ends `t` with `o` unless it has ended already; the outcome goes to a worker.
void finish(Transfer& t, Outcome o) noexcept;
/// Ends `t` with the failure of `kind` at `stage`.
void fail(Transfer& t, HttpFailure::Kind kind, Stage stage) noexcept;
/// The current hop's response is whole: follows it when it redirects, else finishes `t` with it.
void complete(Transfer& t) noexcept;
/// Sends the current hop of `t` (t.url, already checked into t.origin), or ends `t`.
void start_hop(Transfer& t) noexcept;
/// Sends the current hop of `t` again from the start, on another connection.
void restart_hop(Transfer& t) noexcept;

/// A response head begins (after any interim ones) with `status`.
void begin_head(Transfer& t, std::uint16_t status) noexcept;
/// A header field of the head; false when it cannot be recorded (out of memory).
bool note_header(Transfer& t, std::string_view name, std::string_view value) noexcept;

enum class HeadEnd : std::uint8_t {
  Body,       // the body is the answer's: read it
  Redirect,   // a redirect the hop follows: its body is dropped, read only if it comes whole at once
  EndAtHead,  // a 2xx answer whose body is not wanted and not known empty: the hop ends here
};
/// The final head of the hop is complete.
HeadEnd end_head(Transfer& t) noexcept;

enum class Take : std::uint8_t { Taken, Wait, Fail };
/// `n` response body bytes of the current hop: kept, or counted when dropped; Wait when the body is paused for the
/// receive budget (nothing taken; the transport holds the bytes until h2_resume or curl_easy_pause lets it go on),
/// Fail when out of memory.
Take take_body(Transfer& t, const char* data, std::size_t n) noexcept;
/// The current hop's response has arrived whole: its head and as many body bytes as its Content-Length says.
bool answered_whole(const Transfer& t) noexcept;

}  // namespace trv::http
