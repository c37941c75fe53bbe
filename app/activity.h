#pragma once
// ActivityCounter: work the program still owes a reply or an event for (asynchronous answers not yet
// sent, job threads not yet done). Hosts that must end cleanly (the test host at the end of its
// input) wait until it reaches zero.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace lumeto {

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
