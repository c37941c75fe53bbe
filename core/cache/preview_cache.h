#pragma once
// PreviewCache: the on-disk thumbnail cache, one flat folder of files named by a 16-digit key. It
// works on the operating system's files directly (not through FileSystem). Every failure is silent:
// an unreadable entry is a miss, a failed deletion is skipped. Any thread; concurrent users share the
// folder without a lock because entries only ever appear by rename.
#include <cstdint>
#include <string>
#include <vector>

namespace lumeto {

struct PreviewCache {
  std::string dir;  // the cache folder joined with "thumbs"
};

struct CacheFile {
  std::string path;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // last write, nanoseconds since 1970
};

inline constexpr uint64_t kPreviewCacheLimit = 536870912;  // pruned to this at start-up

// Creates the folder and its parents; a failure is ignored (the cache then simply misses).
PreviewCache ensure_cache_dir(const std::string& dir);

// Regular files of the folder in listing order, whatever their names (leftover temporary files
// included); folders, symbolic links and entries that cannot be read are skipped. A folder that
// cannot be listed gives an empty list.
std::vector<CacheFile> list_cache_files(const PreviewCache& cache);

uint64_t cache_size_bytes(const PreviewCache& cache);

// Deletes every listed file, ignoring failures.
void clear_preview_cache(const PreviewCache& cache);

// Deletes the oldest files first (ties keep listing order) until the listed total is at most
// `limit`; a file that cannot be deleted is skipped and the next oldest goes instead.
void prune_preview_cache(const PreviewCache& cache, uint64_t limit);

}  // namespace lumeto
