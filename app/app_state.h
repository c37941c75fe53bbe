#pragma once
// AppState: what the picture commands and the export and background-removal jobs share: the
// folders, the memory budget and what is kept within it, the running export jobs and the
// FileSystem of every core call on pictures. Built once by setup_app (app/startup.h) and held
// shared; its fields are set once at start, atomic, or behind their own lock, so any thread may
// use it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/cache/preview_cache.h"
#include "core/io/fs.h"
#include "core/mask/store.h"
#include "core/parallel/budget.h"
#include "core/preview/live.h"
#include "core/preview/preview.h"

namespace lumeto {

struct AppState {
  AppState(uint64_t budget_total) : memory_budget(budget_total) {}

  PreviewCache preview_cache;
  MaskStore mask_store;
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

}  // namespace lumeto
