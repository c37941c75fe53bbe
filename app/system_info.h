#pragma once
// SystemInfo: the answer of get_system_info, what the page shows of the machine and the program.
#include <cstdint>
#include <string>
#include <tuple>

#include "core/json/record.h"

namespace lumeto {

struct SystemInfo {
  std::string app_version;
  std::string os;
  std::string arch;
  uint64_t cores = 0;  // 2 when the system reports 0
  uint64_t total_ram_bytes = 0;
  uint64_t memory_budget_bytes = 0;  // the budget's total, not what is in use
  uint64_t default_workers = 0;
  std::string data_dir;
  std::string log_dir;
  std::string cache_dir;  // the preview cache folder
  uint64_t cache_size_bytes = 0;
};

struct AppState;
// Gathers the answer: fixed values of the state plus the live processor count and cache size.
SystemInfo system_info(const AppState& st);

}  // namespace lumeto

template <>
struct lumeto::json::Record<lumeto::SystemInfo> {
  static constexpr std::string_view name = "SystemInfo";
  static constexpr auto fields = std::make_tuple(
      required("appVersion", &SystemInfo::app_version), required("os", &SystemInfo::os),
      required("arch", &SystemInfo::arch), required("cores", &SystemInfo::cores),
      required("totalRamBytes", &SystemInfo::total_ram_bytes),
      required("memoryBudgetBytes", &SystemInfo::memory_budget_bytes),
      required("defaultWorkers", &SystemInfo::default_workers), required("dataDir", &SystemInfo::data_dir),
      required("logDir", &SystemInfo::log_dir), required("cacheDir", &SystemInfo::cache_dir),
      required("cacheSizeBytes", &SystemInfo::cache_size_bytes));
};
