/*
 * Keeps encoded thumbnails as files whose names are a hash of the source path, its size, its
 * modification time and the edge. A changed source thus gets a new key, and its old entry stays
 * until pruning or clearing removes it. Lookup and storing go straight to the file of a key, while
 * size, clearing and pruning all work from one fresh listing of the folder. No state is held in
 * memory between calls.
 */
#include "core/cache/preview_cache.h"

#include "core/io/fs.h"
#include "core/io/path.h"
#include "core/io/replace_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace lumeto {

namespace {

// `b` must be 1 to 63, since a shift by 64 is undefined; the rounds use 13 to 32.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  uint64_t v0, v1, v2, v3;
  // Four lines a round, as SipHash is usually written.
  // clang-format off
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // clang-format on
  void absorb(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Low byte first on any machine, so keys do not depend on byte order: 1000 in 8 bytes is e8 03 and
// six zeros.
void append_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The whole file, or nothing when it cannot be read or is empty; no thumbnail comes near the
// cache's own limit.
std::optional<std::vector<uint8_t>> read_entry(const std::string& path) {
  auto bytes = read_whole_file(LocalFs(), path, kPreviewCacheLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

uint64_t siphash13(std::span<const uint8_t> data, uint64_t k0, uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const size_t n = data.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= uint64_t(data[i + size_t(b)]) << (8 * b);
    s.absorb(m);
  }
  // The last word holds the 0 to 7 bytes left over, with the length modulo 256 in its top byte. 11
  // bytes give one full word, then three bytes and 0x0b on top. It is absorbed even when nothing
  // is left over.
  uint64_t last = uint64_t(n & 0xff) << 56;
  for (size_t b = 0; i + b < n; ++b) last |= uint64_t(data[i + b]) << (8 * b);
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string preview_cache_key(std::string_view path, uint64_t size, uint64_t mtime_secs, uint32_t edge) {
  std::vector<uint8_t> data(path.begin(), path.end());
  // No separator is needed after the path: the 20 bytes that follow have a fixed length, so
  // different inputs cannot run together into the same data.
  append_le(data, size, 8);
  append_le(data, mtime_secs, 8);
  append_le(data, edge, 4);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash13(data)));
  return hex;
}

std::optional<CachedPreview> lookup_preview(const PreviewCache& cache, const std::string& key) {
  // The jpg wins when both exist, because storing one type leaves the other's file in place.
  if (auto jpg = read_entry(join_path(cache.dir, key + ".jpg"))) return CachedPreview{std::move(*jpg), "image/jpeg"};
  if (auto png = read_entry(join_path(cache.dir, key + ".png"))) return CachedPreview{std::move(*png), "image/png"};
  return std::nullopt;
}

void store_preview(const PreviewCache& cache, const std::string& key, std::span<const uint8_t> bytes,
                   std::string_view mime) {
  const char* ext = mime == "image/png" ? ".png" : ".jpg";
  (void)replace_file(join_path(cache.dir, key + ext), bytes);
}

PreviewCache ensure_cache_dir(const std::string& dir) {
  (void)create_dir_all(dir, 0755);
  return PreviewCache{dir};
}

std::vector<CacheFile> list_cache_files(const PreviewCache& cache) {
  std::vector<CacheFile> out;
  DIR* d = ::opendir(cache.dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    CacheFile f;
    f.path = join_path(cache.dir, name);
    struct stat st {};
    // lstat describes a link itself; stat would follow it and count a file outside the folder. An
    // entry deleted since readdir fails here and is passed over.
    if (::lstat(f.path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    f.size = static_cast<uint64_t>(st.st_size);
    // Widened before multiplying; present-day times are near 1.7e18, well inside int64_t.
    f.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.push_back(std::move(f));
  }
  ::closedir(d);
  return out;
}

uint64_t cache_size_bytes(const PreviewCache& cache) {
  uint64_t total = 0;
  for (const CacheFile& f : list_cache_files(cache)) total += f.size;
  return total;
}

void clear_preview_cache(const PreviewCache& cache) {
  // The listing is complete before the first deletion, so readdir does not run over a folder that
  // is changing under it.
  for (const CacheFile& f : list_cache_files(cache)) (void)::unlink(f.path.c_str());
}

void prune_preview_cache(const PreviewCache& cache, uint64_t limit) {
  std::vector<CacheFile> files = list_cache_files(cache);
  uint64_t total = 0;
  for (const CacheFile& f : files) total += f.size;
  if (total <= limit) return;
  std::stable_sort(files.begin(), files.end(),
                   [](const CacheFile& a, const CacheFile& b) { return a.modified_ns < b.modified_ns; });
  for (const CacheFile& f : files) {
    if (total <= limit) break;
    // Only a successful deletion lowers the total, so a file that stays makes the next oldest go
    // too. The comparison keeps the unsigned subtraction from wrapping.
    if (::unlink(f.path.c_str()) == 0) total = f.size > total ? 0 : total - f.size;
  }
}

}  // namespace lumeto
