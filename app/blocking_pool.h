#pragma once
// BlockingPool: the threads that run asynchronous command bodies, so that the dispatcher's thread
// never waits for picture, file or network work. Threads are started on demand (when no thread is
// idle) up to a bound and then kept; beyond the bound, work queues. Any thread may spawn. Destroying
// the pool runs what is queued and joins its threads.
//
// ActivityCounter: work the program still owes a reply or an event for (asynchronous answers not yet
// sent, job threads not yet done). Hosts that must end cleanly (the test host at the end of its
// input) wait until it reaches zero.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumeto {

class BlockingPool {
 public:
  explicit BlockingPool(size_t max_threads = 64);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The work must not throw; callers catch what their bodies raise.
  void spawn(std::function<void()> work);

 private:
  void worker();

  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

class ActivityCounter {
 public:
  // Held for as long as the work is owed; movable, released once.
  class Token {
   public:
    explicit Token(ActivityCounter* c) : c_(c) {}
    Token(Token&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    ~Token() { release(); }
    void release();

   private:
    ActivityCounter* c_;
  };

  Token begin();
  size_t count() const;
  void wait_idle() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  size_t count_ = 0;
};

}  // namespace lumeto
