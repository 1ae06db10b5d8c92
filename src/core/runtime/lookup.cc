// src/core/runtime/lookup.cc — host-name look-ups on threads of their own, bounded in all and per owner, never
// joined.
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
  // Under Resolver::mu_: the owner whose share it runs (or waits) in, and where it waits in that owner's queue.
  const void* owner = nullptr;
  bool started = false;  // given to a thread
  bool queued = false;   // in its owner's queue, at `place`
  std::list<std::shared_ptr<LookupJob>>::iterator place;
  // Written by its thread before the answer is posted, read on the reactor thread after.
  LookupStatus status = LookupStatus::Failed;
  Addresses found;
};

/// The look-up threads, each owner's share of them and queue, plus the reactor's table of names in flight.
class Resolver {
 public:
  /// Reactor thread.
  bool start(LookupWait& w, const std::string& host, const void* owner) noexcept {
    const auto it = in_flight_.find(host);
    if (it != in_flight_.end()) {
      try {
        it->second->waiters.push_back(&w);
      } catch (...) {
        return false;
      }
      w.job_ = it->second;
      run_for(*it->second, owner);
      return true;
    }
    std::shared_ptr<LookupJob> job;
    try {
      job = std::make_shared<LookupJob>();
      job->host = host;
      job->generation = process_generation();
      job->owner = owner;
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
      unqueue(*job);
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
  /// What one owner has running and waiting.
  struct Share {
    std::size_t running = 0;
    std::list<std::shared_ptr<LookupJob>> queue;
  };
  /// A look-up thread's place in the idle list, on its own stack.
  struct Worker {
    std::condition_variable cv;
    std::shared_ptr<LookupJob> job;  // handed over while it waits
    Worker* prev = nullptr;
    Worker* next = nullptr;
  };

  /// Under mu_. Whether a look-up of `s` may begin now.
  bool may_run(const Share& s) const noexcept {
    return s.running < kMaxLookupsPerOwner && (idle_ != nullptr || threads_ < kMaxLookupThreads);
  }

  /// Under mu_. Forgets the share of `owner` once it has nothing running or waiting.
  void tidy(const void* owner) noexcept {
    const auto it = shares_.find(owner);
    if (it != shares_.end() && it->second.running == 0 && it->second.queue.empty()) shares_.erase(it);
  }

  /// Under mu_. Takes `job` out of its owner's queue, if it waits there.
  void unqueue(LookupJob& job) noexcept {
    if (!job.queued) return;
    const auto it = shares_.find(job.owner);  // there while it queues anything
    if (it != shares_.end()) it->second.queue.erase(job.place);
    job.queued = false;
    --queued_;
    tidy(job.owner);
  }

  /// Reactor thread. Queues `job` in its owner's share, or starts it at once when the share and the bound allow:
  /// on an idle thread or a new one. False when it can neither run nor wait (out of memory, or no thread runs
  /// and none can be started).
  bool submit(const std::shared_ptr<LookupJob>& job) noexcept {
    std::lock_guard lk(mu_);
    Share* s = nullptr;
    try {
      s = &shares_[job->owner];
    } catch (...) {
      return false;
    }
    if (may_run(*s) && dispatch(job, *s)) return true;
    try {
      s->queue.push_back(job);
    } catch (...) {
      tidy(job->owner);
      return false;
    }
    job->place = std::prev(s->queue.end());
    job->queued = true;
    ++queued_;
    if (threads_ > 0) return true;  // a running thread takes it once it is free
    unqueue(*job);
    return false;
  }

  /// Reactor thread. `owner` waits for `job` too: when `job` is queued (its owner's share is full, or every
  /// thread is busy) and the share of `owner` may run a look-up now, it runs at once in that share.
  void run_for(LookupJob& job, const void* owner) noexcept {
    std::lock_guard lk(mu_);
    if (job.started || !job.queued || job.owner == owner) return;
    Share* mine = nullptr;
    try {
      mine = &shares_[owner];
    } catch (...) {
      return;
    }
    const void* was = job.owner;
    const std::shared_ptr<LookupJob> moved = *job.place;
    job.owner = owner;  // before its thread reads it
    if (!may_run(*mine) || !dispatch(moved, *mine)) {
      job.owner = was;
      return tidy(owner);
    }
    const auto theirs = shares_.find(was);
    if (theirs != shares_.end()) theirs->second.queue.erase(job.place);
    job.queued = false;
    --queued_;
    tidy(was);
  }

  /// Under mu_, when may_run(s). Gives `job` of share `s` to an idle thread or a new one; false when no thread
  /// can be started (nothing changed).
  bool dispatch(const std::shared_ptr<LookupJob>& job, Share& s) noexcept {
    job->started = true;
    ++s.running;
    if (Worker* w = idle_) {
      idle_ = w->next;
      if (idle_ != nullptr) idle_->prev = nullptr;
      w->next = nullptr;
      w->job = job;
      w->cv.notify_one();
      return true;
    }
    ++threads_;
    try {
      std::thread([this, job] { run(job); }).detach();
      return true;
    } catch (...) {
    }
    --threads_;
    --s.running;
    job->started = false;
    return false;
  }

  /// Under mu_. The next queued look-up that may run, of the owner with the fewest running; marked as running.
  std::shared_ptr<LookupJob> pick() noexcept {
    if (queued_ == 0) return nullptr;
    Share* best = nullptr;
    for (auto& [owner, s] : shares_) {
      if (!s.queue.empty() && s.running < kMaxLookupsPerOwner && (best == nullptr || s.running < best->running)) {
        best = &s;
      }
    }
    if (best == nullptr) return nullptr;
    std::shared_ptr<LookupJob> job = std::move(best->queue.front());
    best->queue.pop_front();
    job->queued = false;
    job->started = true;
    --queued_;
    ++best->running;
    return job;
  }

  /// A look-up thread, from its first look-up on: then takes queued ones, or waits idle for one to be handed
  /// over, and ends after kLookupIdleSeconds without one.
  void run(std::shared_ptr<LookupJob> job) noexcept {
    prepare_thread();
    Worker self;
    std::unique_lock lk(mu_, std::defer_lock);
    for (;;) {
      const void* owner = job->owner;  // fixed once started
      look_up(*job);
      answer(std::move(job));
      lk.lock();
      const auto it = shares_.find(owner);  // there while it runs anything
      if (it != shares_.end()) --it->second.running;
      tidy(owner);
      job = pick();
      if (job == nullptr) {
        self.next = idle_;
        if (idle_ != nullptr) idle_->prev = &self;
        idle_ = &self;
        const auto handed = [&self] { return self.job != nullptr; };
        if (!self.cv.wait_for(lk, std::chrono::seconds(kLookupIdleSeconds), handed)) {
          if (self.prev != nullptr) self.prev->next = self.next;
          if (self.next != nullptr) self.next->prev = self.prev;
          if (idle_ == &self) idle_ = self.next;
          --threads_;
          return;
        }
        job = std::move(self.job);
        self.job.reset();
      }
      lk.unlock();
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
  std::unordered_map<const void*, Share> shares_;  // under mu_: owners with a look-up running or queued
  Worker* idle_ = nullptr;   // under mu_: threads waiting for a look-up, the latest first
  std::size_t threads_ = 0;  // under mu_: running, or being started
  std::size_t queued_ = 0;   // under mu_: look-ups in the owners' queues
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

bool LookupWait::start(const std::string& host, const void* owner) noexcept {
  cancel();
  return g_resolver->start(*this, host, owner);
}

void LookupWait::cancel() noexcept {
  if (job_ != nullptr) g_resolver->cancel(*this);
}

}  // namespace trv::rt
