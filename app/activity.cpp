#include "app/activity.h"

namespace lumeto {

void ActivityCounter::Token::release() {
  if (!c_) return;
  // Notified under the lock: a waiter that sees zero may destroy the counter right after, so the
  // condition variable must not be touched once the lock is let go.
  std::lock_guard lock(c_->mu_);
  --c_->count_;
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
