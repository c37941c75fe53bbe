#pragma once
// The three values every command and job thread shares, and the registry that holds them by type.
//
// AppState, AiRuntime and UpdateState are built once by setup_app and live until the process ends;
// they are held shared (commands and job threads keep their own references). Their fields are set
// once at start, atomic, or behind their own lock, so any thread may use them.
//
// StateRegistry keeps at most one value per type. A second registration of a type leaves the first
// value in place and reports that nothing was stored. Lookups take the registry's lock only for the
// lookup itself.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/parallel/budget.h"
#include "core/io/fs.h"
#include "core/cache/preview_cache.h"
#include "core/update/manifest.h"
#include "core/preview/live.h"
#include "core/preview/preview.h"

namespace lumeto {

struct AppState {
  AppState(uint64_t budget_total) : memory_budget(budget_total) {}

  PreviewCache preview_cache;
  std::string data_dir;
  std::string log_dir;
  MemoryBudget memory_budget;
  BudgetWaits preview_waits{PREVIEW_BUDGET_WAITS};  // previews and estimates waiting in memory_budget
  LivePreview live_preview{memory_budget};          // what preview_edit keeps, within memory_budget
  std::mutex running_jobs_mu;
  std::map<uint64_t, CancelFlag> running_jobs;  // export jobs now running, under running_jobs_mu
  std::atomic<uint64_t> next_job_id{1};
  uint64_t total_ram = 0;
  uint64_t default_workers = 2;
  LocalFs fs;  // the FileSystem of every core call on pictures, logos, output folders and mask files

  // Takes the id of a new export job and advances the counter in one atomic step. Ids are never 0:
  // after the largest id the counter starts again at 1, so two running jobs never share an id
  // (cancel_batch finds a job by it).
  uint64_t take_job_id();
};

class ModelSlot;  // the loaded segmentation model (core/model/background.h)

struct CurrentAiJob {
  uint64_t job_id = 0;
  CancelFlag cancel;
};

struct AiRuntime {
  // Shared on their own so that a job thread keeps them after its command has answered.
  std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
  struct Current {
    std::mutex mu;
    std::optional<CurrentAiJob> job;
  };
  std::shared_ptr<Current> current = std::make_shared<Current>();
  std::atomic<uint64_t> last_job_id{0};
  std::mutex model_slot_mu;
  std::shared_ptr<ModelSlot> model_slot;  // created empty on first use, under model_slot_mu
};

// The newer release found by the last check, with its downloaded installer once there is one.
struct PendingUpdate {
  Manifest manifest;
  std::optional<std::string> installer_path;
};

struct UpdaterConfig {
  std::string manifest_url;
  std::string channel;
  TrustedKeys trusted_keys;  // never empty
  std::string ca_file;       // certificates to trust instead of the system's; set by test hosts only
};

struct UpdateState {
  std::string updates_dir;              // the data folder joined with "updates"
  std::optional<UpdaterConfig> config;  // none when the built-in settings are invalid
  std::mutex pending_mu;                // held only to read or replace `pending`, never during network or file work
  std::optional<PendingUpdate> pending;
};

class StateRegistry {
 public:
  // False (and the registered value kept) when a value of type T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return values_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace lumeto
