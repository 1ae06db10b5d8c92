// src/core/http/trust.h — a client's trusted certificates: read from SSL_CERT_FILE / SSL_CERT_DIR (else the
// system's defaults; a directory's hash-named files at once) once, on a blocking-pool thread, checked whole,
// and then shared by both transports (the TLS context of the client's own connections, and every TLS context curl
// makes for HTTP/1.1 and HTTPS proxies). No verification reads a file afterwards.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/task.h"

namespace trv::http {

/// Owned by the client; reactor thread only, but for its destruction (see ClientCore::shutdown).
class TrustStore {
 public:
  struct Load;
  TrustStore() = default;
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;
  /// Frees the store (contexts that took it keep their own references); a load in progress is let go, and stops
  /// when no other client shares it.
  ~TrustStore();

  /// Where to read from: SSL_CERT_FILE and SSL_CERT_DIR as read when the client was made ("" for the default).
  std::string file;
  std::string dir;

  /// The store once loaded whole (borrowed); null before.
  X509_STORE* get() const noexcept;
  /// Starts the load on a blocking-pool thread unless it is loaded or loading.
  void load_soon() noexcept;
  /// Runs `waiter` on the reactor thread once the load in progress (started here if none is) ends; get() then
  /// tells whether it succeeded (a failed one kept nothing, and the next wait loads again). False (nothing
  /// recorded) when it cannot be recorded or no load can be started: the waiter's call fails.
  bool wait(rt::Task waiter) noexcept;

 private:
  /// Starts the load unless it is loaded or loading; false when it cannot be started.
  bool start() noexcept;
  /// In a forked child: drops the parent's load in progress and its waiters.
  void forget_parent_load() noexcept;
  /// Reactor thread, in a task of its own. Takes the result of a load that has ended, if any, and runs the waiters.
  void collect() noexcept;
  /// Reactor thread, in a task of its own: `load` has ended; every client sharing it collects.
  static void finish(const std::shared_ptr<Load>& load) noexcept;

  X509_STORE* store_ = nullptr;
  std::shared_ptr<Load> loading_;
  std::uint32_t generation_ = 0;  // the process the load was started in
  std::vector<rt::Task> waiters_;
};

/// CURLOPT_SSL_CTX_FUNCTION (`clientp`: the client's TrustStore): gives curl's TLS context, for an origin or an
/// HTTPS proxy, the client's store in place of the empty one curl made. Reactor thread.
CURLcode give_trust_to_curl(CURL* curl, void* ssl_ctx, void* clientp) noexcept;

}  // namespace trv::http
