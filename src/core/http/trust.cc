// src/core/http/trust.cc — a client's trusted certificates: the load on a blocking-pool thread, one PEM object
// at a time so that it stops promptly at exit, the check that every certificate was read whole, the hand-over to
// the reactor, the exit's wait, curl's TLS contexts given the store.
#include "trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "../runtime/reactor.h"
#include "../runtime/runtime.h"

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

  ~Load() { X509_STORE_free(result); }  // a result nobody took
};

namespace {

// Tries at handing an ended load to the reactor (a post may fail when out of memory), a moment apart; past them
// the reactor takes it at the next question.
constexpr int kPostTries = 20;
constexpr std::chrono::milliseconds kPostRetry{5};

// Loads running on blocking-pool threads of this process (`g_loads_generation`): OpenSSL's own exit handler frees
// what they use, so the process's exit waits until they have stopped; they stop at the next certificate, chunk
// read or file (a pipe is waited for a moment at a time), and no other starts.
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
bool certificates_whole(X509_STORE* store) noexcept {
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (g_exiting.load()) return false;
    X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (x == nullptr) continue;
    X509* parsed = X509_dup(x);
    const bool same = parsed != nullptr && same_reading(x, parsed);
    X509_free(parsed);
    if (!same) return false;
  }
  return true;
}

/// Whether the thread's queue of OpenSSL errors holds a failed allocation; empties the queue.
bool out_of_memory_reported() noexcept {
  bool found = false;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    const int reason = ERR_GET_REASON(e);
    if (ERR_SYSTEM_ERROR(e) ? reason == ENOMEM : reason == ERR_R_MALLOC_FAILURE) found = true;
  }
  return found;
}

enum class FileRead : std::uint8_t { Added, NotRead, NoMemory, Stopped };

/// An open file read in chunks; a pipe is waited for a moment at a time, so that the load can stop while it waits.
class ChunkReader {
 public:
  explicit ChunkReader(const char* path) noexcept
      : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)), open_errno_(fd_ < 0 ? errno : 0) {}
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;
  ~ChunkReader() {
    if (fd_ >= 0) ::close(fd_);
  }

  /// The errno of a failed open; 0 when open.
  int open_errno() const noexcept { return open_errno_; }

  /// Appends the next chunk to `out`: Added (some bytes, or none at the end: `eof` set), NotRead on a read error,
  /// NoMemory, or Stopped when the process exits meanwhile.
  FileRead append_to(std::string& out, bool& eof) noexcept {
    constexpr std::size_t kChunk = 64 << 10;
    for (;;) {
      if (g_exiting.load()) return FileRead::Stopped;
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) return FileRead::NotRead;
      if (ready <= 0) continue;
      const std::size_t had = out.size();
      try {
        out.resize(had + kChunk);
      } catch (...) {
        return FileRead::NoMemory;
      }
      const ssize_t n = ::read(fd_, out.data() + had, kChunk);
      const int err = errno;
      out.resize(n > 0 ? had + static_cast<std::size_t>(n) : had);
      if (n > 0) return FileRead::Added;
      if (n == 0) {
        eof = true;
        return FileRead::Added;
      }
      if (err == EINTR || err == EAGAIN) continue;
      return err == ENOMEM ? FileRead::NoMemory : FileRead::NotRead;
    }
  }

 private:
  int fd_;
  int open_errno_;
};

/// Appends what the PEM object `pem` holds (certificates, CRLs) to `infos`, as OpenSSL reads a file of them; false
/// when it cannot be read.
bool read_pem_object(std::string_view pem, STACK_OF(X509_INFO)* infos) noexcept {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (in == nullptr) return false;
  // The empty pass phrase, as OpenSSL's own file loading gives: an encrypted key never asks for one.
  const bool read = PEM_X509_INFO_read_bio_ex(in, infos, nullptr, const_cast<char*>(""), nullptr, nullptr) != nullptr;
  BIO_free(in);
  return read;
}

/// Whether the PEM object `pem` is a certificate or a CRL by its first line.
bool holds_certificate(std::string_view pem) noexcept {
  std::string_view first = pem.substr(0, pem.find('\n'));
  while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t')) {
    first.remove_suffix(1);
  }
  for (const std::string_view kind : {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CRL"}) {
    if (first.size() == 16 + kind.size() && first.substr(11, kind.size()) == kind && first.ends_with("-----")) {
      return true;
    }
  }
  return false;
}

/// Reads the PEM objects of `path` one at a time into `infos`, looking at the exit between them and between
/// chunks: the text from a line "-----BEGIN " to the next line "-----END " is one object, and what lies outside
/// them is skipped, as OpenSSL's reader skips it. NotRead when the file cannot be opened or read, or an object in
/// it cannot be parsed (nothing of the file is taken then).
FileRead read_pem_file(const char* path, STACK_OF(X509_INFO)* infos) noexcept {
  ChunkReader file(path);
  if (file.open_errno() != 0) return file.open_errno() == ENOMEM ? FileRead::NoMemory : FileRead::NotRead;
  try {
    std::string data;
    std::size_t line = 0;            // start of the line not looked at yet
    std::size_t object = std::string::npos;  // start of the object being read
    bool eof = false;
    for (;;) {
      std::size_t end = data.find('\n', line);
      if (end == std::string::npos && !eof) {
        // Keeps the object begun (or the line begun) and reads on.
        const std::size_t keep = std::min(object, line);
        data.erase(0, keep);
        line -= keep;
        if (object != std::string::npos) object -= keep;
        const FileRead got = file.append_to(data, eof);
        if (got != FileRead::Added) return got;
        continue;
      }
      if (end == std::string::npos) end = data.size();  // the last line, with no line end
      if (line >= end && eof) break;
      const std::string_view text = std::string_view(data).substr(line, end - line);
      if (object == std::string::npos) {
        if (text.starts_with("-----BEGIN ")) object = line;
      } else if (text.starts_with("-----END ")) {
        const std::size_t after = std::min(end + 1, data.size());
        const int had = sk_X509_INFO_num(infos);
        const std::string_view pem = std::string_view(data).substr(object, after - object);
        if (!read_pem_object(pem, infos)) return FileRead::NotRead;
        // A certificate or CRL read as nothing: a failed allocation cut it short.
        if (sk_X509_INFO_num(infos) == had && holds_certificate(pem)) return FileRead::NotRead;
        object = std::string::npos;
        if (g_exiting.load()) return FileRead::Stopped;
      }
      line = end + 1;
      if (line > data.size()) break;
    }
    // An object with no end line is no object: reading it fails as it fails OpenSSL.
    if (object != std::string::npos && !read_pem_object(std::string_view(data).substr(object), infos)) {
      return FileRead::NotRead;
    }
  } catch (...) {
    return FileRead::NoMemory;
  }
  return FileRead::Added;
}

/// Adds the certificates and CRLs of the PEM file `path` to `store`, one object at a time; NotRead (nothing added)
/// when the file cannot be read, an object in it cannot, or it holds neither.
FileRead add_file(X509_STORE* store, const char* path) noexcept {
  STACK_OF(X509_INFO)* infos = sk_X509_INFO_new_null();
  if (infos == nullptr) return FileRead::NoMemory;
  FileRead got = read_pem_file(path, infos);
  int added = 0;
  for (int i = 0; got == FileRead::Added && i < sk_X509_INFO_num(infos); ++i) {
    if (g_exiting.load()) got = FileRead::Stopped;
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (got == FileRead::Added && info->x509 != nullptr) {
      got = X509_STORE_add_cert(store, info->x509) == 1 ? got : FileRead::NoMemory;
      ++added;
    }
    if (got == FileRead::Added && info->crl != nullptr) {
      got = X509_STORE_add_crl(store, info->crl) == 1 ? got : FileRead::NoMemory;
      ++added;
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  return got == FileRead::Added && added == 0 ? FileRead::NotRead : got;
}

/// Loads the certificates of `file` into `store`; false when an allocation failed or the process exits meanwhile.
/// A file that cannot be read or holds no certificate adds nothing and is no failure. OpenSSL does not report every
/// failed allocation (some cut a PEM read short as a junk file would), so a failed load is tried once more: a
/// missing or junk file fails the same way again.
bool load_into(X509_STORE* store, const char* file) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (add_file(store, file)) {
      case FileRead::Added: return true;
      case FileRead::NoMemory:
      case FileRead::Stopped: return false;
      case FileRead::NotRead:
        if (out_of_memory_reported()) return false;
        break;
    }
  }
  return true;
}

/// Whether `name` is one OpenSSL looks a certificate up by in a directory: the subject's hash (8 hex digits), a dot
/// and a sequence number.
bool hashed_name(std::string_view name) noexcept {
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool digit = c >= '0' && c <= '9';
    if (i < 8 ? !(digit || (c >= 'a' && c <= 'f')) : i > 8 && !digit) return false;
  }
  return true;
}

/// The subject hashes of the certificates in `store`, as they name files in a directory of certificates.
std::unordered_set<unsigned long> subject_hashes(X509_STORE* store) {
  std::unordered_set<unsigned long> out;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects) && !g_exiting.load(); ++i) {
    if (X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) out.insert(X509_subject_name_hash(x));
  }
  return out;
}

/// Loads the certificates of each directory of `dirs` (separated by ':') that OpenSSL would look up by subject hash,
/// now, so that no verification reads a file later. A file whose hash a certificate of the store has already is
/// left out: a look-up finds that one first and never reads the file. False when an allocation failed (or the
/// process exits); a directory that cannot be read, or a file in it, adds nothing.
bool load_dirs(X509_STORE* store, std::string_view dirs) noexcept {
  try {
    const std::unordered_set<unsigned long> known = subject_hashes(store);
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      const std::string dir(dirs.substr(0, colon));
      dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
      if (dir.empty()) continue;
      std::vector<std::string> names;
      if (DIR* d = opendir(dir.c_str())) {
        try {
          while (const dirent* e = readdir(d)) {
            if (hashed_name(e->d_name)) names.emplace_back(e->d_name);
          }
        } catch (...) {
          closedir(d);
          throw;
        }
        closedir(d);
      }
      std::sort(names.begin(), names.end());  // a stable order
      for (const std::string& name : names) {
        if (known.contains(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16))) continue;
        if (g_exiting.load() || !load_into(store, (dir + "/" + name).c_str())) return false;
      }
    }
  } catch (...) {
    return false;
  }
  return true;
}

/// Blocking-pool thread. The store read from `file` and `dir` ("" for the system's defaults), every certificate
/// checked whole; null, keeping nothing, when an allocation failed.
X509_STORE* read_store(const std::string& file, const std::string& dir) noexcept {
  ERR_clear_error();
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  const char* f = file.empty() ? X509_get_default_cert_file() : file.c_str();
  const char* d = dir.empty() ? X509_get_default_cert_dir() : dir.c_str();
  const bool whole = load_into(store, f) && load_dirs(store, d) && certificates_whole(store);
  ERR_clear_error();
  if (!whole) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

TrustStore::~TrustStore() {
  if (loading_ != nullptr) std::erase(loading_->owners, this);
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
      if (l->file != file || l->dir != dir || l->done.load(std::memory_order_acquire)) continue;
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
      if (!g_exiting.load()) load->result = read_store(load->file, load->dir);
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
