// tests/cpp/http_client_test.cc — the HTTP client against a loopback HTTP/1.1 server run inside the test.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/http/client.h"
#include "core/runtime/reactor.h"

namespace trv::http {
namespace {

using namespace std::chrono_literals;
// The upper bound for every wait in this file: requests arriving, all outcomes reported, and
// descriptors settling.
constexpr auto kWait = 30s;  // generous bound for anything that should happen promptly

// ==== loopback server

struct Recorded {
  // The method is the text before the first space of the request line, and the target is the text
  // between the first and the last space.
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in received order
  // Holds exactly Content-Length bytes, and is empty when that header is absent.
  std::string body;

  // Returns the first match only, and expects a lower-case name. A null result means the header
  // was never sent, which several tests assert.
  const std::string* header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return &v;
    }
    return nullptr;
  }
  // Being a set, this drops order and duplicates. Tests compare it to an exact set to prove that
  // no extra headers were sent.
  std::set<std::string> header_names() const {
    std::set<std::string> s;
    for (const auto& h : headers) s.insert(h.first);
    return s;
  }
};

struct Reply {
  // With this default, Reply{} is an empty 200 reply.
  int status = 200;
  // Sent before the Content-Length header, which the server always adds itself.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Stall sends nothing back and holds the connection. StallInBody announces 100 bytes more than
  // the body, sends the body, then holds. In both modes the hold ends when the client closes or
  // the server stops.
  enum class Mode { Normal, Stall, StallInBody } mode = Mode::Normal;
};

/// Answers each request with handler(request); records every request. Connections are kept alive.
class Server {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  // Binding to port 0 on loopback (addr is zeroed) lets the system pick a free port, which
  // getsockname then reads back.
  explicit Server(Handler h) : handler_(std::move(h)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // If any step fails, no acceptor starts, and the destructor then skips the stop write and the
    // join.
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_fd_, 512) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe(stop_) != 0) {
      ADD_FAILURE() << "cannot set up the loopback server";
      return;
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once port_ and the stop pipe are ready.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // Writing one byte to the stop pipe wakes every poller, because nothing reads that byte and the
  // pipe stays readable. The acceptor is joined first so no new connection threads are added.
  // conns_ is then swapped out under the lock and joined outside it, since connection threads take
  // mu_ to record requests.
  ~Server() {
    if (acceptor_.joinable()) {
      [[maybe_unused]] auto n = write(stop_[1], "x", 1);
      acceptor_.join();
    }
    std::vector<std::thread> conns;
    {
      std::lock_guard lk(mu_);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    // Descriptors are closed only after every thread that polls them has been joined.
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Counts every connection accepted so far, including closed ones, because conns_ is only emptied
  // in the destructor. This is how tests observe connection reuse.
  std::size_t connections() {
    std::lock_guard lk(mu_);
    return conns_.size();
  }

  // Returns a copy, so callers can read it without holding the lock.
  std::vector<Recorded> requests() {
    std::lock_guard lk(mu_);
    return recorded_;
  }

  /// Waits until `n` requests have arrived.
  bool wait_requests(std::size_t n) {
    std::unique_lock lk(mu_);
    // Returns true once n requests have been recorded, or false after kWait.
    return cv_.wait_for(lk, kWait, [&] { return recorded_.size() >= n; });
  }

 private:
  /// Waits until `fd` is readable or the server stops; false when it stops.
  bool wait_readable(int fd) {
    // The second entry is the stop pipe, so every wait also watches for shutdown.
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      // Waits with no time limit. An error such as an interrupted call simply polls again.
      const int r = poll(p, 2, -1);
      if (r < 0) continue;
      // The stop pipe is checked first, so shutdown wins even when data is pending on fd.
      if (p[1].revents != 0) return false;
      // Any event counts, including hang-up. The caller's read then returns 0 and ends that
      // connection.
      if (p[0].revents != 0) return true;
    }
  }

  void accept_loop() {
    while (wait_readable(listen_fd_)) {
      // A failed accept is ignored and the loop waits again.
      const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lk(mu_);
      // Each connection is served on its own thread, which closes the socket once serve returns.
      conns_.emplace_back([this, c] {
        serve(c);
        close(c);
      });
    }
  }

  /// Reads into `buf` until it holds `need` bytes past `from`; false on close or stop.
  bool fill(int fd, std::string& buf, std::size_t need) {
    char chunk[16384];
    while (buf.size() < need) {
      if (!wait_readable(fd)) return false;
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // MSG_NOSIGNAL makes a peer that has closed produce an error instead of SIGPIPE. On any error
  // the rest is silently dropped.
  static void send_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

  // Serves requests one after another on the same connection. buf carries any bytes already read
  // for the next request into the next pass.
  void serve(int fd) {
    std::string buf;
    for (;;) {
      std::size_t end;
      // Asking for one byte more than buf holds forces at least one more read until the blank line
      // arrives.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(fd, buf, buf.size() + 1)) return;
      }
      Recorded r;
      std::string head = buf.substr(0, end);
      // Removes the head and its four-byte CRLF CRLF terminator, leaving the body at the front of
      // buf.
      buf.erase(0, end + 4);
      std::size_t line_end = head.find("\r\n");
      const std::string request_line = head.substr(0, line_end);
      // For example, "GET /a?x=1 HTTP/1.1" gives method "GET" and target "/a?x=1".
      const std::size_t sp1 = request_line.find(' ');
      const std::size_t sp2 = request_line.rfind(' ');
      r.method = request_line.substr(0, sp1);
      r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t content_length = 0;
      // Starts from the end of the request line. The last header line has no CRLF inside head, so
      // its find returns npos and the substring takes the rest of the line.
      while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos
                                                                                   : line_end - start);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (name == "content-length") content_length = std::stoul(value);
        r.headers.emplace_back(std::move(name), std::move(value));
      }
      // With content_length 0 this returns at once and the body is empty.
      if (!fill(fd, buf, content_length)) return;
      r.body = buf.substr(0, content_length);
      buf.erase(0, content_length);

      // The handler runs before the request is recorded and cv_ is notified. So once
      // wait_requests(n) returns, the handlers for those n requests have already run.
      Reply reply = handler_(r);
      {
        std::lock_guard lk(mu_);
        recorded_.push_back(std::move(r));
      }
      cv_.notify_all();
      // Recorded before stalling, so a test can wait for the request and then cancel the transfer
      // mid-flight.
      if (reply.mode == Reply::Mode::Stall) {
        // Hold the connection until the client gives up on it.
        while (wait_readable(fd)) {
          char c;
          if (read(fd, &c, 1) <= 0) return;
        }
        return;
      }
      // The reason phrase is always "X".
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
      for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
      if (reply.mode == Reply::Mode::StallInBody) {
        // The 100 missing bytes keep the client waiting in the body after the head and "partial"
        // have arrived, until it times out or cancels.
        out += "Content-Length: " + std::to_string(reply.body.size() + 100) + "\r\n\r\n" + reply.body;
        send_all(fd, out);
        while (wait_readable(fd)) {
          char c;
          if (read(fd, &c, 1) <= 0) return;
        }
        return;
      }
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
      send_all(fd, out);
    }
  }

  Handler handler_;
  int listen_fd_ = -1;
  // The stop pipe. Its read end sits in every poll set and its write end is written once by the
  // destructor.
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  // Guards conns_ and recorded_, and is the mutex that cv_ waits on.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> conns_;
  std::vector<Recorded> recorded_;
};

// ==== collecting outcomes

/// Collects the outcomes of transfers by index and counts every done() call.
class Collector {
 public:
  // Completion is judged by the number of done calls reaching n, not by which indexes have
  // reported. A duplicate call is still counted, which tests check through calls().
  explicit Collector(std::size_t n) : outcomes_(n) {}

  // The sink keeps a raw pointer, so this Collector must outlive every done call made through it.
  std::unique_ptr<Sink> sink(std::size_t i) { return std::make_unique<IndexSink>(this, i); }

  /// Waits until every transfer has reported; false on time-out.
  bool wait_all() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, kWait, [&] { return calls_ >= outcomes_.size(); });
  }

  // Dereferences the optional, so it may only be called after index i has reported.
  const Outcome& at(std::size_t i) const { return *outcomes_[i]; }
  std::size_t calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // Records which threads delivered outcomes. This lets tests check that delivery never happens on
  // the caller's thread or the reactor's.
  bool any_on_thread(std::thread::id id) {
    std::lock_guard lk(mu_);
    return threads_.count(id) != 0;
  }

 private:
  struct IndexSink : Sink {
    IndexSink(Collector* c, std::size_t i) : c(c), i(i) {}
    // Keeps only the first outcome for an index, but counts every call and records the thread. The
    // notify is sent under the lock.
    void done(Outcome&& o) noexcept override {
      std::lock_guard lk(c->mu_);
      if (!c->outcomes_[i]) c->outcomes_[i].emplace(std::move(o));
      ++c->calls_;
      c->threads_.insert(std::this_thread::get_id());
      c->cv_.notify_all();
    }
    Collector* c;
    std::size_t i;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::optional<Outcome>> outcomes_;
  std::size_t calls_ = 0;
  std::set<std::thread::id> threads_;
};

// Returns nullptr after a non-fatal failure if creation fails. The default key "k-123" is what the
// header checks compare against, and an unset max_idle leaves the client's own default in place.
std::shared_ptr<Client> client(std::int64_t timeout_ms = 20000, std::string key = "k-123",
                               std::optional<std::uint64_t> max_idle = std::nullopt) {
  ClientOptions o;
  o.timeout_ms = timeout_ms;
  o.api_key = std::move(key);
  o.max_idle_per_host = max_idle;
  auto c = make_client(std::move(o));
  EXPECT_TRUE(c.has_value());
  return c.has_value() ? *c : nullptr;
}

// A body of nullopt sends none. As MethodsAndBodies shows, POST, PUT and PATCH still send
// Content-Length 0, while GET and DELETE send no length header.
Request request(Method m, std::string url, std::optional<std::string> body = std::nullopt) {
  Request r;
  r.method = m;
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

/// Sends one request and waits for its outcome.
Outcome send_one(const std::shared_ptr<Client>& c, Request r) {
  Collector col(1);
  start(c, std::move(r), col.sink(0));
  EXPECT_TRUE(col.wait_all());
  return col.at(0);
}

// An ASSERT here returns only from this helper, so the calling test carries on after a non-fatal
// failure is recorded.
void expect_failure(const Outcome& o, HttpFailure::Kind kind, const std::string& text) {
  ASSERT_FALSE(o.has_value());
  EXPECT_EQ(o.error().kind, kind);
  EXPECT_EQ(o.error().text, text);
}

// ==== tests

TEST(HttpClient, ConnectionsAreReusedUnlessNoIdleConnectionIsAllowed) {
  // The two cases are no idle limit, and an idle limit of 0.
  for (const std::optional<std::uint64_t> max_idle : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    SCOPED_TRACE(max_idle ? "idle limit 0" : "no idle limit");
    Server server([](const Recorded&) { return Reply{}; });
    auto c = client(20000, "k", max_idle);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_one(c, request(Method::Get, server.url("/"))).has_value());
    // The three requests are sent one after another. They share one connection unless no idle
    // connection may be kept, in which case each opens its own.
    EXPECT_EQ(server.connections(), max_idle ? 3u : 1u);
  }
}

TEST(HttpClient, StatusBodyAndExactHeaders) {
  // The fields are status, extra headers, body and mode, in that order.
  Server server([](const Recorded&) { return Reply{201, {{"X-Extra", "1"}}, "hello body", {}}; });
  auto c = client();
  // The query, including %20, must reach the server unchanged.
  const Outcome o = send_one(c, request(Method::Get, server.url("/a/b?x=1&y=%20")));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->status, 201);
  EXPECT_EQ(o->body, "hello body");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/a/b?x=1&y=%20");
  // Even a GET without a body carries content-type, and nothing beyond these four headers is sent.
  EXPECT_EQ(reqs[0].header_names(), (std::set<std::string>{"host", "accept", "content-type", "x-api-key"}));
  EXPECT_EQ(*reqs[0].header("accept"), "application/json");
  EXPECT_EQ(*reqs[0].header("content-type"), "application/json");
  EXPECT_EQ(*reqs[0].header("x-api-key"), "k-123");
}

TEST(HttpClient, MethodsAndBodies) {
  struct Row {
    Method method;
    std::optional<std::string> body;
    const char* wire_method;
    const char* content_length;  // nullptr: no Content-Length header
  };
  const Row rows[] = {
      {Method::Get, std::nullopt, "GET", nullptr},
      {Method::Post, std::string(R"({"a":1})"), "POST", "7"},
      {Method::Post, std::nullopt, "POST", "0"},
      {Method::Put, std::string(R"({"b":[]})"), "PUT", "8"},
      {Method::Put, std::nullopt, "PUT", "0"},
      {Method::Patch, std::string("{}"), "PATCH", "2"},
      {Method::Patch, std::nullopt, "PATCH", "0"},
      {Method::Delete, std::nullopt, "DELETE", nullptr},
      {Method::Delete, std::string("[1]"), "DELETE", "3"},
  };
  // Echoes the method and body, so the reply shows what the server actually received.
  Server server([](const Recorded& r) { return Reply{200, {}, r.method + ":" + r.body, {}}; });
  auto c = client();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.wire_method) + (row.body ? " with body" : " without body"));
    const Outcome o = send_one(c, request(row.method, server.url("/m"), row.body));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->body, std::string(row.wire_method) + ":" + row.body.value_or(""));
    // Indexing by i relies on each request finishing before the next starts, all on this one
    // server.
    const Recorded r = server.requests().at(i);
    EXPECT_EQ(r.method, row.wire_method);
    std::set<std::string> names{"host", "accept", "content-type", "x-api-key"};
    if (row.content_length != nullptr) {
      names.insert("content-length");
      EXPECT_EQ(*r.header("content-length"), row.content_length);
    }
    EXPECT_EQ(r.header_names(), names);
  }
}

TEST(HttpClient, EmptyApiKeyIsSentEmpty) {
  Server server([](const Recorded&) { return Reply{}; });
  auto c = client(20000, "");
  ASSERT_TRUE(send_one(c, request(Method::Get, server.url("/"))).has_value());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // An empty key still sends the header, with an empty value.
  ASSERT_NE(reqs[0].header("x-api-key"), nullptr);
  EXPECT_EQ(*reqs[0].header("x-api-key"), "");
}

TEST(HttpClient, SuccessBodyDroppedOnlyWhenAskedAndOnly2xx) {
  Server server([](const Recorded& r) {
    return Reply{r.target == "/ok" ? 200 : 404, {}, "some body", {}};
  });
  auto c = client();
  Request ok = request(Method::Delete, server.url("/ok"));
  // The flag drops the body only for a 2xx reply; the 404 below keeps its body.
  ok.read_body_on_success = false;
  const Outcome a = send_one(c, std::move(ok));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->status, 200);
  EXPECT_EQ(a->body, "");

  Request missing = request(Method::Delete, server.url("/missing"));
  missing.read_body_on_success = false;
  const Outcome b = send_one(c, std::move(missing));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->status, 404);
  EXPECT_EQ(b->body, "some body");
}

TEST(HttpClient, RefusedConnectionIsConnectFailure) {
  std::string url;
  {
    Server closed([](const Recorded&) { return Reply{}; });
    url = closed.url("/x?y=1");
  }  // nothing listens on that port any more
  auto c = client();
  // The failure text includes the full URL, query included.
  expect_failure(send_one(c, request(Method::Get, url)), HttpFailure::Kind::Connect,
                 "error sending request for url (" + url + ")");
}

TEST(HttpClient, StalledServerTimesOutBeforeTheHead) {
  // The head never comes, so the 200 ms timeout hits during sending, and the text says "error
  // sending request".
  Server server([](const Recorded&) { return Reply{200, {}, "", Reply::Mode::Stall}; });
  auto c = client(200);
  const std::string url = server.url("/slow?q=1");
  expect_failure(send_one(c, request(Method::Post, url, "{}")), HttpFailure::Kind::Timeout,
                 "error sending request for url (" + url + ")");
}

TEST(HttpClient, StalledBodyTimesOutWhileReadingIt) {
  // The head arrives but the body stays 100 bytes short, so the timeout hits while reading. The
  // text names the body instead.
  Server server([](const Recorded&) { return Reply{200, {}, "partial", Reply::Mode::StallInBody}; });
  auto c = client(300);
  const std::string url = server.url("/body");
  expect_failure(send_one(c, request(Method::Get, url)), HttpFailure::Kind::Timeout,
                 "request or response body error for url (" + url + ")");
}

TEST(HttpClient, FailuresBeforeSendingAreReportedOnAWorker) {
  Server server([](const Recorded&) { return Reply{}; });
  // A timeout of 0 fails before anything is sent, which is why the server records no requests.
  auto zero = client(0);
  auto normal = client();
  Collector col(2);
  start(zero, request(Method::Get, server.url("/never")), col.sink(0));
  start(normal, request(Method::Get, "ftp://127.0.0.1/file"), col.sink(1));
  ASSERT_TRUE(col.wait_all());
  expect_failure(col.at(0), HttpFailure::Kind::Timeout,
                 "error sending request for url (" + server.url("/never") + ")");
  expect_failure(col.at(1), HttpFailure::Kind::Other, "builder error for url (ftp://127.0.0.1/file)");
  // Both starts are called from this thread, yet both failures are delivered on some other thread.
  EXPECT_FALSE(col.any_on_thread(std::this_thread::get_id()));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, OutcomesReachTheSinkOnAWorkerNeverOnTheReactor) {
  std::string refused;
  {
    Server closed([](const Recorded&) { return Reply{}; });
    refused = closed.url("/");
  }
  Server server([](const Recorded& r) {
    if (r.target == "/hang") return Reply{200, {}, "", Reply::Mode::Stall};
    return Reply{r.target == "/missing" ? 404 : 200, {}, "small", {}};
  });
  std::promise<std::thread::id> reactor;
  // Posts a task to the reactor to learn its thread id, so the test can check that no outcome is
  // delivered there.
  ASSERT_TRUE(rt::post_reactor([&reactor] { reactor.set_value(std::this_thread::get_id()); }));
  const std::thread::id reactor_id = reactor.get_future().get();
  auto c = client();
  Collector col(4);
  start(c, request(Method::Get, server.url("/small")), col.sink(0));
  start(c, request(Method::Get, server.url("/missing")), col.sink(1));
  start(c, request(Method::Get, refused), col.sink(2));
  TransferRef hang = start(c, request(Method::Get, server.url("/hang")), col.sink(3));
  // Only /small, /missing and /hang can reach the server; the refused URL never does. Waiting for
  // three requests therefore guarantees /hang is in flight when it is cancelled.
  ASSERT_TRUE(server.wait_requests(3));
  cancel(hang);
  ASSERT_TRUE(col.wait_all());
  ASSERT_TRUE(col.at(0).has_value());
  EXPECT_EQ(col.at(0)->body, "small");
  ASSERT_TRUE(col.at(1).has_value());
  EXPECT_EQ(col.at(1)->status, 404);
  ASSERT_FALSE(col.at(2).has_value());
  EXPECT_EQ(col.at(2).error().kind, HttpFailure::Kind::Connect);
  // A cancelled transfer reports kind Other with the text "cancelled".
  expect_failure(col.at(3), HttpFailure::Kind::Other, "cancelled");
  EXPECT_FALSE(col.any_on_thread(reactor_id));
  EXPECT_FALSE(col.any_on_thread(std::this_thread::get_id()));
}

/// Sets environment variables for the lifetime of the object, restoring the previous values after.
class ScopedEnv {
 public:
  // Saves each variable's earlier value, or nullopt if it was unset, so the destructor can either
  // restore it or unset it instead of leaving it empty.
  ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name, old->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The proxy settings are read when the client is created, so the environment is already restored
// before any request is sent.
TEST(HttpClient, ProxiesComeFromTheEnvironmentAtCreation) {
  Server proxy([](const Recorded& r) {
    if (r.method == "CONNECT") return Reply{502, {}, "", {}};
    return Reply{200, {}, "via proxy", {}};
  });
  Server origin([](const Recorded&) { return Reply{200, {}, "direct", {}}; });
  std::shared_ptr<Client> c;
  {
    const std::string p = "127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv env{{"HTTP_PROXY", p}, {"HTTPS_PROXY", "http://" + p}, {"NO_PROXY", "127.0.0.0/8"}};
    c = client();
  }
  // Plain HTTP goes to the proxy with the absolute URL as its target and carries the key.
  const Outcome plain = send_one(c, request(Method::Get, "http://api.example.invalid/x?y=1"));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->body, "via proxy");
  // HTTPS opens a CONNECT tunnel, which the proxy answers with 502; that surfaces as a Connect
  // failure.
  expect_failure(send_one(c, request(Method::Get, "https://api.example.invalid/t")), HttpFailure::Kind::Connect,
                 "error sending request for url (https://api.example.invalid/t)");
  // The loopback origin matches NO_PROXY, so it is reached directly and the proxy records nothing
  // for it.
  const Outcome bypass = send_one(c, request(Method::Get, origin.url("/z")));
  ASSERT_TRUE(bypass.has_value());
  EXPECT_EQ(bypass->body, "direct");

  const auto reqs = proxy.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "http://api.example.invalid/x?y=1");
  EXPECT_EQ(*reqs[0].header("x-api-key"), "k-123");
  EXPECT_EQ(reqs[1].method, "CONNECT");
  EXPECT_EQ(reqs[1].target, "api.example.invalid:443");
  // The CONNECT request carries none of the client's own headers.
  EXPECT_EQ(reqs[1].header("x-api-key"), nullptr);
  EXPECT_EQ(reqs[1].header("accept"), nullptr);
  EXPECT_EQ(reqs[1].header("content-type"), nullptr);
}

TEST(HttpClient, RedirectToAnotherOriginDropsTheKeyForGood) {
  // a/start -> b/next (another port) -> a/home: the key goes only to a/start.
  std::string a_home, b_next;  // set before the first request
  // The handlers capture a_home and b_next by reference. Both are set before the first request,
  // which is the first time a handler runs.
  Server a([&](const Recorded& r) {
    if (r.target == "/start") return Reply{302, {{"Location", b_next}}, "", {}};
    return Reply{200, {}, "back home", {}};
  });
  // b listens on a different port, so it is a different origin from a.
  Server b([&](const Recorded&) { return Reply{307, {{"Location", a_home}}, "", {}}; });
  a_home = a.url("/home");
  b_next = b.url("/next");
  auto c = client();

  const Outcome o = send_one(c, request(Method::Get, a.url("/start")));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->body, "back home");

  const auto ra = a.requests();
  const auto rb = b.requests();
  ASSERT_EQ(ra.size(), 2u);
  ASSERT_EQ(rb.size(), 1u);
  EXPECT_EQ(*ra[0].header("x-api-key"), "k-123");
  EXPECT_EQ(rb[0].header_names(), (std::set<std::string>{"host", "accept", "content-type"}));
  EXPECT_EQ(ra[1].target, "/home");
  // Once the key has been dropped for b, it is not sent again, even when the redirect comes back
  // to a.
  EXPECT_EQ(ra[1].header_names(), (std::set<std::string>{"host", "accept", "content-type"}));
}

TEST(HttpClient, RedirectMethodAndBodyRules) {
  struct Row {
    int status;
    const char* method;
    const char* body;
  };
  // 301, 302 and 303 turn the POST into a GET without a body. 307 and 308 keep both the method and
  // the body.
  const Row rows[] = {{301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "{\"x\":1}"},
                      {308, "POST", "{\"x\":1}"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    const int status = row.status;
    Server server([status](const Recorded& r) {
      // The relative Location "to?after=1" resolves against /from to /to?after=1.
      if (r.target == "/from") return Reply{status, {{"Location", "to?after=1"}}, "redirect body", {}};
      return Reply{200, {}, "final", {}};
    });
    auto c = client();
    const Outcome o = send_one(c, request(Method::Post, server.url("/from"), "{\"x\":1}"));
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->status, 200);
    EXPECT_EQ(o->body, "final");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/to?after=1");
    EXPECT_EQ(reqs[1].method, row.method);
    EXPECT_EQ(reqs[1].body, row.body);
    EXPECT_NE(reqs[1].header("x-api-key"), nullptr);  // same origin keeps the key
  }
}

TEST(HttpClient, NotModifiedAndRedirectWithoutLocationAreFinal) {
  Server server([](const Recorded& r) {
    // A 304 is final even when it carries a Location.
    if (r.target == "/304") return Reply{304, {{"Location", "/elsewhere"}}, "", {}};
    return Reply{302, {}, "no location", {}};
  });
  auto c = client();
  const Outcome a = send_one(c, request(Method::Get, server.url("/304")));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->status, 304);
  const Outcome b = send_one(c, request(Method::Get, server.url("/302")));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->status, 302);
  EXPECT_EQ(b->body, "no location");
  // Exactly two requests were made, so neither reply was followed.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, TenRedirectsAreFollowedTheEleventhFails) {
  for (const int hops : {10, 11}) {
    SCOPED_TRACE(hops);
    Server server([hops](const Recorded& r) {
      // Strips the "/r" prefix. For example, "/r7" gives 7.
      const int n = std::stoi(r.target.substr(2));
      // With hops = 10, /r0 through /r10 means ten redirects and a final 200. With 11, /r10 still
      // redirects, and that eleventh redirect is refused. Either way the server sees 11 requests.
      if (n < hops) return Reply{301, {{"Location", "/r" + std::to_string(n + 1)}}, "", {}};
      return Reply{200, {}, "arrived", {}};
    });
    auto c = client();
    const Outcome o = send_one(c, request(Method::Get, server.url("/r0")));
    EXPECT_EQ(server.requests().size(), 11u);
    if (hops == 10) {
      ASSERT_TRUE(o.has_value());
      EXPECT_EQ(o->body, "arrived");
    } else {
      expect_failure(o, HttpFailure::Kind::Other,
                     "error following redirect for url (" + server.url("/r10") + ")");
    }
  }
}

TEST(HttpClient, CancelMidFlightReportsCancelledOnce) {
  Server server([](const Recorded&) { return Reply{200, {}, "", Reply::Mode::Stall}; });
  auto c = client();
  Collector col(1);
  TransferRef t = start(c, request(Method::Get, server.url("/hang")), col.sink(0));
  ASSERT_TRUE(server.wait_requests(1));
  // Cancelling twice before the report, and once after it, must still produce one report.
  cancel(t);
  cancel(t);
  ASSERT_TRUE(col.wait_all());
  expect_failure(col.at(0), HttpFailure::Kind::Other, "cancelled");
  cancel(t);
  // A later request on the same client completes through the reactor after the cancels, so any stray second
  // report of the cancelled transfer would have been made by then.
  Server other([](const Recorded&) { return Reply{}; });
  ASSERT_TRUE(send_one(c, request(Method::Get, other.url("/"))).has_value());
  EXPECT_EQ(col.calls(), 1u);
}

TEST(HttpClient, CancelAfterCompletionChangesNothing) {
  Server server([](const Recorded&) { return Reply{200, {}, "done", {}}; });
  auto c = client();
  Collector col(1);
  TransferRef t = start(c, request(Method::Get, server.url("/")), col.sink(0));
  ASSERT_TRUE(col.wait_all());
  cancel(t);
  ASSERT_TRUE(send_one(c, request(Method::Get, server.url("/"))).has_value());
  // The first outcome is kept, and the count stays at 1.
  EXPECT_EQ(col.calls(), 1u);
  ASSERT_TRUE(col.at(0).has_value());
  EXPECT_EQ(col.at(0)->body, "done");
}

TEST(HttpClient, ManyConcurrentRequestsAllComplete) {
  constexpr std::size_t kCount = 200;
  Server server([](const Recorded& r) { return Reply{200, {}, "echo " + r.target, {}}; });
  auto c = client();
  Collector col(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    // Each sink index matches its path, so the body check below proves every outcome reached the
    // right sink.
    start(c, request(Method::Get, server.url("/n/" + std::to_string(i))), col.sink(i));
  }
  ASSERT_TRUE(col.wait_all());
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(col.at(i).has_value()) << col.at(i).error().text;
    EXPECT_EQ(col.at(i)->body, "echo /n/" + std::to_string(i));
  }
  EXPECT_EQ(col.calls(), kCount);
}

TEST(HttpClient, DroppingTheClientLetsTransfersFinish) {
  constexpr std::size_t kCount = 20;
  Server server([](const Recorded&) { return Reply{200, {}, "ok", {}}; });
  Server stalled([](const Recorded&) { return Reply{200, {}, "", Reply::Mode::Stall}; });
  Collector col(kCount + 1);
  TransferRef hanging;
  {
    // The client goes out of scope while its transfers are still pending.
    auto c = client();
    for (std::size_t i = 0; i < kCount; ++i) start(c, request(Method::Get, server.url("/")), col.sink(i));
    hanging = start(c, request(Method::Get, stalled.url("/")), col.sink(kCount));
  }
  ASSERT_TRUE(stalled.wait_requests(1));
  // The stalled transfer can still be cancelled through its TransferRef after the client is gone.
  cancel(hanging);
  ASSERT_TRUE(col.wait_all());
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_TRUE(col.at(i).has_value());
  expect_failure(col.at(kCount), HttpFailure::Kind::Other, "cancelled");
}

// Counts the entries in /proc/self/fd. The iterator's own directory descriptor is included in
// every count, so comparisons between counts remain valid.
std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(HttpClient, DroppedClientsCloseTheirConnectionsAndTimers) {
  Server server([](const Recorded&) { return Reply{}; });
  {
    // The runtime's own descriptors (epoll, eventfd) open with its first client and stay.
    auto warm = client();
    ASSERT_TRUE(send_one(warm, request(Method::Get, server.url("/"))).has_value());
  }
  // Gives descriptors closed on the reactor by this and earlier tests time to go away before the
  // baseline is taken.
  const auto settle = std::chrono::steady_clock::now() + 500ms;
  while (std::chrono::steady_clock::now() < settle) std::this_thread::sleep_for(10ms);
  const std::size_t before = open_fds();
  // Twenty clients, each making one request, so each opens at least one connection that must later
  // be closed.
  for (int i = 0; i < 20; ++i) {
    auto c = client();
    ASSERT_TRUE(send_one(c, request(Method::Get, server.url("/"))).has_value());
  }
  // Each client's pool is torn down on the reactor once its last transfer is gone; wait for that.
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (open_fds() > before && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_LE(open_fds(), before);  // other tests' pools may still be closing when `before` is taken
}

}  // namespace
}  // namespace trv::http
