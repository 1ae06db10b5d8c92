// src/core/http/trust.cc — a client's trusted certificates: the load on a blocking-pool thread (read by
// trust_read.cc), shared by the clients that need the same files and stopped once none of them is left, the check
// that every certificate was read whole, the hand-over to the reactor, the exit's wait, curl's TLS contexts given
// the store.
#include "trust.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "../runtime/reactor.h"
#include "../runtime/runtime.h"
#include "trust_read.h"

namespace trv::http {

/// One load: started by the reactor, run on a blocking-pool thread, taken back by the reactor. Clients that ask for
/// the same files while it runs share it, each taking a reference to its result.
struct TrustStore::Load {
  std::vector<TrustStore*> owners;  // reactor thread; a client dropped meanwhile takes itself out
  std::string file;
  std::string dir;
  std::uint32_t generation = 0;
  X509_STORE* result = nullptr;  // written before `done`; null when the load failed
  std::atomic<bool> done{false};
  std::atomic<bool> abandoned{false};  // every client that asked for it is gone: it stops, and none joins it

  ~Load() { X509_STORE_free(result); }  // a result nobody took
};

namespace {

// Tries at handing an ended load to the reactor (a post may fail when out of memory), a moment apart; past them
// the reactor takes it at the next question.
constexpr int kPostTries = 20;
constexpr std::chrono::milliseconds kPostRetry{5};

// Loads running on blocking-pool threads of this process (`g_loads_generation`): OpenSSL's own exit handler frees
// what they use, so the process's exit waits until they have stopped; they stop at the next line or certificate
// (a pipe is waited for a moment at a time), and no other starts.
std::atomic<int> g_loads{0};
std::atomic<std::uint32_t> g_loads_generation{0};
std::atomic<bool> g_exiting{false};

/// Reactor thread. The loads of this process under way, one per pair of locations: made on first use, never freed.
std::vector<std::shared_ptr<TrustStore::Load>>& loads_in_flight() {
  static auto* loads = new std::vector<std::shared_ptr<TrustStore::Load>>();
  return *loads;
}

void wait_for_loads_at_exit() noexcept {
  g_exiting.store(true);
  if (g_loads_generation.load() != rt::process_generation()) return;  // a forked child: the parent's loads
  while (g_loads.load() != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

/// Reactor thread, before a load starts. Registers wait_for_loads_at_exit once (again after a failed attempt): after
/// curl_global_init (the reactor runs), so it runs before OpenSSL's exit handler.
bool exit_waits_for_loads() noexcept {
  static bool registered = false;
  if (!registered) registered = std::atexit(&wait_for_loads_at_exit) == 0;
  return registered;
}

/// Whether `a` and `b` (a parse of the same bytes) agree in what verification reads of them, which OpenSSL works
/// out once, on first use, and keeps: the public key and its sizes, the extensions and the flags drawn from them
/// (self-signed among them), the signature's algorithms.
bool same_reading(X509* a, X509* b) noexcept {
  const EVP_PKEY* ka = X509_get0_pubkey(a);
  const EVP_PKEY* kb = X509_get0_pubkey(b);
  if ((ka == nullptr) != (kb == nullptr)) return false;
  if (ka != nullptr &&
      (EVP_PKEY_eq(ka, kb) != 1 || EVP_PKEY_get_bits(ka) != EVP_PKEY_get_bits(kb) ||
       EVP_PKEY_get_security_bits(ka) != EVP_PKEY_get_security_bits(kb) ||
       EVP_PKEY_get_size(ka) != EVP_PKEY_get_size(kb))) {
    return false;
  }
  int md[2] = {0, 0}, pk[2] = {0, 0}, bits[2] = {0, 0};
  std::uint32_t flags[2] = {0, 0};
  const int info_a = X509_get_signature_info(a, &md[0], &pk[0], &bits[0], &flags[0]);
  const int info_b = X509_get_signature_info(b, &md[1], &pk[1], &bits[1], &flags[1]);
  return X509_check_purpose(a, -1, 0) == X509_check_purpose(b, -1, 0) &&
         X509_get_extension_flags(a) == X509_get_extension_flags(b) &&
         X509_get_key_usage(a) == X509_get_key_usage(b) &&
         X509_get_extended_key_usage(a) == X509_get_extended_key_usage(b) && info_a == info_b &&
         md[0] == md[1] && pk[0] == pk[1] && bits[0] == bits[1] && flags[0] == flags[1];
}

/// Whether each certificate of `store` reads as a parse of its own bytes does. A failed allocation while one was
/// read or first used can leave it without its public key, with key sizes of 0 (the key then counts as too small)
/// or with flags missing (a root not taken for self-signed), and it keeps that.
bool certificates_whole(X509_STORE* store, const ReadStop& stop) noexcept {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (stop()) return false;
    X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (x == nullptr) continue;
    X509* parsed = X509_dup(x);
    const bool same = parsed != nullptr && same_reading(x, parsed);
    X509_free(parsed);
    if (!same) return false;
  }
  return true;
}

/// Blocking-pool thread. The store read from the load's file and directories ("" for the system's defaults), every
/// certificate checked whole; null, keeping nothing, when an allocation failed or the load stopped.
X509_STORE* read_store(const TrustStore::Load& load) noexcept {
  ERR_clear_error();
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  const char* f = load.file.empty() ? X509_get_default_cert_file() : load.file.c_str();
  const char* d = load.dir.empty() ? X509_get_default_cert_dir() : load.dir.c_str();
  const ReadStop stop{g_exiting, load.abandoned};
  const bool whole = read_trust(store, f, d, stop) && certificates_whole(store, stop);
  ERR_clear_error();
  if (!whole) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

TrustStore::~TrustStore() {
  if (loading_ != nullptr) {
    std::erase(loading_->owners, this);
    if (loading_->owners.empty()) loading_->abandoned.store(true);
  }
  X509_STORE_free(store_);
}

X509_STORE* TrustStore::get() const noexcept { return store_; }

void TrustStore::forget_parent_load() noexcept {
  if (loading_ == nullptr || loading_->generation == rt::process_generation()) return;
  // A forked child: the parent's load never ends here, and its waiters are the parent's calls.
  std::erase(loading_->owners, this);
  loading_.reset();
  waiters_.clear();
}

void TrustStore::finish(const std::shared_ptr<Load>& load) noexcept {
  if (!load->done.load(std::memory_order_acquire)) return;
  std::erase(loads_in_flight(), load);
  // One owner at a time: a waiter run by one may drop another, which then takes itself out of the list.
  while (!load->owners.empty()) {
    TrustStore* owner = load->owners.back();
    load->owners.pop_back();
    owner->collect();
  }
}

void TrustStore::collect() noexcept {
  if (loading_ == nullptr || !loading_->done.load(std::memory_order_acquire)) return;
  if (loading_->result != nullptr && X509_STORE_up_ref(loading_->result) == 1) store_ = loading_->result;
  std::erase(loading_->owners, this);
  loading_.reset();
  std::vector<rt::Task> ready = std::move(waiters_);
  waiters_.clear();
  for (rt::Task& w : ready) {
    try {
      w();
    } catch (...) {
    }
  }
}

bool TrustStore::start() noexcept {
  forget_parent_load();
  if (loading_ != nullptr) {
    // Ended without telling (its post failed): taken in a task of its own, never amid the caller's work.
    if (loading_->done.load(std::memory_order_acquire)) rt::post_reactor([load = loading_] { finish(load); });
    return true;
  }
  if (store_ != nullptr) return true;
  try {
    std::vector<std::shared_ptr<Load>>& loads = loads_in_flight();
    std::erase_if(loads, [](const std::shared_ptr<Load>& l) { return l->generation != rt::process_generation(); });
    for (const std::shared_ptr<Load>& l : loads) {
      if (l->file != file || l->dir != dir || l->done.load(std::memory_order_acquire) || l->abandoned.load()) continue;
      l->owners.push_back(this);  // the same files, read once for both
      loading_ = l;
      return true;
    }
    auto load = std::make_shared<Load>();
    load->owners.push_back(this);
    load->file = file;
    load->dir = dir;
    load->generation = rt::process_generation();
    if (!exit_waits_for_loads()) return false;
    loads.reserve(loads.size() + 1);
    rt::post_blocking([load]() mutable {
      g_loads_generation.store(load->generation);
      g_loads.fetch_add(1);
      if (!g_exiting.load()) load->result = read_store(*load);
      load->done.store(true, std::memory_order_release);
      for (int i = 0; i < kPostTries && !g_exiting.load(); ++i) {
        const bool posted = rt::post_reactor([load] { finish(load); });
        if (posted) break;
        std::this_thread::sleep_for(kPostRetry);
      }
      load.reset();  // frees a result nobody will take, before the exit may go on
      g_loads.fetch_sub(1);
    });
    loads.push_back(load);  // room reserved above
    loading_ = std::move(load);
    return true;
  } catch (...) {
    return false;
  }
}

void TrustStore::load_soon() noexcept { start(); }

bool TrustStore::wait(rt::Task waiter) noexcept {
  if (!start()) return false;
  if (store_ != nullptr) {  // loaded already
    try {
      waiter();
    } catch (...) {
    }
    return true;
  }
  try {
    waiters_.push_back(std::move(waiter));
  } catch (...) {
    return false;
  }
  return true;
}

CURLcode give_trust_to_curl(CURL*, void* ssl_ctx, void* clientp) noexcept {
  X509_STORE* store = static_cast<const TrustStore*>(clientp)->get();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;  // not loaded: no hop over TLS starts before it is
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  SSL_CTX_set1_cert_store(ctx, store);
  // As curl sets on a store it loads: certificates of the store other than roots are trust anchors too.
  X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_PARTIAL_CHAIN);
  return CURLE_OK;
}

}  // namespace trv::http
