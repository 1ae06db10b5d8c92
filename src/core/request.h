// src/core/request.h — send_request: join, query, send once, judge, decode.
#pragma once

#include <memory>

#include "errors.h"
#include "http/client.h"
#include "operation.h"
#include "record.h"
#include "sdk_config.h"

namespace trv {

/// The outcome of one operation: the decoded result record (owned; null for operations without a result)
/// or an SdkError.
struct OpResult {
  const RecordDesc* desc = nullptr;
  void* record = nullptr;

  OpResult() = default;
  OpResult(const RecordDesc* d, void* r) : desc(d), record(r) {}
  OpResult(OpResult&& o) noexcept : desc(o.desc), record(std::exchange(o.record, nullptr)) {}
  OpResult& operator=(OpResult&& o) noexcept {
    std::swap(desc, o.desc);
    std::swap(record, o.record);
    return *this;
  }
  ~OpResult() {
    if (record != nullptr) desc->free(record);
  }
  void* release() noexcept { return std::exchange(record, nullptr); }
};

/// Receives the outcome of send_request exactly once, on a runtime worker thread.
struct RequestSink {
  virtual ~RequestSink() = default;
  virtual void finish(Result<OpResult>&& outcome) noexcept = 0;
};

/// Starts one operation. `sink->finish` runs exactly once on a worker thread (also when the spec is refused or
/// joining fails, or after cancel). Returns the transfer to cancel, or null when nothing was sent.
http::TransferRef send_request(const SdkConfig& cfg, RequestSpec&& spec, const RecordDesc* result,
                               std::unique_ptr<RequestSink> sink);

/// Builds the absolute request URL of `spec` on `base`.
Result<std::string> request_url(const url::Url& base, const RequestSpec& spec);

/// Judges a response and decodes its body into `result` (null: no result).
Result<OpResult> judge_response(Family family, const RecordDesc* result, http::Outcome&& outcome);

}  // namespace trv
