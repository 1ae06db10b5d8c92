// src/core/http/types.h — what a transfer hands its caller: the response, its outcome, the sink that receives it,
// and the body's share of its SDK object's receive budget.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "../errors.h"
#include "../expected.h"

namespace trv::http {

struct ReceiveBudget;  // an SDK object's (receive_budget.cc)

/// A large body's holding in its SDK object's receive budget: the bytes of it that arrived (and the storage set
/// aside for the rest), until its result is handed to the caller or dropped. A declared length holds nothing. Past
/// the budget, the bodies holding more than a transport window are paused (HTTP/1 ones unread in the socket, HTTP/2
/// ones on a stream not consumed); receive_budget.cc says which go on.
class BodyClaim {
 public:
  /// Reactor thread: the body holds `bytes` of `budget` already.
  BodyClaim(std::shared_ptr<ReceiveBudget> budget, std::size_t bytes) noexcept;
  BodyClaim(const BodyClaim&) = delete;
  BodyClaim& operator=(const BodyClaim&) = delete;
  /// Any thread: gives back what the body holds. The last owner is the result until it is handed over.
  ~BodyClaim();
  /// Any thread, at most once: the body is decoded, so it no longer waits for a worker; its bytes stay held.
  void decoded() noexcept;

  /// Reactor thread, while the body arrives: `n` more bytes are held.
  void add(std::size_t n) noexcept;
  /// Reactor thread: the body arrived whole and waits to be decoded.
  void arrived_whole() noexcept;
  /// Reactor thread: the bytes held.
  std::size_t bytes() const noexcept { return bytes_; }
  /// Reactor thread: the budget it draws from.
  const std::shared_ptr<ReceiveBudget>& budget() const noexcept { return budget_; }

 private:
  std::shared_ptr<ReceiveBudget> budget_;
  std::size_t bytes_;
  std::uint32_t generation_;  // of the process the bytes were counted in
  bool whole_ = false;
};

/// A large 2xx body while it arrives, readable before the transfer ends. Its bytes never move and stay until
/// the last holder lets go.
class BodyStream {
 public:
  BodyStream(const char* data, std::size_t expected) noexcept : data_(data), expected_(expected) {}
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  const char* data() const noexcept { return data_; }
  /// The Content-Length.
  std::size_t expected() const noexcept { return expected_; }
  /// Any thread: blocks until at least `want` bytes have arrived or the body has ended; returns how many have
  /// arrived, with `complete` set when the transfer ended with the whole body.
  std::size_t wait(std::size_t want, bool& complete) noexcept;

  /// Reactor thread: the first `n` bytes are in place.
  void arrived(std::size_t n) noexcept;
  /// Reactor thread, once: the transfer ended with the whole body (`complete`) or not; `keep` holds the bytes
  /// when nothing else will.
  void end(bool complete, std::string&& keep) noexcept;

 private:
  enum State : int { kArriving, kComplete, kEnded };
  const char* data_;
  std::size_t expected_;
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::size_t> want_{0};  // non-zero while a reader sleeps until this many have arrived
  std::atomic<int> state_{kArriving};
  std::mutex m_;
  std::condition_variable cv_;
  std::string keep_;
};

struct Response {
  std::uint16_t status = 0;  // of the final response, after redirects
  std::string body;          // raw bytes; empty when a 2xx body was not read
  std::shared_ptr<BodyClaim> claim;  // the holding of `body` in the receive budget, until it is decoded; may be null
};

using Outcome = Expected<Response, HttpFailure>;

/// Receives the outcome of one transfer.
struct Sink {
  virtual ~Sink() = default;
  /// Worker thread; called exactly once per transfer, never on the reactor and never inside start().
  virtual void done(Outcome&& o) noexcept = 0;
  /// Reactor thread, at most once and before done(), when the request offered it: a large 2xx body starts
  /// arriving. The response done() gets later holds these very bytes when `stream` ends complete.
  virtual void body_arriving(std::shared_ptr<BodyStream> stream) noexcept { (void)stream; }
};

}  // namespace trv::http
