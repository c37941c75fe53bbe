/*
 * Exercises the preview cache on real temporary folders: first pruning, size and clearing over
 * files with chosen sizes and ages, then keys, lookups and stores. File times are set explicitly,
 * so the pruning order does not depend on how fast the test runs.
 */
#include "core/cache/preview_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

namespace fs = std::filesystem;

// A file of `size` bytes whose last write was `age_s` seconds before a fixed moment.
void make_file(const std::string& path, uint64_t size, int age_s) {
  // The temporary stream is closed at the end of this statement, so its data is written out before
  // the time is set below; a later write would replace that time.
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  const timespec t[2] = {{1700000000 - age_s, 0}, {1700000000 - age_s, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

TEST(PreviewCache, PrunesOldestFirstAndCountsOnlyFiles) {
  struct Case {
    uint64_t limit;
    std::vector<std::string> kept;
  };
  // The files are 300, 200 and 100 bytes, oldest first, 600 in all. A limit of 600 is already met;
  // 599 removes a.jpg and leaves 300, which also satisfies a limit of exactly 300; 100 takes b.png
  // as well.
  const std::vector<Case> cases = {
      {600, {"a.jpg", "b.png", "c.jpg.tmp"}},
      {599, {"b.png", "c.jpg.tmp"}},
      {300, {"b.png", "c.jpg.tmp"}},
      {100, {"c.jpg.tmp"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    testing::TempDir d;
    const PreviewCache cache = ensure_cache_dir(d / "cache/thumbs");
    make_file(cache.dir + "/a.jpg", 300, 30);
    make_file(cache.dir + "/b.png", 200, 20);
    make_file(cache.dir + "/c.jpg.tmp", 100, 10);
    fs::create_directory(cache.dir + "/sub");
    // The oldest and largest file of all, so a listing that entered subfolders or followed the
    // link below would break the total of 600 and lose this file first.
    make_file(cache.dir + "/sub/inner.jpg", 5000, 40);
    fs::create_symlink(cache.dir + "/sub/inner.jpg", cache.dir + "/link.jpg");
    EXPECT_EQ(cache_size_bytes(cache), 600u);

    prune_preview_cache(cache, c.limit);
    std::vector<std::string> kept;
    for (const CacheFile& f : list_cache_files(cache)) kept.push_back(fs::path(f.path).filename().string());
    // Listing order is up to the file system, so names are sorted before comparing.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept) << c.limit;
    EXPECT_TRUE(fs::exists(cache.dir + "/sub/inner.jpg"));
    EXPECT_TRUE(fs::is_symlink(cache.dir + "/link.jpg"));

    clear_preview_cache(cache);
    EXPECT_EQ(cache_size_bytes(cache), 0u);
    EXPECT_TRUE(fs::exists(cache.dir + "/sub/inner.jpg"));
  }
  EXPECT_EQ(cache_size_bytes(PreviewCache{"/nonexistent/thumbs"}), 0u);
}

}  // namespace
}  // namespace lumeto

namespace lumeto {
namespace {

TEST(PreviewCache, KeysLookupsAndStores) {
  const std::string key = preview_cache_key("/p/a.jpg", 1000, 1700000000, 64);
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key, preview_cache_key("/p/a.jpg", 1000, 1700000000, 64));
  // Each of these differs from the first key's input in one part: path, size, time or edge.
  for (const std::string& other :
       {preview_cache_key("/p/b.jpg", 1000, 1700000000, 64), preview_cache_key("/p/a.jpg", 1001, 1700000000, 64),
        preview_cache_key("/p/a.jpg", 1000, 1700000001, 64), preview_cache_key("/p/a.jpg", 1000, 1700000000, 512)})
    EXPECT_NE(key, other);

  testing::TempDir d;
  const PreviewCache cache = ensure_cache_dir(d / "thumbs");
  EXPECT_FALSE(lookup_preview(cache, key));
  const std::vector<uint8_t> png = {1, 2, 3}, jpg = {4, 5};
  store_preview(cache, key, png, "image/png");
  // The jpg is looked up first, so this shows that an empty one falls through to the png instead
  // of hiding it.
  store_preview(cache, key, {}, "image/jpeg");  // an empty entry is a miss
  auto hit = lookup_preview(cache, key);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->mime, "image/png");
  EXPECT_EQ(hit->bytes, png);
  store_preview(cache, key, jpg, "image/jpeg");
  // The same key now has a jpg with content, which takes precedence although the png is still
  // there, as the names below show.
  EXPECT_EQ(lookup_preview(cache, key)->bytes, jpg);
  EXPECT_EQ(testing::names_in(cache.dir), (std::vector<std::string>{key + ".jpg", key + ".png"}));
  // A folder that is gone stores nothing and fails nothing.
  store_preview(PreviewCache{d / "gone"}, key, jpg, "image/jpeg");
  // Storing does not create the cache folder; that is left to ensure_cache_dir.
  EXPECT_FALSE(fs::exists(d / "gone"));
}

}  // namespace
}  // namespace lumeto
