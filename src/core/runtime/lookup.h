// src/core/runtime/lookup.h — host-name look-ups on threads of their own: at most kMaxLookupThreads run at once,
// at most kMaxLookupsPerOwner of them for one owner (an SDK object's client); further look-ups queue by owner. None
// runs on the reactor or on a pool thread, none is ever joined. Answers come back on the reactor thread; a look-up
// nobody waits for any more is dropped unrun, or its answer dropped once it comes.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trv::rt {

inline constexpr std::size_t kMaxLookupThreads = 512;
/// Look-ups of one owner running at once: the others' share is never below the rest.
inline constexpr std::size_t kMaxLookupsPerOwner = kMaxLookupThreads / 2;
inline constexpr int kLookupIdleSeconds = 10;  // a look-up thread with nothing to do for this long ends

/// One address of a name, its port 0.
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
};
using Addresses = std::vector<Address>;

/// Whether `host` (bare: an IPv6 literal without brackets) is an IPv4 or IPv6 address; `out` is it then, port 0.
bool numeric_address(const std::string& host, Address& out) noexcept;
/// Sets the port of `a`, an IPv4 or IPv6 address.
void set_port(Address& a, std::uint16_t port) noexcept;
/// `a` as text: "192.0.2.1", or "[2001:db8::1]" for IPv6; empty when it cannot be written.
std::string address_text(const Address& a);

enum class LookupStatus : std::uint8_t {
  Found,     // at least one IPv4 or IPv6 address
  Failed,    // no address: the name does not resolve, or the resolver failed
  NoMemory,  // an allocation failed
};

struct LookupJob;

/// A reactor-side wait for the look-up of one name; identical names in flight share one look-up. Its owner keeps
/// it alive while it waits; dropping it stops the wait.
class LookupWait {
 public:
  LookupWait() noexcept = default;
  LookupWait(const LookupWait&) = delete;
  LookupWait& operator=(const LookupWait&) = delete;

  /// Reactor thread. Looks `host` (a name, not an address) up in the share of `owner` (the identity of the SDK
  /// object asking: its client); looked_up() is called later on the reactor thread, never from within this call.
  /// False when it cannot be started (out of memory, no thread): nothing is called.
  bool start(const std::string& host, const void* owner) noexcept;
  /// Reactor thread. Stops waiting, if it waits.
  void cancel() noexcept;
  bool waiting() const noexcept { return job_ != nullptr; }

  /// Reactor thread: the answer. `found` holds the addresses when `s` is Found, and is valid only during the call.
  virtual void looked_up(LookupStatus s, const Addresses& found) noexcept = 0;

 protected:
  ~LookupWait() { cancel(); }

 private:
  friend class Resolver;
  std::shared_ptr<LookupJob> job_;
};

}  // namespace trv::rt
