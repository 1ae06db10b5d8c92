// src/core/http/client.h — the HTTP client: its connection pools, transfers run by the reactor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "../errors.h"
#include "../expected.h"
#include "hop.h"
#include "types.h"

namespace trv::http {

struct ClientOptions {
  std::int64_t timeout_ms = 30000;  // total time of one request, all hops and the body; 0 fails at once
  std::optional<std::uint64_t> max_idle_per_host;  // for each origin; absent: no limit
  std::string api_key;  // the "x-api-key" value, already checked as a header value
};

struct Request {
  Method method = Method::Get;
  std::string url;  // absolute URL, already serialised
  std::optional<std::string> body;  // JSON body bytes, sent as they are
  bool read_body_on_success = true;  // false: a 2xx response ends at its head, a body not known empty unread
  bool offer_arriving_body = false;  // true: a large 2xx body is offered to the sink while it arrives
  std::optional<Origin> origin;  // of `url`, when the caller has it as check_url() gives it; else start() checks
};

class Client;
class Transfer;
using TransferRef = std::shared_ptr<Transfer>;

/// Any thread. A new client with its own connection pool; the error text ("builder error") when the
/// reactor cannot run. Reads the proxy variables, SSL_CERT_FILE and SSL_CERT_DIR now.
Expected<std::shared_ptr<Client>, std::string> make_client(ClientOptions opts);

/// Any thread. Starts `req` on the reactor; `sink->done` follows on a worker thread (never the reactor's nor
/// the caller's) with the response, with an HttpFailure, or, after cancel() of an unfinished transfer, with
/// HttpFailure{Other, "cancelled"}.
/// The transfer keeps the client alive until it ends. Throws only std::bad_alloc.
TransferRef start(const std::shared_ptr<Client>& c, Request req, std::unique_ptr<Sink> sink);

/// Any thread; idempotent. Removes the transfer from its connection pool if it has not finished yet.
void cancel(const TransferRef& t) noexcept;

}  // namespace trv::http
