#include "app/blocking_pool.h"

#include <system_error>

#include "app/thread_name.h"

namespace lumeto {

BlockingPool::BlockingPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
}

void BlockingPool::spawn(std::function<void()> work) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(work));
  // Idle threads that were notified may not have taken their work yet: count them against the queue.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { worker(); });
      return;
    } catch (const std::system_error&) {
      if (threads_.empty()) {
        // No thread at all to take it: run it here rather than leave its answer owed forever.
        std::function<void()> w = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        w();
        return;
      }
    }
  }
  lock.unlock();
  cv_.notify_one();
}

void BlockingPool::worker() {
  set_thread_name("lumeto-blocking");
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      continue;
    }
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // whatever the work captured goes before the thread waits again
    lock.lock();
  }
}

void ActivityCounter::Token::release() {
  if (!c_) return;
  {
    std::lock_guard lock(c_->mu_);
    --c_->count_;
  }
  c_->cv_.notify_all();
  c_ = nullptr;
}

ActivityCounter::Token ActivityCounter::begin() {
  std::lock_guard lock(mu_);
  ++count_;
  return Token(this);
}

size_t ActivityCounter::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

void ActivityCounter::wait_idle() const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace lumeto
