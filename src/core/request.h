// src/core/request.h — send_request: join, query, send once, judge, decode.
#pragma once

#include <memory>

#include "errors.h"
#include "http/client.h"
#include "operation.h"
#include "record.h"
#include "sdk_config.h"

namespace trv {

/// Frees a result tree handed out by send_request (any thread).
void free_result(const RecordDesc* desc, void* rec) noexcept;

/// The outcome of one operation: the decoded result record (owned; null for operations without a result)
/// or an SdkError.
struct OpResult {
  const RecordDesc* desc = nullptr;
  void* record = nullptr;
  std::size_t body_bytes = 0;  // size of the body it was decoded from
  std::shared_ptr<http::BodyClaim> claim;  // the body's holding in the receive budget, until handed over

  OpResult() = default;
  OpResult(const RecordDesc* d, void* r) : desc(d), record(r) {}
  OpResult(OpResult&& o) noexcept
      : desc(o.desc),
        record(std::exchange(o.record, nullptr)),
        body_bytes(o.body_bytes),
        claim(std::move(o.claim)) {}
  OpResult& operator=(OpResult&& o) noexcept {
    std::swap(desc, o.desc);
    std::swap(record, o.record);
    std::swap(body_bytes, o.body_bytes);
    std::swap(claim, o.claim);
    return *this;
  }
  ~OpResult() {
    if (record != nullptr) free_result(desc, record);
  }
  void* release() noexcept { return std::exchange(record, nullptr); }
};

/// Receives the end of send_request exactly once, on a worker thread (or on the blocking-pool thread that
/// decoded a large body as it arrived): the outcome, judged and decoded already, or the crash that ended it.
struct RequestSink {
  virtual ~RequestSink() = default;
  virtual void finish(Result<OpResult>&& outcome) noexcept = 0;
  /// Instead of finish: judging or decoding threw (ran out of memory, say); `what` is the exception's text.
  virtual void crash(const char* what) noexcept = 0;
};

class OpHandle;
/// Any thread; idempotent. Abandons the request of `h` if it is still in flight: its sink then finishes with
/// the cancellation failure. Does nothing for an empty handle or a finished request.
void cancel_request(const OpHandle& h) noexcept;

/// A started operation, as its caller holds it to cancel it. Empty when nothing was sent.
class OpHandle {
 public:
  OpHandle() noexcept = default;
  explicit OpHandle(http::TransferRef t) noexcept : transfer_(std::move(t)) {}
  explicit operator bool() const noexcept { return transfer_ != nullptr; }
  void reset() noexcept { transfer_.reset(); }

 private:
  friend void cancel_request(const OpHandle& h) noexcept;
  http::TransferRef transfer_;
};

/// Starts one operation. `sink->finish` runs exactly once (also when the request is refused or joining fails,
/// or after cancel_request). Returns the handle to cancel it with.
OpHandle send_request(const SdkConfig& cfg, RequestSpec&& spec, const RecordDesc* result,
                      std::unique_ptr<RequestSink> sink);

/// Builds the absolute request URL of `spec` on `base`; sets `origin` to its origin when the HTTP client can take
/// that as it is (else clears it, and the client checks the URL itself).
Result<std::string> request_url(const url::Url& base, const RequestSpec& spec,
                                std::optional<http::Origin>& origin);

/// Judges a response and decodes its body into `result` (null: no result).
Result<OpResult> judge_response(Family family, const RecordDesc* result, http::Outcome&& outcome);

}  // namespace trv
