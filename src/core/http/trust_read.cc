// src/core/http/trust_read.cc — trusted certificates read from files as OpenSSL's own loading reads them: a file as
// a CA file is loaded (every object parsed, or nothing of the file taken), a directory as a look-up by subject hash
// reads it (<hash>.0, <hash>.1, ... until one is missing or fails). OpenSSL's PEM reader reads every line, from a
// source that waits on a pipe a moment at a time, stops when told to, and ends an object past its bound.
#include "trust_read.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace trv::http {
namespace {

enum class FileRead : std::uint8_t {
  Added,     // read whole
  NotRead,   // cannot be opened or read, holds a bad object, or nothing that counts
  Refused,   // an object past its bound: bad for sure, not worth a second read
  NoMemory,
  Stopped,
};

/// How a source's reading ended early, if it did.
enum class SourceEnd : std::uint8_t { None, Failed, TooLarge, NoMemory, Stopped };

BIO_METHOD* source_method() noexcept;

/// A file as a BIO that OpenSSL's PEM reader reads line by line (as it reads a file: a piece of at most the size it
/// asks for, up to a line end, cut at a NUL byte). A read that must end early fails, and says why in end().
class PemSource {
 public:
  PemSource(const char* path, const ReadStop& stop) noexcept
      : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)), open_errno_(fd_ < 0 ? errno : 0), stop_(stop) {
    if (fd_ < 0) return;
    chunk_.reset(new (std::nothrow) char[kChunk]);
    BIO_METHOD* method = source_method();
    if (chunk_ == nullptr || method == nullptr || (bio_ = BIO_new(method)) == nullptr) return;
    BIO_set_data(bio_, this);
    BIO_set_init(bio_, 1);
  }
  PemSource(const PemSource&) = delete;
  PemSource& operator=(const PemSource&) = delete;
  ~PemSource() {
    BIO_free(bio_);
    if (fd_ >= 0) ::close(fd_);
  }

  /// The errno of a failed open; 0 when open.
  int open_errno() const noexcept { return open_errno_; }
  /// Null when it could not be made (out of memory).
  BIO* bio() const noexcept { return bio_; }
  SourceEnd end() const noexcept { return end_; }

  static int gets(BIO* b, char* out, int size) noexcept {
    auto* self = static_cast<PemSource*>(BIO_get_data(b));
    return self == nullptr || size <= 0 ? -1 : self->next_piece(out, static_cast<std::size_t>(size));
  }

 private:
  static constexpr std::size_t kChunk = 64 << 10;

  int next_piece(char* out, std::size_t size) noexcept {
    out[0] = '\0';
    if (end_ == SourceEnd::None && stop_()) end_ = SourceEnd::Stopped;
    if (end_ != SourceEnd::None) return -1;
    std::size_t n = 0;
    while (n + 1 < size) {
      if (pos_ == have_ && !fill()) break;
      const char* from = chunk_.get() + pos_;
      const std::size_t room = std::min(have_ - pos_, size - 1 - n);
      const void* nl = std::memchr(from, '\n', room);
      const std::size_t take = nl != nullptr ? static_cast<const char*>(nl) - from + 1 : room;
      std::memcpy(out + n, from, take);
      n += take;
      pos_ += take;
      if (nl != nullptr) break;
    }
    out[n] = '\0';
    if (end_ != SourceEnd::None) return -1;
    const std::size_t len = std::strlen(out);  // as a read of a file gives it
    if (!note_piece(std::string_view(out, len))) {
      end_ = SourceEnd::TooLarge;
      return -1;
    }
    return static_cast<int>(len);
  }

  /// Reads the next chunk; false at the end of the file or when reading ends early (end_ set).
  bool fill() noexcept {
    if (eof_) return false;
    for (;;) {
      if (stop_()) {
        end_ = SourceEnd::Stopped;
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) {
        end_ = SourceEnd::Failed;
        return false;
      }
      if (ready <= 0) continue;
      const ssize_t got = ::read(fd_, chunk_.get(), kChunk);
      if (got > 0) {
        pos_ = 0;
        have_ = static_cast<std::size_t>(got);
        return true;
      }
      if (got == 0) {
        eof_ = true;
        return false;
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      end_ = errno == ENOMEM ? SourceEnd::NoMemory : SourceEnd::Failed;
      return false;
    }
  }

  /// Follows the objects as the PEM reader sees them: one starts at a piece "-----BEGIN ...-----" (after a
  /// byte-order mark, before trailing blanks) and ends at the next piece starting "-----END ". False when the
  /// object under way passes its bound.
  bool note_piece(std::string_view piece) noexcept {
    if (in_object_) {
      object_bytes_ += piece.size();
      if (piece.starts_with("-----END ")) in_object_ = false;
      return !in_object_ || object_bytes_ <= kMaxPemObjectBytes;
    }
    if (piece.size() > 3 && piece.starts_with("\xEF\xBB\xBF")) piece.remove_prefix(3);
    while (!piece.empty() && static_cast<signed char>(piece.back()) <= ' ') piece.remove_suffix(1);
    if (piece.starts_with("-----BEGIN ") && piece.ends_with("-----")) {
      in_object_ = true;
      object_bytes_ = 0;
    }
    return true;
  }

  int fd_;
  int open_errno_;
  const ReadStop& stop_;
  std::unique_ptr<char[]> chunk_;
  BIO* bio_ = nullptr;
  std::size_t have_ = 0;
  std::size_t pos_ = 0;
  bool eof_ = false;
  SourceEnd end_ = SourceEnd::None;
  bool in_object_ = false;
  std::size_t object_bytes_ = 0;
};

/// Made once, on first use; never freed.
BIO_METHOD* source_method() noexcept {
  static std::atomic<BIO_METHOD*> made{nullptr};
  if (BIO_METHOD* m = made.load(std::memory_order_acquire)) return m;
  const int index = BIO_get_new_index();
  if (index == -1) return nullptr;
  BIO_METHOD* m = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "trusted certificates");
  if (m == nullptr || BIO_meth_set_gets(m, &PemSource::gets) != 1) {
    BIO_meth_free(m);
    return nullptr;
  }
  BIO_METHOD* expected = nullptr;
  if (made.compare_exchange_strong(expected, m, std::memory_order_acq_rel)) return m;
  BIO_meth_free(m);
  return expected;
}

/// What a source that ended early means for its file; Added when it read to its end.
FileRead outcome(const PemSource& source) noexcept {
  switch (source.end()) {
    case SourceEnd::None: return FileRead::Added;
    case SourceEnd::Failed: return FileRead::NotRead;
    case SourceEnd::TooLarge: return FileRead::Refused;
    case SourceEnd::NoMemory: return FileRead::NoMemory;
    case SourceEnd::Stopped: return FileRead::Stopped;
  }
  return FileRead::NotRead;
}

FileRead open_failure(const PemSource& source) noexcept {
  if (source.open_errno() != 0) return source.open_errno() == ENOMEM ? FileRead::NoMemory : FileRead::NotRead;
  return source.bio() == nullptr ? FileRead::NoMemory : FileRead::Added;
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

/// As a CA file is loaded: every object of `path` parsed (certificates, CRLs, keys and the rest), then its
/// certificates and CRLs added to `store`. NotRead (nothing added) when the file cannot be read, an object in it
/// is bad, or it holds no certificate or CRL.
FileRead add_file(X509_STORE* store, const char* path, const ReadStop& stop) noexcept {
  PemSource source(path, stop);
  if (const FileRead opened = open_failure(source); opened != FileRead::Added) return opened;
  // The empty pass phrase, as OpenSSL's own loading gives: an encrypted key never asks for one.
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio_ex(source.bio(), nullptr, nullptr, const_cast<char*>(""),
                                                         nullptr, nullptr);
  FileRead got = outcome(source);  // an end of reading that the PEM reader took for the end of the file
  if (got == FileRead::Added && infos == nullptr) got = FileRead::NotRead;
  int added = 0;
  for (int i = 0; got == FileRead::Added && i < sk_X509_INFO_num(infos); ++i) {
    if (stop()) got = FileRead::Stopped;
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

/// As a look-up in a directory reads a file of it: its certificates one at a time (other objects skipped), each
/// added as it is read, up to the end or the first bad object. Of them only those whose subject hash is `hash`
/// are kept (counted in `kept`): a look-up by any other subject never reads this file. NotRead when it ended at a
/// bad object or held no certificate (what was read before stays).
FileRead add_hashed_file(X509_STORE* store, const char* path, unsigned long hash, int& kept,
                         const ReadStop& stop) noexcept {
  int read = 0;
  PemSource source(path, stop);
  if (const FileRead opened = open_failure(source); opened != FileRead::Added) return opened;
  for (;;) {
    ERR_set_mark();
    X509* x = PEM_read_bio_X509_AUX(source.bio(), nullptr, nullptr, const_cast<char*>(""));
    if (const FileRead got = outcome(source); got != FileRead::Added) {
      ERR_clear_last_mark();
      X509_free(x);
      return got;
    }
    if (x == nullptr) {
      const bool clean_end = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE && read > 0;
      if (!clean_end) {
        ERR_clear_last_mark();
        return FileRead::NotRead;
      }
      ERR_pop_to_mark();
      return FileRead::Added;
    }
    ERR_clear_last_mark();
    ++read;
    const bool ours = X509_subject_name_hash(x) == hash;
    const bool added = !ours || X509_STORE_add_cert(store, x) == 1;
    X509_free(x);
    kept += ours && added;
    if (!added) return FileRead::NoMemory;
    if (stop()) return FileRead::Stopped;
  }
}

/// Reads `path` with `read` (a FileRead-returning call); false when an allocation failed or the load stops. OpenSSL
/// does not report every failed allocation (some cut a PEM read short as a junk file would), so a file that reads
/// as bad is read once more: a missing or junk file fails the same way again. `whole` tells whether it was read whole.
template <class Read>
bool read_twice(Read&& read, bool& whole) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (read()) {
      case FileRead::Added: whole = true; return true;
      case FileRead::Refused: whole = false; return true;
      case FileRead::NoMemory:
      case FileRead::Stopped: return false;
      case FileRead::NotRead:
        if (out_of_memory_reported()) return false;
        break;
    }
  }
  whole = false;
  return true;
}

/// The subject hashes of the certificates in `store`.
std::unordered_set<unsigned long> subject_hashes(X509_STORE* store) {
  std::unordered_set<unsigned long> out;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) out.insert(X509_subject_name_hash(x));
  }
  return out;
}

/// The hash of a name a look-up starts its sequence at: 8 lowercase hex digits and ".0".
bool first_of_sequence(std::string_view name, unsigned long& hash) noexcept {
  if (name.size() != 10 || name.substr(8) != ".0") return false;
  hash = 0;
  for (const char c : name.substr(0, 8)) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'a' && c <= 'f')) return false;
    hash = hash * 16 + static_cast<unsigned long>(digit ? c - '0' : c - 'a' + 10);
  }
  return true;
}

/// Adds now, for every subject hash that names a file in `dirs`, what a look-up by a subject of that hash would
/// add, so that no verification reads a file later: in each directory in turn, <hash>.0, <hash>.1, ... until one
/// is missing or does not read whole; a later directory only while no certificate of that hash was found. A hash
/// that a certificate of the store has already is left out (a look-up finds that one first).
bool add_dirs(X509_STORE* store, std::string_view dirs, const ReadStop& stop) noexcept {
  try {
    std::vector<std::string> list;
    std::set<unsigned long> hashes;  // a stable order
    while (!dirs.empty()) {
      const std::size_t colon = dirs.find(':');
      std::string dir(dirs.substr(0, colon));
      dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
      if (dir.empty()) continue;
      if (DIR* d = opendir(dir.c_str())) {
        try {
          unsigned long hash = 0;
          while (const dirent* e = readdir(d)) {
            if (first_of_sequence(e->d_name, hash)) hashes.insert(hash);
          }
        } catch (...) {
          closedir(d);
          throw;
        }
        closedir(d);
      }
      list.push_back(std::move(dir));
    }
    const std::unordered_set<unsigned long> known = subject_hashes(store);
    for (const unsigned long hash : hashes) {
      if (known.contains(hash)) continue;
      for (const std::string& dir : list) {
        bool found = false;
        for (unsigned k = 0;; ++k) {
          char name[32];
          std::snprintf(name, sizeof name, "/%08lx.%u", hash, k);
          const std::string path = dir + name;
          struct stat st;
          if (::stat(path.c_str(), &st) != 0) break;
          bool whole = false;
          int kept = 0;
          const bool ok = read_twice([&] { return add_hashed_file(store, path.c_str(), hash, kept, stop); }, whole);
          if (!ok) return false;
          found = found || kept > 0;
          if (!whole) break;
        }
        if (found) break;
      }
    }
  } catch (...) {
    return false;
  }
  return !stop();
}

}  // namespace

bool read_trust(X509_STORE* store, const char* file, std::string_view dirs, const ReadStop& stop) noexcept {
  bool whole = false;
  return read_twice([&] { return add_file(store, file, stop); }, whole) && add_dirs(store, dirs, stop);
}

}  // namespace trv::http
