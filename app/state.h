#pragma once
// StateRegistry: the values every command and job thread shares, held by type. Each feature
// declares its own value beside its code (AppState in app/app_state.h, AiRuntime in
// app/ai_jobs.h, UpdateState in app/updater.h), so a command file includes only its feature's
// state; setup_app (app/startup.h) builds and registers them once, and they live until the process
// ends, held shared (commands and job threads keep their own references).
//
// The registry keeps at most one value per type. A second registration of a type leaves the first
// value in place and reports that nothing was stored. Lookups take the registry's lock only for the
// lookup itself; any thread may call them.
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lumeto {

// The identity of a state type: the address of a variable of its own, which, unlike typeid, a file that
// sees only the type's declaration can name, so a command file need not include the state it only
// passes on.
using StateId = const void*;
template <class T>
inline constexpr char state_tag = 0;
template <class T>
constexpr StateId state_id() {
  return &state_tag<T>;
}

class StateRegistry {
 public:
  // False (and the registered value kept) when a value of type T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return values_.try_emplace(state_id<T>(), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(state_id<T>()));
  }

  // The value registered under `id`; null when there is none.
  std::shared_ptr<void> find(StateId id) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<StateId, std::shared_ptr<void>> values_;
};

}  // namespace lumeto
