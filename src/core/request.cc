// src/core/request.cc — the one request routine of every operation.
#include "request.h"

#include <atomic>
#include <optional>

#include "json/reader.h"
#include "runtime/runtime.h"
#include "utf8.h"

namespace trv {

namespace {

http::Method to_http(Method m) {
  switch (m) {
    case Method::Get: return http::Method::Get;
    case Method::Post: return http::Method::Post;
    case Method::Put: return http::Method::Put;
    case Method::Patch: return http::Method::Patch;
    case Method::Delete: return http::Method::Delete;
  }
  return http::Method::Get;
}

OpResult decoded_result(OpResult rec, std::size_t body_bytes, std::shared_ptr<http::BodyClaim> claim);

/// Ends the operation of `sink` with `f()`, or with a crash when `f` throws (out of memory while decoding, say).
template <class F>
void finish_with(RequestSink& sink, F&& f) noexcept {
  std::optional<Result<OpResult>> r;
  try {
    r.emplace(f());
  } catch (const std::exception& e) {
    return sink.crash(e.what());
  } catch (...) {
    return sink.crash("");
  }
  sink.finish(std::move(*r));
}

/// Ends the operation of `sink` with the judged response.
void judge(RequestSink& sink, Family family, const RecordDesc* result, http::Outcome&& o) noexcept {
  finish_with(sink, [&] { return judge_response(family, result, std::move(o)); });
}

/// At most this many bodies are decoded as they arrive at one time: each holds a blocking-pool thread while it
/// waits for bytes (threads that host-name lookups also need); further bodies are decoded once they have arrived.
constexpr int kMaxArriving = 64;
std::atomic<int> g_arriving{0};

/// The arriving text of a body, as the JSON reader takes it.
class BodyText final : public json::TextSource {
 public:
  explicit BodyText(http::BodyStream& s) : s_(s) {}
  std::size_t wait(std::size_t want, bool& complete) noexcept override { return s_.wait(want, complete); }

 private:
  http::BodyStream& s_;
};

/// A large body decoded on a blocking-pool thread while it arrives, holding one of the kMaxArriving places until
/// it goes. The transfer's outcome and the decoding meet here; whichever comes second judges: the decoded record
/// when it was read from the whole body, else the response the usual way (which also gives every error exactly).
/// A decoding that has not started when the transfer ends (no blocking-pool thread was free) never starts: the
/// response is judged the usual way at once, so the call does not wait for a thread.
class ArrivingDecode {
 public:
  ArrivingDecode(Family f, const RecordDesc* result, std::shared_ptr<http::BodyStream> stream)
      : family_(f), result_(result), stream_(std::move(stream)) {}
  ~ArrivingDecode() {
    if (record_ != nullptr) result_->free(record_);
    g_arriving.fetch_sub(1, std::memory_order_relaxed);
  }

  /// Blocking-pool thread.
  void decode() noexcept {
    int waiting = kWaiting;
    if (!state_.compare_exchange_strong(waiting, kDecoding, std::memory_order_acq_rel)) return;
    try {
      record_ = result_->make();
      BodyText text(*stream_);
      read_ = json::read_arriving_record(*result_, stream_->data(), stream_->expected(), text, record_);
    } catch (...) {
      read_ = false;
    }
    arrive();
  }

  /// Worker thread.
  void transfer_done(http::Outcome&& o, std::unique_ptr<RequestSink> sink) noexcept {
    outcome_.emplace(std::move(o));
    sink_ = std::move(sink);
    int waiting = kWaiting;
    if (state_.compare_exchange_strong(waiting, kSkipped, std::memory_order_acq_rel)) {
      return judge(*sink_, family_, result_, std::move(*outcome_));
    }
    arrive();
  }

 private:
  enum State : int { kWaiting, kDecoding, kSkipped };

  void arrive() noexcept {
    if (arrivals_.fetch_add(1, std::memory_order_acq_rel) == 0) return;
    http::Outcome& o = *outcome_;
    const bool whole = read_ && o && o->body.data() == stream_->data() && o->body.size() == stream_->expected();
    if (!whole) return judge(*sink_, family_, result_, std::move(o));
    OpResult rec(result_, std::exchange(record_, nullptr));
    finish_with(*sink_, [&]() -> Result<OpResult> {
      return decoded_result(std::move(rec), o->body.size(), std::move(o->claim));
    });
  }

  Family family_;
  const RecordDesc* result_;
  std::shared_ptr<http::BodyStream> stream_;
  void* record_ = nullptr;
  bool read_ = false;
  std::optional<http::Outcome> outcome_;
  std::unique_ptr<RequestSink> sink_;
  std::atomic<int> state_{kWaiting};
  std::atomic<int> arrivals_{0};
};

class JudgingSink final : public http::Sink {
 public:
  JudgingSink(Family f, const RecordDesc* result, std::unique_ptr<RequestSink> sink)
      : family_(f), result_(result), sink_(std::move(sink)) {}
  /// Worker thread: the body is judged and decoded here.
  void done(http::Outcome&& o) noexcept override {
    if (arriving_) return arriving_->transfer_done(std::move(o), std::move(sink_));
    judge(*sink_, family_, result_, std::move(o));
  }
  void body_arriving(std::shared_ptr<http::BodyStream> stream) noexcept override {
    // Otherwise decoded the usual way once it has arrived.
    if (g_arriving.fetch_add(1, std::memory_order_relaxed) >= kMaxArriving) {
      g_arriving.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    std::shared_ptr<ArrivingDecode> a;
    try {
      a = std::make_shared<ArrivingDecode>(family_, result_, std::move(stream));  // gives the place back when gone
    } catch (...) {
      g_arriving.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
    try {
      rt::post_blocking([a] { a->decode(); });
      arriving_ = std::move(a);
    } catch (...) {
    }
  }

 private:
  Family family_;
  const RecordDesc* result_;
  std::unique_ptr<RequestSink> sink_;
  std::shared_ptr<ArrivingDecode> arriving_;
};

/// The record an envelope carries, moved out of it.
OpResult unwrap(OpResult&& envelope) {
  const MemberDesc& m = envelope.desc->members.front();
  OpResult inner(m.type->record, m.type->record->make());
  m.type->move_assign(inner.record, m.get(envelope.record));
  inner.body_bytes = envelope.body_bytes;
  return inner;
}

/// Ends an operation that sends nothing: `sink` finishes with `err` on a worker thread. Returns an empty handle.
OpHandle fail_unsent(std::unique_ptr<RequestSink> sink, SdkError err) {
  auto shared = std::make_shared<SdkError>(std::move(err));
  RequestSink* s = sink.release();
  rt::post_worker([s, shared]() mutable {
    std::unique_ptr<RequestSink> owned(s);
    owned->finish(unexpected(std::move(*shared)));
  });
  return {};
}

/// The result of a body decoded into `rec`: an envelope's record taken out; it keeps the body's holding in the
/// receive budget until it is handed over.
OpResult decoded_result(OpResult rec, std::size_t body_bytes, std::shared_ptr<http::BodyClaim> claim) {
  rec.body_bytes = body_bytes;
  if (rec.desc->class_kind == ClassKind::Envelope) rec = unwrap(std::move(rec));
  if (claim) claim->decoded();
  rec.claim = std::move(claim);
  return rec;
}

}  // namespace

void free_result(const RecordDesc* desc, void* rec) noexcept { desc->free(rec); }

namespace {

/// The origin of `u` as the HTTP client's own check gives it, for hosts whose text that check surely takes as
/// it is (letters, digits, '.', '-', '_', IP addresses); nothing otherwise, and the client checks the URL itself.
std::optional<http::Origin> plain_origin(const url::Url& u) {
  const std::string_view scheme = u.scheme();
  const std::optional<std::string_view> host = u.host();
  if ((scheme != "http" && scheme != "https") || !host || host->empty()) return std::nullopt;
  if (u.host_kind() == url::HostKind::Domain) {
    for (char c : *host) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
      if (!plain) return std::nullopt;
    }
  } else if (u.host_kind() != url::HostKind::Ipv4 && u.host_kind() != url::HostKind::Ipv6) {
    return std::nullopt;
  }
  const std::uint32_t port = u.port().value_or(scheme == "https" ? 443 : 80);
  return http::Origin{std::string(scheme), std::string(*host), port};
}

}  // namespace

Result<std::string> request_url(const url::Url& base, const RequestSpec& spec,
                                std::optional<http::Origin>& origin) {
  auto joined = url::parse(spec.path, &base);
  if (!joined) return unexpected(SdkError::invalid_url(joined.error()));
  url::Url u = std::move(*joined);
  if (spec.takes_query) {
    std::string q(u.query().value_or(""));
    if (!spec.query.empty()) {
      if (!q.empty()) q += '&';
      q += spec.query;
    }
    if (spec.family == Family::Admin && q.empty()) {
      u.set_query_raw(std::nullopt);
    } else {
      u.set_query_raw(std::move(q));
    }
  }
  origin = plain_origin(u);
  return u.href();
}

Result<OpResult> judge_response(Family family, const RecordDesc* result, http::Outcome&& outcome) {
  if (!outcome) return unexpected(SdkError::http(std::move(outcome).error()));
  http::Response& resp = *outcome;
  const bool ok = static_cast<unsigned>(resp.status) - 200U <= 99U;
  if (result == nullptr && family != Family::Admin && ok) return OpResult{};
  std::string text = std::move(resp.body);
  utf8_replace_invalid(text);
  if (!ok) return unexpected(SdkError::api(resp.status, std::move(text)));
  if (result == nullptr) return OpResult{};
  OpResult rec(result, result->make());
  auto read = json::read_record(*result, text, rec.record);
  if (!read) return unexpected(SdkError::decode(std::move(read.error().message), std::move(text)));
  return decoded_result(std::move(rec), text.size(), std::move(resp.claim));
}

void cancel_request(const OpHandle& h) noexcept { http::cancel(h.transfer_); }

OpHandle send_request(const SdkConfig& cfg, RequestSpec&& spec, const RecordDesc* result,
                      std::unique_ptr<RequestSink> sink) {
  if (spec.refusal) return fail_unsent(std::move(sink), SdkError::config(std::move(*spec.refusal)));
  http::Request req;
  auto url = request_url(cfg->base(spec.family), spec, req.origin);
  if (!url) return fail_unsent(std::move(sink), std::move(url).error());
  req.method = to_http(spec.method);
  req.url = std::move(*url);
  req.body = std::move(spec.body);
  req.read_body_on_success = result != nullptr || spec.family == Family::Admin;
  req.offer_arriving_body = result != nullptr;
  return OpHandle(http::start(cfg->client, std::move(req),
                              std::make_unique<JudgingSink>(spec.family, result, std::move(sink))));
}

}  // namespace trv
