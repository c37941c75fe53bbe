#include "core/cache/preview_cache.h"

#include "core/io/fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumeto {

namespace {

bool make_dirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) make_dirs(dir.substr(0, slash));
  return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

PreviewCache ensure_cache_dir(const std::string& dir) {
  (void)make_dirs(dir);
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
    if (::lstat(f.path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    f.size = static_cast<uint64_t>(st.st_size);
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
    if (::unlink(f.path.c_str()) == 0) total = f.size > total ? 0 : total - f.size;
  }
}

}  // namespace lumeto
