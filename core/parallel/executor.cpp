#include "core/parallel/executor.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "core/parallel/thread_name.h"

namespace lumeto {
namespace {

std::atomic<void (*)()> g_worker_part_hook{nullptr};

}  // namespace

// One for_each call, on its caller's stack. Helpers find it through queue items; the caller erases
// the items no thread has taken and waits until `active` helpers are done before it returns.
struct Executor::Parts {
  const void* part;
  void (*call)(const void*, size_t);
  size_t count;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the part that set `failed`
  size_t active = 0;         // helpers inside run_claimed; guarded by the executor's mutex
  std::condition_variable helpers_done;

  // `helper`: on one of the executor's threads rather than the caller's.
  void run_claimed(bool helper) {
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        if (helper) {
          if (void (*hook)() = g_worker_part_hook.load(std::memory_order_relaxed)) hook();
        }
        call(part, i);
      } catch (...) {
        if (!failed.exchange(true)) error = std::current_exception();
      }
    }
  }
};

unsigned available_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 0u;
}

Executor::Executor(unsigned max_threads, std::string thread_name)
    : max_threads_(max_threads != 0 ? max_threads : std::max(available_cpu_count(), 1u)),
      name_(std::move(thread_name)) {}

Executor::~Executor() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Queued work may post more and start a thread while the others are joined.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (std::thread& t : threads) t.join();
  }
}

unsigned Executor::started_threads() const {
  std::lock_guard lock(mu_);
  return unsigned(threads_.size());
}

void Executor::start_threads_locked() {
  // Idle threads that were woken, and threads started that have not yet looked at the queue, may
  // not have taken their item yet: they count against the queue, or one item would start them all.
  while (queue_.size() > idle_ + starting_ && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { worker(); });
    } catch (const std::system_error&) {
      return;  // the threads there are, or the caller, do the work
    }
    ++starting_;
  }
}

void Executor::post(std::function<void()> work) {
  std::unique_lock lock(mu_);
  queue_.push_back(Item{std::move(work), nullptr});
  start_threads_locked();
  if (threads_.empty()) {
    // No thread at all to take it: run it here rather than leave it queued forever.
    std::function<void()> w = std::move(queue_.back().work);
    queue_.pop_back();
    lock.unlock();
    w();
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

Status<> Executor::run_parts(size_t count, const void* part, void (*call)(const void*, size_t)) {
  Parts p{part, call, count};
  const size_t helpers = count > 1 ? std::min<size_t>(count - 1, max_threads_) : 0;
  if (helpers > 0) {
    {
      std::lock_guard lock(mu_);
      for (size_t h = 0; h < helpers; ++h) queue_.push_back(Item{{}, &p});
      start_threads_locked();
    }
    if (helpers == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }
  p.run_claimed(false);
  if (helpers > 0) {
    std::unique_lock lock(mu_);
    std::erase_if(queue_, [&p](const Item& it) { return it.parts == &p; });
    p.helpers_done.wait(lock, [&p] { return p.active == 0; });
  }
  if (p.failed.load(std::memory_order_relaxed)) return core_error_from_exception(p.error);
  return Ok{};
}

void Executor::worker() {
  set_thread_name(name_);
  std::unique_lock lock(mu_);
  --starting_;
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      continue;
    }
    Item it = std::move(queue_.front());
    queue_.pop_front();
    if (Parts* p = it.parts) {
      ++p->active;
      lock.unlock();
      p->run_claimed(true);
      lock.lock();
      // Under the lock: once it is released the caller may return and the Parts be gone.
      if (--p->active == 0) p->helpers_done.notify_one();
      continue;
    }
    lock.unlock();
    it.work();
    it.work = nullptr;  // whatever the work captured goes before the thread waits again
    lock.lock();
  }
}

Executor& compute_executor() {
  static Executor* const e = new Executor(0, "lumeto-compute");
  return *e;
}

void set_worker_part_hook_for_testing(void (*hook)()) { g_worker_part_hook.store(hook); }

}  // namespace lumeto
