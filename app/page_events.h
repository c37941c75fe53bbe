#pragma once
// The events the program sends the page, each a name with the record its payload is: the one
// declaration that senders use and that the contract lists (kPageEvents, read by lumeto-contract),
// so the page's listeners are typed by what is really sent. send_event may be called from any
// thread the host allows; it never fails its caller: without a host, or when the payload cannot
// be written or the host throws, the event is dropped.
#include <string_view>
#include <tuple>

#include "app/app.h"
#include "core/records/batch_events.h"

namespace lumeto {

template <class Payload>
struct PageEvent {
  using payload = Payload;
  std::string_view name;
};

// Each item of an export as it starts and ends, then its summary last.
inline constexpr PageEvent<BatchProgressPayload> kBatchProgressEvent{"lumeto-batch"};
inline constexpr PageEvent<BatchDonePayload> kBatchDoneEvent{"lumeto-batch-done"};
// The model's loading and each picture's start and end of a background removal, then its summary.
inline constexpr PageEvent<AiProgressPayload> kAiProgressEvent{"lumeto-ai"};
inline constexpr PageEvent<AiDonePayload> kAiDoneEvent{"lumeto-ai-done"};

inline constexpr std::tuple kPageEvents{kBatchProgressEvent, kBatchDoneEvent, kAiProgressEvent, kAiDoneEvent};

template <class Payload>
void send_event(App& app, const PageEvent<Payload>& event, const Payload& payload) {
  if (!app.host) return;
  try {
    app.host->emit(event.name, json::to_json(payload));
  } catch (...) {
  }
}

}  // namespace lumeto
