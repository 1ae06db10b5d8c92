// src/core/request.h — send_request: join, query, send once, judge, decode.
#pragma once

#include <memory>

#include "errors.h"
#include "http/client.h"
#include "operation.h"
#include "record.h"
#include "sdk_config.h"

namespace trv {

/// Frees a result tree handed out by send_request (any thread). Use it instead of `desc->free` for results:
/// it also ends the receive budget claim of the body the tree came from.
void free_result(const RecordDesc* desc, void* rec) noexcept;

/// The outcome of one operation: the decoded result record (owned; null for operations without a result)
/// or an SdkError.
struct OpResult {
  const RecordDesc* desc = nullptr;
  void* record = nullptr;
  std::size_t body_bytes = 0;  // size of the body it was decoded from

  OpResult() = default;
  OpResult(const RecordDesc* d, void* r) : desc(d), record(r) {}
  OpResult(OpResult&& o) noexcept
      : desc(o.desc), record(std::exchange(o.record, nullptr)), body_bytes(o.body_bytes) {}
  OpResult& operator=(OpResult&& o) noexcept {
    std::swap(desc, o.desc);
    std::swap(record, o.record);
    std::swap(body_bytes, o.body_bytes);
    return *this;
  }
  ~OpResult() {
    if (record != nullptr) free_result(desc, record);
  }
  void* release() noexcept { return std::exchange(record, nullptr); }
};

/// A response not yet judged: small enough to judge and decode on whichever thread takes the outcome.
struct UnjudgedResponse {
  Family family;
  const RecordDesc* result;  // null: no result
  http::Outcome outcome;
  /// Judges and decodes it (judge_response; out of memory becomes a ConfigError).
  Result<OpResult> judge() noexcept;
};

/// Receives the outcome of send_request exactly once, on a runtime thread (a worker or the reactor): through
/// finish(), or through finish_unjudged() for a failure or a small body.
struct RequestSink {
  virtual ~RequestSink() = default;
  virtual void finish(Result<OpResult>&& outcome) noexcept = 0;
  /// By default judged here.
  virtual void finish_unjudged(UnjudgedResponse&& r) noexcept { finish(r.judge()); }
};

/// Starts one operation. `sink->finish` runs exactly once on a runtime thread (also when the request is refused or
/// joining fails, or after cancel). Returns the transfer to cancel, or null when nothing was sent.
http::TransferRef send_request(const SdkConfig& cfg, RequestSpec&& spec, const RecordDesc* result,
                               std::unique_ptr<RequestSink> sink);

/// Builds the absolute request URL of `spec` on `base`.
Result<std::string> request_url(const url::Url& base, const RequestSpec& spec);

/// Judges a response and decodes its body into `result` (null: no result).
Result<OpResult> judge_response(Family family, const RecordDesc* result, http::Outcome&& outcome);

}  // namespace trv
