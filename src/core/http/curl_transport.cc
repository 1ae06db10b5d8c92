// src/core/http/curl_transport.cc — HTTP/1.x through libcurl: each origin's pool (a multi handle) and its easy
// handles, the handles' configuration, curl's callbacks, the TLS send guard, the reader of an answer left in a
// closing socket, the kernel's send counts of each hop's socket, and the judgement of a finished transfer.
#include "curl_transport.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "address_handover.h"
#include "core/ascii.h"
#include "h2.h"

namespace trv::http {
namespace {

constexpr long kMaxAgeConnSecs = 90;       // idle connections are closed after this
constexpr std::size_t kMaxFreeEasy = 256;  // easy handles kept for reuse per client (a burst returns many at once)
// What closing a pool or dropping a handle gives back, roughly, toward the allocator's hand-back (rt::note_freed):
// a multi handle with its tables, a connection with curl's receive buffer, an easy handle with its buffers.
constexpr std::size_t kPoolBytes = 8 << 10;
constexpr std::size_t kConnBytes = 72 << 10;
constexpr std::size_t kEasyBytes = 24 << 10;
constexpr long kNamesKeptSecs = 24 * 3600;

/// The port of an IPv4 or IPv6 address; 0 for any other.
std::uint16_t port_of(const sockaddr_storage& a) noexcept {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}

/// The bytes `fd` has sent to its peer, retransmissions included (the kernel's count); nullopt when not known.
std::optional<std::uint64_t> bytes_sent(int fd) noexcept {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
      len < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent) {
    return std::nullopt;
  }
  return info.tcpi_bytes_sent;
}

/// Whether the Connection field value `list` names the "close" option.
bool says_close(std::string_view list) noexcept {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (ascii_iequal(trim_field(list.substr(0, comma)), "close")) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// ==== curl's callbacks

void curl_detach(Transfer& t) noexcept {
  t.client->core().settle_sends(t, false);
  curl_multi_remove_handle(rt::multi_handle(t.multi), t.easy);
  t.client->core().give_back(t.easy);
  t.easy = nullptr;
  t.multi = nullptr;
  ClientCore::Pool* pool = std::exchange(t.pool, nullptr);
  --pool->transfers;
  pool->check_empty();
}

namespace {

/// Reactor thread, in a curl callback. Once curl has taken what the current read brought, ends the current hop of
/// `t` with what it holds, if it still runs: takes it off its pool and completes it.
void end_hop_after_this_read(Transfer& t) noexcept {
  rt::post_reactor([keep = t.self, hop = t.hop] {
    Transfer& t = *keep;
    if (t.finished.load(std::memory_order_relaxed) || t.hop != hop || t.easy == nullptr) return;
    curl_detach(t);
    complete(t);
  });
}

/// Reactor thread, when a response head of `t` arrives. Whether the peer had received the whole request when it
/// answered: the answer acknowledges every byte written, so nothing is left in the socket's send queue. True when
/// the socket is not known.
bool request_received(Transfer& t) noexcept {
  const int fd = t.client->core().socket_between(t.local_port, t.peer_port);
  int queued = 0;  // bytes written and not yet acknowledged by the peer
  return fd < 0 || ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0;
}

/// The response of the current hop has arrived whole: answered_whole(), or a final head whose status has no body.
bool response_whole(const Transfer& t) noexcept {
  return answered_whole(t) || t.chunks_ended || (t.head_done && (t.status == 204 || t.status == 304));
}

// CURLOPT_WRITEFUNCTION
size_t on_write(char* data, size_t, size_t n, void* userp) noexcept {
  auto& t = *static_cast<Transfer*>(userp);
  switch (take_body(t, data, n)) {
    // An answer that came before the whole request body was sent ends the hop once whole (see on_header).
    case Take::Taken: return t.answered_early && response_whole(t) ? 0 : n;
    case Take::Wait: return CURL_WRITEFUNC_PAUSE;
    case Take::Fail: break;
  }
  return 0;  // fails the transfer with CURLE_WRITE_ERROR
}

/// Aborts the transfer of `t` in a malformed response head; its connection is closed, never reused.
size_t reject_head(Transfer& t) noexcept {
  t.bad_head = true;
  return 0;
}

// CURLOPT_HEADERFUNCTION: status line, Location and Content-Length of each response head.
size_t on_header(char* data, size_t, size_t n, void* userp) noexcept {
  auto& t = *static_cast<Transfer*>(userp);
  if (t.head_done) return n;  // trailers
  const std::string_view line(data, n);
  if (t.status == 0) {  // the first line of a head
    const std::optional<StatusLine> s = parse_status_line(line);
    // No request asks for an upgrade, so a 101 answers none.
    if (!s || s->status == 101) return reject_head(t);
    begin_head(t, s->status);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    if (t.status < 200) {
      t.status = 0;  // an interim head ended: the next line starts another head
      return n;
    }
    // A final answer that comes while the request body is still being sent: the server may not read the rest, and
    // a proxy in front of it may close the connection after the answer although the answer keeps it alive. curl
    // stops sending and closes after a redirect or an error itself; any other such hop ends once its answer is
    // whole, aborted here or in on_write (curl then closes the connection) and completed by on_done.
    if (t.body && !t.body->empty()) {
      curl_off_t sent = 0;  // request body bytes handed to the connection so far
      curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      t.answered_early = sent < static_cast<curl_off_t>(t.body->size()) || !request_received(t);
    }
    switch (end_head(t)) {
      case HeadEnd::Redirect:
        // A body that has not arrived whole with this read is abandoned (the connection closed) and the redirect
        // followed; a whole one ends the hop on its own first, keeping the connection.
        if (t.content_length != 0) end_hop_after_this_read(t);
        break;
      case HeadEnd::EndAtHead:
        if (t.answered_early) return 0;
        // The answer is complete without its body, which is dropped. One that arrives whole with this read ends
        // the hop on its own first, keeping the connection; any other is abandoned once curl has taken this read
        // (the connection closed).
        end_hop_after_this_read(t);
        break;
      case HeadEnd::Body:
        if (t.answered_early && response_whole(t)) return 0;
        break;
    }
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const std::string_view name = trim_field(line.substr(0, colon));
  const std::string_view value = trim_field(line.substr(colon + 1));
  // "close" anywhere in any Connection line: the connection ends with this exchange (curl reads only the first
  // option). Read by curl when the transfer is done.
  if (ascii_iequal(name, "connection") && says_close(value)) curl_easy_setopt(t.easy, CURLOPT_FORBID_REUSE, 1L);
  return note_header(t, name, value) ? n : reject_head(t);
}

// ==== a TLS send that fails lets the receive side go first
//
// curl reads before it sends, but one TLS send writes several records: a peer that answers and resets while they go
// out fails the send, and curl would close the connection with the answer unread in the socket (over plain TCP the
// reset waits for the write in progress). A filter in front of curl's own BIO turns the first failed write into
// "try again": curl's next pass reads the answer, or fails on the reset it finds. A second failure goes to curl.

int guard_write(BIO* b, const char* data, size_t n, size_t* written) {
  BIO* next = BIO_next(b);
  BIO_clear_retry_flags(b);
  if (BIO_write_ex(next, data, n, written) == 1) return 1;
  BIO_copy_next_retry(b);
  if (BIO_should_retry(b) || BIO_get_data(b) != nullptr) return 0;
  BIO_set_data(b, b);  // failed once: the next failure is curl's
  BIO_set_retry_write(b);
  return 0;
}

long guard_ctrl(BIO* b, int cmd, long num, void* ptr) { return BIO_ctrl(BIO_next(b), cmd, num, ptr); }

int guard_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

struct GuardMethod {
  int type = -1;
  BIO_METHOD* method = nullptr;
};

/// Reactor thread. The guard's BIO method, made on first use and again after a failed attempt; its method null
/// while it cannot be made.
const GuardMethod& guard_method() noexcept {
  static GuardMethod g;
  if (g.method != nullptr) return g;
  if (g.type < 0) {
    const int index = BIO_get_new_index();  // the indexes are few: one taken is kept
    if (index < 0) return g;
    g.type = index | BIO_TYPE_FILTER;
  }
  BIO_METHOD* m = BIO_meth_new(g.type, "send guard");
  if (m != nullptr && (BIO_meth_set_write_ex(m, guard_write) != 1 || BIO_meth_set_ctrl(m, guard_ctrl) != 1 ||
                       BIO_meth_set_create(m, guard_create) != 1)) {
    BIO_meth_free(m);
    m = nullptr;
  }
  g.method = m;
  return g;
}

/// Reactor thread, in on_prereq. Puts the guard in front of the writes of the TLS connection `easy` is about to send
/// on, unless it is there; nothing without TLS or when out of memory.
void guard_tls_sends(CURL* easy) noexcept {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return;
  }
  SSL* ssl = static_cast<SSL*>(info->internals);
  const GuardMethod& g = guard_method();
  BIO* below = SSL_get_wbio(ssl);
  if (g.method == nullptr || below == nullptr || BIO_method_type(below) == g.type) return;
  BIO* guard = BIO_new(g.method);
  if (guard == nullptr || BIO_up_ref(below) != 1) {
    BIO_free(guard);
    return;
  }
  BIO_push(guard, below);
  SSL_set0_wbio(ssl, guard);  // gives up the connection's own reference to `below`; the guard holds one
}

/// Reactor thread. Whether curl may send the current hop of `t` (again: curl sends a request again itself when the
/// reused connection it went out on failed before any response byte). A GET, which changes nothing on the server,
/// may go again (a kept-alive connection the server closes just as a request goes out on it cannot be told from one
/// closed after reading it); any other request only when no byte of it was written. curl counts only what a send
/// took whole (a TLS record it wrote before the send failed or had to wait is not counted): the kernel's count of
/// the earlier attempt's socket tells. `written`: the request bytes curl counts as handed to connections so far.
bool may_go_again(Transfer& t, long& written) noexcept {
  curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &written);
  if (t.attempts == 0 || t.method == Method::Get) return true;
  t.client->core().settle_sends(t);
  return written == t.written_mark && !t.sent;
}

// CURLOPT_PREREQFUNCTION: curl is about to send the current hop, the first time or again by itself.
int on_prereq(void* clientp, char*, char*, int peer_port, int local_port) noexcept {
  auto& t = *static_cast<Transfer*>(clientp);
  ClientCore& core = t.client->core();
  long written = 0;  // request bytes curl counts as handed to connections so far, a proxy's CONNECT included
  if (!may_go_again(t, written)) return CURL_PREREQFUNC_ABORT;
  ++t.attempts;
  t.local_port = local_port;
  t.peer_port = peer_port;
  t.written_mark = written;
  curl_easy_getinfo(t.easy, CURLINFO_HEADER_SIZE, &t.head_mark);
  t.sent = false;
  core.watch_sends(t);
  guard_tls_sends(t.easy);
  return CURL_PREREQFUNC_OK;
}

// CURLOPT_RESOLVER_START_FUNCTION: curl never looks a name up itself (its look-up thread would be waited for on
// the reactor thread when a transfer is taken off); every name it needs is given to it (address_handover.h).
// An address is let through: curl makes it without a thread.
int on_resolver_start(void*, void*, void* clientp) noexcept {
  const auto& t = *static_cast<Transfer*>(clientp);
  return t.pool != nullptr && t.pool->numeric_host ? 0 : 1;
}

// CURLOPT_OPENSOCKETFUNCTION: a connection's socket, to the address the look-up found (address_handover.h),
// counted by its pool and recorded so that a forked child can let go of it. curl's own retry of a request that may
// not go again (on_prereq would refuse it) opens none.
curl_socket_t on_open_socket(void* clientp, curlsocktype, curl_sockaddr* a) noexcept {
  auto& t = *static_cast<Transfer*>(clientp);
  long written = 0;
  if (!may_go_again(t, written)) {
    t.retry_refused = true;
    return CURL_SOCKET_BAD;
  }
  ClientCore::Pool& pool = *t.pool;
  if (t.names != nullptr && t.names == pool.names) pool.names_loaded = true;  // curl's cache has them now
  if (!restore_address(pool, t, *a)) return CURL_SOCKET_BAD;
  const int fd = socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (!pool.core.note_socket(fd, true)) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  ++pool.sockets;
  return fd;
}

// ==== an answer left in a plain connection that curl closes
//
// Over plain TCP a reset that arrives between curl's read and its next write fails that write, and curl closes the
// connection with the answer that came before the reset unread (over TLS the guard above lets curl read it). When
// curl closes the connection of a hop that was sending a body and has no answer yet, what the socket still holds is
// taken as the hop's answer, through the same callbacks; only a whole one counts (see on_done).

constexpr std::size_t kLeftAnswerMax = 256 << 10;  // read at most this much of an answer left in a socket

/// Takes one line ending in LF off `in`; nullopt when `in` holds no whole line.
std::optional<std::string_view> take_line(std::string_view& in) noexcept {
  const std::size_t end = in.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = in.substr(0, end + 1);
  in.remove_prefix(end + 1);
  return line;
}

/// Passes the chunked body `in` to on_write; t.chunks_ended once its last chunk came.
void take_chunks(Transfer& t, std::string_view in) noexcept {
  for (;;) {
    const std::optional<std::string_view> size_line = take_line(in);
    if (!size_line) return;
    std::size_t size = 0;
    std::size_t digits = 0;
    for (const char c : *size_line) {
      const char l = ascii_lower(c);
      const int v = c >= '0' && c <= '9' ? c - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
      if (v < 0) break;
      if (++digits > 8) return;  // larger than anything kept here
      size = size * 16 + static_cast<std::size_t>(v);
    }
    if (digits == 0) return;
    if (size == 0) {
      t.chunks_ended = true;  // trailers, if any, are not needed
      return;
    }
    if (in.size() < size + 2 || in.substr(size, 2) != "\r\n") return;
    char* data = const_cast<char*>(in.data());
    if (on_write(data, 1, size, &t) != size && !response_whole(t)) return;
    in.remove_prefix(size + 2);
  }
}

/// Reactor thread, in on_close_socket: curl closes `fd`, the socket the current hop of `t` was sent on. Reads an
/// answer it left there (see above).
void read_left_answer(Transfer& t, int fd) noexcept {
  if (t.status != 0 || t.head_done || !t.body || t.body->empty() || t.easy == nullptr) return;
  const std::string_view proxy = select_proxy(t.client->core().proxy, "http", t.origin.host);
  if (t.origin.scheme != "http" || proxy.starts_with("https:")) return;  // TLS records only curl could read
  std::string buf;
  try {
    buf.resize(kLeftAnswerMax);
  } catch (...) {
    return;
  }
  std::size_t n = 0;
  while (n < buf.size()) {
    const ssize_t got = recv(fd, buf.data() + n, buf.size() - n, MSG_DONTWAIT);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  std::string_view in(buf.data(), n);
  bool chunked = false;
  while (!t.head_done) {
    const std::optional<std::string_view> line = take_line(in);
    if (!line) return;
    const std::size_t colon = line->find(':');
    if (t.status != 0 && colon != std::string_view::npos &&
        ascii_iequal(trim_field(line->substr(0, colon)), "transfer-encoding")) {
      const std::string_view coding = trim_field(line->substr(colon + 1));
      chunked = coding.size() >= 7 && ascii_iequal(coding.substr(coding.size() - 7), "chunked");
    }
    on_header(const_cast<char*>(line->data()), 1, line->size(), &t);
    if (t.bad_head) return;
  }
  if (chunked) return take_chunks(t, in);
  if (t.content_length < 0 || t.discard) return;
  const std::size_t size = std::min(in.size(), static_cast<std::size_t>(t.content_length));
  if (size != 0) on_write(const_cast<char*>(in.data()), 1, size, &t);
}

// CURLOPT_CLOSESOCKETFUNCTION: curl keeps the pool given when the connection was made (its CLOSESOCKETDATA).
int on_close_socket(void* clientp, curl_socket_t fd) noexcept {
  auto& pool = *static_cast<ClientCore::Pool*>(clientp);
  const auto i = static_cast<std::size_t>(fd);
  if (i < pool.core.socket_hops.size() && pool.core.socket_hops[i] != nullptr) {
    read_left_answer(*pool.core.socket_hops[i], fd);
  }
  pool.core.note_socket(fd, false);
  rt::socket_closing(fd);
  const int rc = ::close(fd);
  --pool.sockets;
  pool.check_empty();
  return rc;
}

// ==== a hop's handle and its options

/// Reactor thread. Sets the options every transfer of `core` shares on `easy`, a new handle; they stay set
/// while the handle is reused. False when curl could not store one (out of memory): the handle is not to be used.
bool configure_shared(CURL* easy, const ClientCore& core) {
  bool stored = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                curl_easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kMaxAgeConnSecs);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, core.proxy_headers.get());
  // TLS to an origin or an HTTPS proxy verifies against the client's trusted store, loaded once (trust.h): curl
  // reads no bundle or directory of its own.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
  stored = stored && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &give_trust_to_curl) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<TrustStore*>(&core.trust));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &on_prereq);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_FUNCTION, &on_resolver_start);
  // What it is given for names stays in the pool's cache well beyond the time the addresses serve (they are given
  // again, replacing it, once looked up again).
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, kNamesKeptSecs);
  return stored;
}

/// The request target when `url` has an empty query ("/x?"), which curl would leave out; empty (curl's own
/// target) otherwise. `absolute`: the request goes to a proxy as an absolute URL. A fragment is never sent.
std::string empty_query_target(std::string_view url, bool absolute) {
  url = url.substr(0, url.find('#'));
  if (url.empty() || url.back() != '?' || url.find('?') != url.size() - 1) return {};
  if (absolute) return without_userinfo(url);
  const std::size_t authority = url.find("://");
  const std::size_t path = authority == std::string_view::npos ? authority : url.find('/', authority + 3);
  return path == std::string_view::npos ? std::string() : std::string(url.substr(path));
}

/// Reactor thread. Sets the options of the current hop of `t` on `easy` (a handle of `core`); each of them is
/// set on every hop, so nothing of an earlier transfer on the handle carries over. False when curl could not store
/// one (out of memory): the handle would send with an earlier transfer's URL, proxy or method.
bool configure(CURL* easy, Transfer& t, const ClientCore& core, long timeout_ms) {
  bool stored = curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, t.pool);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, t.fresh ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, core.forbid_reuse ? 1L : 0L);  // a "close" answer sets it
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(easy, CURLOPT_RESOLVE, t.names != nullptr ? t.names->entries.get() : nullptr);
  curl_easy_setopt(easy, CURLOPT_RESOLVER_START_DATA, &t);
  const char* proxy = select_proxy(core.proxy, t.origin.scheme, t.origin.host);
  stored = stored && curl_easy_setopt(easy, CURLOPT_PROXY, proxy) == CURLE_OK;
  const std::string target = empty_query_target(t.url, *proxy != '\0' && t.origin.scheme == "http");
  stored = stored &&
           curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.empty() ? nullptr : target.c_str()) == CURLE_OK;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER,
                   t.send_key ? core.headers_with_key.get() : core.headers_without_key.get());

  // POST always carries a body (Content-Length: 0 when empty), as do PUT and PATCH; GET and DELETE
  // carry one only when the request has one.
  const bool has_body = t.body.has_value();
  const bool with_body = has_body || t.method == Method::Post || t.method == Method::Put ||
                         t.method == Method::Patch;
  const char* custom = nullptr;
  if (t.method != Method::Get && t.method != Method::Post) {
    custom = method_name(t.method);
  } else if (t.method == Method::Get && has_body) {
    custom = "GET";
  }
  stored = stored && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom) == CURLE_OK;
  if (with_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(has_body ? t.body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, has_body ? t.body->data() : "");
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  // An error answer that curl reads before it has noted an empty body as sent would close the connection.
  const bool empty = with_body && (!has_body || t.body->empty());
  curl_easy_setopt(easy, CURLOPT_KEEP_SENDING_ON_ERROR, empty ? 1L : 0L);
  return stored;
}

}  // namespace

void add_curl_hop(Transfer& t, ClientCore::Pool& pool, long left_ms) noexcept {
  ClientCore& core = t.client->core();
  CURL* easy = core.take_easy();
  const auto give_up = [&](CURL* e) {
    if (e != nullptr) core.give_back(e);
    t.pool = nullptr;
    pool.check_empty();
    fail(t, HttpFailure::Kind::Other, Stage::Send);
  };
  if (easy == nullptr) return give_up(nullptr);
  t.attempts = 0;
  t.retry_refused = false;
  t.local_port = 0;
  t.peer_port = 0;
  t.written_mark = 0;
  t.head_mark = 0;
  t.send_fd = -1;
  t.sent = false;
  t.pool = &pool;
  try {
    if (!configure(easy, t, core, left_ms)) return give_up(easy);
  } catch (...) {
    return give_up(easy);
  }
  if (curl_multi_add_handle(rt::multi_handle(pool.multi), easy) != CURLM_OK) return give_up(easy);
  ++pool.transfers;
  t.easy = easy;
  t.multi = pool.multi;
}

// ==== sockets and what they sent

bool ClientCore::note_socket(int fd, bool open) noexcept {
  const auto i = static_cast<std::size_t>(fd);
  if (i < socket_ports.size() && socket_ports[i] != 0) {
    const auto it = port_sockets.find(std::exchange(socket_ports[i], 0));
    if (it != port_sockets.end() && it->second == fd) port_sockets.erase(it);
  }
  std::erase(unnamed_sockets, fd);
  if (i < socket_hops.size() && socket_hops[i] != nullptr) settle_sends(*socket_hops[i]);  // before it closes
  if (!open) {
    if (i < sockets.size()) sockets[i] = false;
    return true;
  }
  try {
    if (sockets.size() <= i) sockets.resize(i + 1);
    if (socket_ports.size() <= i) socket_ports.resize(i + 1);
    unnamed_sockets.push_back(fd);
  } catch (...) {
    return false;
  }
  sockets[i] = true;
  return true;
}

int ClientCore::socket_between(int local_port, int peer_port) noexcept {
  if (local_port <= 0 || peer_port <= 0) return -1;
  const auto want = static_cast<std::uint32_t>(local_port) << 16 | static_cast<std::uint32_t>(peer_port);
  // Each socket's ports are looked up once, at the first question after it connected.
  for (std::size_t k = 0; k < unnamed_sockets.size();) {
    const int s = unnamed_sockets[k];
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_len = sizeof local;
    socklen_t peer_len = sizeof peer;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_len) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) {
      ++k;  // not connected yet
      continue;
    }
    const std::uint32_t ports = static_cast<std::uint32_t>(port_of(local)) << 16 | port_of(peer);
    try {
      port_sockets.insert_or_assign(ports, s);  // the newer of two alike is the one asked about
    } catch (...) {
      return -1;
    }
    socket_ports[static_cast<std::size_t>(s)] = ports;
    unnamed_sockets[k] = unnamed_sockets.back();
    unnamed_sockets.pop_back();
  }
  const auto it = port_sockets.find(want);
  return it == port_sockets.end() ? -1 : it->second;
}

void ClientCore::watch_sends(Transfer& t) noexcept {
  settle_sends(t);
  const int fd = socket_between(t.local_port, t.peer_port);
  const std::optional<std::uint64_t> n = fd < 0 ? std::nullopt : bytes_sent(fd);
  const auto i = static_cast<std::size_t>(fd);
  try {
    if (n && socket_hops.size() <= i) socket_hops.resize(i + 1);
  } catch (...) {
    t.sent = true;
    return;
  }
  if (!n) {
    t.sent = true;  // anything the hop writes may reach the peer
    return;
  }
  socket_hops[i] = &t;
  t.send_fd = fd;
  t.sent_mark = *n;
}

void ClientCore::settle_sends(Transfer& t, bool count) noexcept {
  const int fd = std::exchange(t.send_fd, -1);
  if (fd < 0) return;
  socket_hops[static_cast<std::size_t>(fd)] = nullptr;
  if (!count) return;
  const std::optional<std::uint64_t> n = bytes_sent(fd);
  if (!n || *n != t.sent_mark) t.sent = true;
}

// ==== pools, handles, and a finished transfer

ClientCore::Pool* ClientCore::pool_for(const Origin& o) noexcept {
  leave_parent_pools();
  try {
    const auto it = pools.find(o);
    if (it != pools.end()) return it->second.get();
    auto p = std::make_unique<Pool>(*this, o);
    p->multi = rt::open_multi(p.get());
    if (p->multi == nullptr) return nullptr;
    CURLM* m = rt::multi_handle(p->multi);
    curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, max_idle_per_host != 0 ? max_idle_per_host : kNoIdleLimit);
    Pool* pool = p.get();
    try {
      pools.emplace(o, std::move(p));
    } catch (...) {
      rt::close_multi(pool->multi);
      return nullptr;
    }
    return pool;
  } catch (...) {
    return nullptr;
  }
}

void ClientCore::Pool::check_empty() noexcept {
  if (transfers == 0 && sockets == 0 && multi != nullptr) rt::quiet_soon(multi);
}

void ClientCore::Pool::on_quiet(rt::Multi*) noexcept {
  if (transfers == 0 && sockets == 0) core.close_pool(*this);
}

void ClientCore::Pool::on_idle(rt::Multi*) noexcept {
  if (transfers != 0) return;
  core.close_pool(*this);  // closes its connections; the next transfer to the origin opens a new pool
}

void ClientCore::close_pool(Pool& p) noexcept {
  rt::note_freed(kPoolBytes + p.sockets * kConnBytes);
  rt::Multi* m = std::exchange(p.multi, nullptr);
  rt::close_multi(m);  // reports each connection it closes to `p`
  pools.erase(p.origin);
}

CURL* ClientCore::take_easy() noexcept {
  if (!free_easy.empty()) {
    CURL* e = free_easy.back();
    free_easy.pop_back();
    return e;
  }
  CURL* e = curl_easy_init();
  if (e != nullptr && !configure_shared(e, *this)) {
    curl_easy_cleanup(e);
    return nullptr;
  }
  return e;
}

void ClientCore::give_back(CURL* easy, bool clean) noexcept {
  // curl_easy_reset() does not tell when it failed to allocate, which leaves the handle without some of curl's
  // defaults (its receive buffer size among them): a handle to be reset is made anew instead.
  if (clean && free_easy.size() < kMaxFreeEasy) {
    try {
      free_easy.push_back(easy);
      return;
    } catch (...) {
    }
  }
  curl_easy_cleanup(easy);
}

bool ClientCore::leave_parent_pools() noexcept {
  const std::uint32_t now = rt::process_generation();
  if (generation == now) return false;
  generation = now;
  for (const auto& [o, p] : pools) rt::abandon_multi(p->multi);  // curl handles and all leaked: curl would write
  pools.clear();
  h2_abandon(*this);
  for (std::size_t fd = 0; fd < sockets.size(); ++fd) {
    if (sockets[fd]) ::close(static_cast<int>(fd));
  }
  sockets.clear();
  socket_ports.clear();
  port_sockets.clear();
  unnamed_sockets.clear();
  socket_hops.clear();  // the parent's transfers
  return true;
}

void ClientCore::shutdown(bool on_reactor) noexcept {
  leave_parent_pools();
  std::size_t freed = free_easy.size() * kEasyBytes;
  for (CURL* e : free_easy) curl_easy_cleanup(e);
  free_easy.clear();
  for (const auto& [o, p] : pools) {
    freed += kPoolBytes + p->sockets * kConnBytes;
    rt::close_multi(std::exchange(p->multi, nullptr));
  }
  pools.clear();
  h2_close(*this);
  if (tls != nullptr) SSL_CTX_free(tls);
  // Counted once the reactor has also freed what it keeps until the end of its loop pass.
  if (!on_reactor || !rt::post_reactor([freed] { rt::note_freed(freed); })) rt::note_freed(freed);
  delete this;
}

void ClientCore::on_done(CURL* easy, CURLcode result) noexcept {
  char* priv = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
  auto& t = *reinterpret_cast<Transfer*>(priv);
  settle_sends(t, result != CURLE_OK);  // its socket may still be open (kept for reuse)
  curl_off_t pretransfer = 0;
  long request_size = 0;  // includes a proxy CONNECT request
  long connect_code = 0;  // a proxy's answer to CONNECT, 0 without a tunnel
  long new_connections = 0;
  long head_bytes = 0;  // response head bytes received
  curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &new_connections);
  if (result != CURLE_OK) {  // what only a failure needs
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &head_bytes);
  }
  curl_multi_remove_handle(rt::multi_handle(t.multi), easy);
  // A handle curl sent a request again on is reset: curl counts its resends per handle, not per transfer.
  give_back(easy, result == CURLE_OK && new_connections == 0 && t.attempts <= 1);
  t.easy = nullptr;
  t.multi = nullptr;
  Pool* pool = std::exchange(t.pool, nullptr);
  --pool->transfers;
  pool->check_empty();
  if (t.finished.load(std::memory_order_relaxed)) {
    t.self.reset();
    return;
  }
  // No response arrived when its head was malformed, or ended before its blank line (curl then reports a transfer
  // that ended well when the connection closed cleanly). The server may have processed the request.
  if (t.bad_head || (result == CURLE_OK && !t.head_done)) return fail(t, HttpFailure::Kind::Other, Stage::Send);
  // A body dropped unread (a redirect's, or a 2xx one nobody reads) that failed changes nothing: the redirect is
  // followed, the head is the answer. Nor does a failure once the answer is whole (sending the rest of the request
  // body failed, or the hop was ended after an answer that came early): the answer is the result, and curl has
  // closed the connection.
  if (result != CURLE_OK && !t.discard && !response_whole(t)) {
    // curl's retry of a request that may have been processed, refused before it connected.
    if (t.retry_refused) return fail(t, HttpFailure::Kind::Other, Stage::Send);
    const bool tunnel_refused = connect_code >= 300;
    // on_prereq has run once the connection (a proxy tunnel included) was ready for the request.
    const bool connected = !tunnel_refused && (pretransfer > 0 || t.attempts > 0);
    const HttpFailure::Kind kind = classify(result, connected);
    // Sent again on a new connection when the server cannot have processed it: no byte of it reached a
    // connection (curl failed to start it on one, or the connection failed before it was handed over: curl counted
    // nothing written and the kernel sent nothing on the socket since, see watch_sends). A request
    // the server may have processed fails: the connection ended or was reset under it, or sending on it failed
    // (its answer may then be unread in the socket). So does a resend curl was refused in on_prereq
    // (CURLE_ABORTED_BY_CALLBACK).
    const bool none_written = t.attempts == 0 || (request_size == t.written_mark && !t.sent);
    const bool unsent = head_bytes == t.head_mark && result != CURLE_ABORTED_BY_CALLBACK && none_written;
    if (unsent && look_up_again(t, *pool, result)) return;
    if (unsent && kind == HttpFailure::Kind::Other && t.resends < kMaxResends) {
      ++t.resends;
      // On a new connection when the one it was to go out on failed (curl has closed it). A hop that failed before
      // it had a connection, or for want of memory (curl keeps the connection idle), takes an idle one: a new
      // connection would leave that one unused in the pool.
      t.fresh = t.attempts > 0 && result != CURLE_OUT_OF_MEMORY;
      restart_hop(t);
      return;
    }
    return fail(t, kind, t.head_done ? Stage::Body : Stage::Send);
  }
  complete(t);
}

}  // namespace trv::http
