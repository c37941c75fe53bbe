#pragma once
// Test helper: a Host that records every event with the name of the thread that sent it, and can
// act on an event as it is sent (on the sender's thread, before the sender goes on).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/host.h"
#include "core/parallel/thread_name.h"

namespace lumeto::testing {

class RecordingHost final : public Host {
 public:
  struct Sent {
    std::string name, payload, thread;
  };
  void emit(std::string_view name, std::string payload) override {
    if (on_emit) on_emit(name, payload);
    std::lock_guard lock(mu);
    sent.push_back({std::string(name), std::move(payload), current_thread_name()});
  }
  void request_exit(int) override {}
  Status<std::string> launch(const LaunchRequest&) override { return Ok{}; }

  std::function<void(std::string_view name, const std::string& payload)> on_emit;  // set before any event
  std::mutex mu;
  std::vector<Sent> sent;
};

}  // namespace lumeto::testing
