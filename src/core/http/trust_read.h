// src/core/http/trust_read.h — reading trusted certificates as OpenSSL's own loading reads them: a file whole (its
// certificates and CRLs, or nothing of it), a directory's files as a look-up by subject hash reads them. OpenSSL's
// PEM reader does the reading, from a source of ours that stops when told to and bounds one PEM object.
#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <cstddef>
#include <string_view>

namespace trv::http {

/// Past this many bytes from its BEGIN line, a PEM object is bad, as a malformed one is: far above any real
/// certificate or CRL, and what an object that never ends may hold.
inline constexpr std::size_t kMaxPemObjectBytes = std::size_t{4} << 20;

/// When a read stops: the process exits, or nobody waits for the load any more.
struct ReadStop {
  const std::atomic<bool>& exiting;
  const std::atomic<bool>& abandoned;
  bool operator()() const noexcept { return exiting.load() || abandoned.load(); }
};

/// Blocking-pool thread. Adds to `store` the certificates and CRLs of `file` and the certificates of the
/// directories `dirs` (separated by ':') that a look-up by subject would find. A file or directory that cannot be
/// read, or holds a bad object, adds what OpenSSL's loading would add of it. False when an allocation failed or
/// `stop` told it to stop.
bool read_trust(X509_STORE* store, const char* file, std::string_view dirs, const ReadStop& stop) noexcept;

}  // namespace trv::http
