#pragma once
// Executor: the one way this program runs work on other threads. It owns at most `max_threads`
// threads, started when work arrives and no thread is idle, and kept until the executor is destroyed;
// destruction runs what is still queued and joins them. Any thread may call any member.
//
// - post(work): runs the work once, later, on one of the threads (beyond the bound it queues). The
//   work catches its own failures; one that escapes ends the program, as on any thread.
// - for_each(count, part): part(i) for every i < count, the calling thread taking part, returning
//   when all have run. The caller runs every part no thread has taken and waits only for parts that
//   are already running elsewhere, never for queued work. So nested calls (a part that calls
//   for_each again, on this executor or another) cannot deadlock, and no call starts a thread beyond
//   the bound: 16 export workers asking for 8 parts each share the same threads. An exception in a
//   part (std::bad_alloc or any other) starts no further part and comes back as a CoreError
//   (core_error_from_exception: tooLarge for memory, internal otherwise); the process goes on.
//
// Two instances, one mechanism: compute_executor() runs picture work, one thread per CPU the
// process may use: the band loops of core/parallel/row_bands.h, the resampler and the encoder's
// strips, and whole pictures: each export worker of a job (core/batch) is one part of the job's
// for_each on it, and an AI mask job runs a picture's model and save beside the next picture's
// decode as two parts. Such a part reads and writes files, and an export worker waits there for
// the memory budget, holding its thread meanwhile; since a caller runs every part no thread has
// taken, that wait costs other pictures parallelism, never progress. Work that may block for long
// with no picture of its own (an asynchronous command body waiting for the network, files or the
// memory budget) goes to the App's blocking pool, a second Executor with a bound of its own. Its
// threads may call for_each on the compute executor like any caller.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

// The CPUs this process may run on (its affinity mask); 0 when the system cannot tell.
unsigned available_cpu_count();

class Executor {
 public:
  // max_threads 0: available_cpu_count(), at least 1. The threads carry `thread_name` (cut to 15 bytes).
  explicit Executor(unsigned max_threads = 0, std::string thread_name = "lumeto-work");
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  unsigned max_threads() const { return max_threads_; }
  // Threads started so far; never more than max_threads().
  unsigned started_threads() const;

  void post(std::function<void()> work);

  template <class F>
  Status<> for_each(size_t count, const F& part) {
    return run_parts(count, &part, [](const void* f, size_t i) { (*static_cast<const F*>(f))(i); });
  }

 private:
  struct Parts;
  struct Item {
    std::function<void()> work;
    Parts* parts = nullptr;  // set: a call to help with instead of a posted work
  };

  Status<> run_parts(size_t count, const void* part, void (*call)(const void*, size_t));
  void start_threads_locked();
  void worker();

  const unsigned max_threads_;
  const std::string name_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t starting_ = 0;  // started threads that have not yet taken the lock
  bool stopping_ = false;
};

// The process's compute executor. Created on first use and never destroyed, so that threads the
// program does not wait for at exit (export jobs) can still finish their bands.
Executor& compute_executor();

// Tests only: a function an executor thread calls inside a part's guard before it runs a part of
// someone else's for_each, so a test can make a part fail on a worker thread. One relaxed load per
// such part when unset.
void set_worker_part_hook_for_testing(void (*hook)());

}  // namespace lumeto
