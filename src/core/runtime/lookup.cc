// src/core/runtime/lookup.cc — host-name look-ups on threads of their own, bounded, never joined.
#include "lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "reactor.h"
#include "runtime.h"

namespace trv::rt {

/// One name being looked up, shared by every wait for it.
struct LookupJob {
  std::string host;
  std::uint32_t generation = 0;  // the process it was made in
  std::vector<LookupWait*> waiters;  // reactor thread
  bool started = false;  // under Resolver::mu_: a thread took it
  bool dropped = false;  // under Resolver::mu_: nobody waited any more before a thread took it
  // Written by its thread before the answer is posted, read on the reactor thread after.
  LookupStatus status = LookupStatus::Failed;
  Addresses found;
};

/// The look-up threads and their queue, plus the reactor's table of names in flight.
class Resolver {
 public:
  /// Reactor thread.
  bool start(LookupWait& w, const std::string& host) noexcept {
    const auto it = in_flight_.find(host);
    if (it != in_flight_.end()) {
      try {
        it->second->waiters.push_back(&w);
      } catch (...) {
        return false;
      }
      w.job_ = it->second;
      return true;
    }
    std::shared_ptr<LookupJob> job;
    try {
      job = std::make_shared<LookupJob>();
      job->host = host;
      job->generation = process_generation();
      job->waiters.push_back(&w);
      in_flight_.emplace(host, job);
    } catch (...) {
      return false;
    }
    if (!submit(job)) {
      in_flight_.erase(host);
      return false;
    }
    w.job_ = std::move(job);
    return true;
  }

  /// Reactor thread.
  void cancel(LookupWait& w) noexcept {
    std::shared_ptr<LookupJob> job = std::move(w.job_);
    w.job_.reset();
    if (job == nullptr || job->generation != process_generation()) return;  // a forked child: the parent's
    std::erase(job->waiters, &w);
    if (!job->waiters.empty()) return;
    {
      std::lock_guard lk(mu_);
      if (job->started) return;  // left in flight: a new wait for the name joins it
      job->dropped = true;
    }
    const auto it = in_flight_.find(job->host);
    if (it != in_flight_.end() && it->second == job) in_flight_.erase(it);
  }

  /// Reactor thread: the answer of `job` came.
  void deliver(const std::shared_ptr<LookupJob>& job) noexcept {
    const auto it = in_flight_.find(job->host);
    if (it != in_flight_.end() && it->second == job) in_flight_.erase(it);
    // A waiter told may drop others: each leaves the list before it is told, and a dropped one has left it.
    while (!job->waiters.empty()) {
      LookupWait* w = job->waiters.front();
      job->waiters.erase(job->waiters.begin());
      w->job_.reset();
      w->looked_up(job->status, job->found);
    }
  }

 private:
  /// Reactor thread. Queues `job` for a look-up thread: an idle one, a new one, or (when none can be started) a
  /// running one once it is free. False when no thread runs and none can be started.
  bool submit(const std::shared_ptr<LookupJob>& job) noexcept {
    std::unique_lock lk(mu_);
    try {
      queue_.push_back(job);
    } catch (...) {
      return false;
    }
    if (idle_ > 0) {
      --idle_;
      ++wakeups_;
      lk.unlock();
      cv_.notify_one();
      return true;
    }
    if (threads_ >= kMaxLookupThreads) return true;
    ++threads_;
    lk.unlock();
    try {
      std::thread([this] { run(); }).detach();
      return true;
    } catch (...) {
    }
    lk.lock();
    --threads_;
    if (threads_ > 0) return true;
    std::erase(queue_, job);
    return false;
  }

  void run() noexcept {
    prepare_thread();
    std::unique_lock lk(mu_);
    for (;;) {
      while (!queue_.empty()) {
        std::shared_ptr<LookupJob> job = std::move(queue_.front());
        queue_.pop_front();
        if (job->dropped) continue;
        job->started = true;
        lk.unlock();
        look_up(*job);
        answer(std::move(job));
        lk.lock();
      }
      ++idle_;
      if (cv_.wait_for(lk, std::chrono::seconds(kLookupIdleSeconds), [this] { return wakeups_ > 0; })) {
        --wakeups_;  // submit() already took this thread off the idle count
        continue;
      }
      --idle_;
      --threads_;
      return;
    }
  }

  /// A look-up thread. Fills the answer of `job`.
  static void look_up(LookupJob& job) noexcept {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(job.host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
      job.status = rc == EAI_MEMORY ? LookupStatus::NoMemory : LookupStatus::Failed;
      return;
    }
    job.status = LookupStatus::Found;
    try {
      for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) {
          continue;
        }
        Address& out = job.found.emplace_back();
        std::memcpy(&out.addr, a->ai_addr, a->ai_addrlen);
        out.len = a->ai_addrlen;
      }
      if (job.found.empty()) job.status = LookupStatus::Failed;
    } catch (...) {
      job.found.clear();
      job.status = LookupStatus::NoMemory;
    }
    freeaddrinfo(list);
  }

  /// A look-up thread. Hands the answer of `job` to the reactor thread; a post that cannot be queued yet (out of
  /// memory) is tried again, so the name does not stay in flight for good.
  static void answer(std::shared_ptr<LookupJob> job) noexcept;

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<LookupJob>> queue_;  // a list: made as the library loads, allocating nothing
  std::size_t threads_ = 0;  // running, or being started
  std::size_t idle_ = 0;     // waiting and not yet reserved by a submit
  std::size_t wakeups_ = 0;  // reservations not yet taken by a waiting thread
  std::unordered_map<std::string, std::shared_ptr<LookupJob>> in_flight_;  // reactor thread
};

namespace {

// Made once and never destroyed (its threads may outlive everything); made again, the old one leaked, in a forked
// child, which has none of its threads.
alignas(Resolver) unsigned char g_resolver_storage[sizeof(Resolver)];
Resolver* g_resolver = ::new (g_resolver_storage) Resolver();

void after_fork_in_child() noexcept { g_resolver = ::new (g_resolver_storage) Resolver(); }

[[maybe_unused]] const int g_fork_hook = pthread_atfork(nullptr, nullptr, &after_fork_in_child);

}  // namespace

void Resolver::answer(std::shared_ptr<LookupJob> job) noexcept {
  constexpr auto kRetry = std::chrono::milliseconds(10);
  while (job->generation == process_generation()) {
    std::shared_ptr<LookupJob> copy = job;  // the task holds a reference of its own; it fits in the task
    if (post_reactor([job = std::move(copy)] { g_resolver->deliver(job); })) return;
    std::this_thread::sleep_for(kRetry);
  }
}

bool numeric_address(const std::string& host, Address& out) noexcept {
  out = Address{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    out.len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    out.len = sizeof(sockaddr_in6);
    return true;
  }
  out = Address{};
  return false;
}

void set_port(Address& a, std::uint16_t port) noexcept {
  if (a.addr.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(a.addr).sin_port = htons(port);
  if (a.addr.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(a.addr).sin6_port = htons(port);
}

std::string address_text(const Address& a) {
  char buf[INET6_ADDRSTRLEN + 2] = {};
  if (a.addr.ss_family == AF_INET) {
    if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a.addr).sin_addr, buf, sizeof buf) == nullptr) {
      return {};
    }
    return buf;
  }
  if (a.addr.ss_family == AF_INET6 &&
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a.addr).sin6_addr, buf + 1, sizeof buf - 2) !=
          nullptr) {
    buf[0] = '[';
    return std::string(buf) + ']';
  }
  return {};
}

bool LookupWait::start(const std::string& host) noexcept {
  cancel();
  return g_resolver->start(*this, host);
}

void LookupWait::cancel() noexcept {
  if (job_ != nullptr) g_resolver->cancel(*this);
}

}  // namespace trv::rt
