#pragma once
// PreviewCache: the on-disk thumbnail cache, one flat folder of files named by a 16-digit key and
// "jpg" or "png", each holding exactly the encoded thumbnail's bytes. It keeps its folder itself,
// on the local file system: entries are read with read_whole_file over LocalFs, stored with
// replace_file, listed and removed directly. Every failure is silent: an unreadable or empty
// entry is a miss, a failed store leaves no entry, a failed deletion is skipped. Any thread;
// concurrent users share the folder without a lock because entries only ever appear by rename
// (replace_file, a temporary of its own per store), so no reader sees a partly written entry.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

struct CachedPreview {
  std::vector<uint8_t> bytes;
  std::string mime;  // "image/jpeg" or "image/png"
};

// 16 lower-case hex digits of SipHash-1-3 (all-zero key) over the path's bytes, then the size and
// modification seconds (8 bytes little-endian each) and the edge (4 bytes little-endian).
std::string preview_cache_key(std::string_view path, uint64_t size, uint64_t mtime_secs, uint32_t edge);

// The key's "jpg" entry when it is readable and not empty, else its "png" entry likewise.
std::optional<CachedPreview> lookup_preview(const PreviewCache& cache, const std::string& key);

// Stores under key.png for "image/png", key.jpg for anything else.
void store_preview(const PreviewCache& cache, const std::string& key, std::span<const uint8_t> bytes,
                   std::string_view mime);

// SipHash-1-3 with the 128-bit key (k0, k1), as the cache key uses it (with 0, 0).
uint64_t siphash13(std::span<const uint8_t> data, uint64_t k0 = 0, uint64_t k1 = 0);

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
