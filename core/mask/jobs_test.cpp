/*
 * Runs opening, committing and importing against files in a temporary folder, then reads the
 * stored group back to check what landed on disk. Fixture gives a test its own picture, store path
 * and budget; expected masks are worked out by hand or come from rebuild_mask. The order of file
 * and memory steps is observed through HookFs, which runs a callback before a file is opened: one
 * test samples the budget there, another starts a competing save. Refused edit lists and mask
 * files must leave the store as it was.
 */
#include "core/mask/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <thread>

#include "core/codec/png.h"
#include "core/codec/probe.h"
#include "core/mask/brush.h"
#include "core/mask/store.h"
#include "core/testing/forwarding_fs.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::read_file;
using testing::TempDir;

constexpr uint64_t kGiB = 1073741824;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A picture whose pixels all differ a little, so that its fingerprint is its own.
std::string picture_png(uint32_t w, uint32_t h, uint8_t seed = 0) {
  Image img(w, h, PixelLayout::Rgb8);
  // Bytes step by 7 modulo 256 and `seed` shifts them all: with seed 0 the first pixel is (0, 7,
  // 14).
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i * 7 + seed);
  return testing::encode_png(img);
}

std::vector<uint8_t> grey_ramp(uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(size_t(w) * h);
  // Wraps at 256: index 51 gives 255 and index 52 gives 260 - 256 = 4.
  for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t(i * 5);
  return m;
}

StrokeOp stroke(std::string mode, double size, std::vector<double> pts) {
  return {std::move(mode), size, 0, std::move(pts)};
}

std::vector<uint8_t> stored_mask(const std::string& store, const std::string& picture,
                                 const char* which = ".mask.png") {
  const std::string text = read_file(store + "/" + refine_key(picture) + which);
  auto png = decode_png_bytes(bytes_of(text), MASK_ALLOC_LIMIT);
  // A file that is absent or does not decode comes back as an empty vector, which fails the
  // caller's comparison with a real mask instead of dereferencing an error.
  if (!png) return {};
  return png->data;
}

struct Fixture {
  // Declared first because `store` is built from it; it is also destroyed last, after the members
  // that use its folder.
  TempDir t;
  LocalFs fs;
  MemoryBudget budget{kGiB};
  std::string store = t / "refine";
  std::string picture;

  explicit Fixture(uint32_t w = 40, uint32_t h = 30) { picture = t.put("pic.png", picture_png(w, h)); }
  bool has(const char* suffix) const { return std::filesystem::exists(store + "/" + refine_key(picture) + suffix); }
};

TEST(RefineJobs, OpenSizesTheProxyAndShowsTheStoredGroup) {
  Fixture f(600, 400);
  auto fresh = open_refine_session(f.fs, f.budget, f.store, f.picture, 256);
  ASSERT_TRUE(fresh.ok()) << fresh.error().message;
  EXPECT_EQ(fresh->width, 600u);
  EXPECT_EQ(fresh->proxy_w, 256u);
  EXPECT_EQ(fresh->proxy_h, 171u);  // 400 × 256 / 600 = 170.67
  EXPECT_EQ(fresh->mime, "image/jpeg");
  EXPECT_FALSE(fresh->stale);
  EXPECT_FALSE(fresh->base_png);
  EXPECT_FALSE(fresh->session_text);
  EXPECT_FALSE(std::filesystem::exists(f.store));  // opening writes nothing

  // A limit above the picture's largest side must not enlarge it: 3000 against 600 keeps 600 ×
  // 400.
  auto full = open_refine_session(f.fs, f.budget, f.store, f.picture, 3000);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->proxy_w, 600u);
  EXPECT_EQ(full->proxy_h, 400u);

  // No group exists yet, so this commit stores an all-kept starting mask at 600 × 400. The next
  // open has to hand that mask out at the copy's size, 256 × 171, still 255 throughout.
  ASSERT_TRUE(commit_refine_edits(f.fs, f.budget, f.store, f.picture, {ResetOp{}}, 1).ok());
  auto saved = open_refine_session(f.fs, f.budget, f.store, f.picture, 256);
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(saved->base_png);
  auto base = decode_png_bytes(*saved->base_png, MASK_ALLOC_LIMIT);
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(base->width, 256u);
  EXPECT_EQ(base->height, 171u);
  EXPECT_EQ(base->data, std::vector<uint8_t>(256 * 171, 255));
  EXPECT_EQ(saved->session_text, std::optional<std::string>(R"({"ops":[{"op":"reset"}],"cursor":1})"));

  // A transparent picture travels as PNG.
  Image rgba(8, 8, PixelLayout::Rgba8);
  const std::string cut = f.t.put("cut.png", testing::encode_png(rgba));
  auto png = open_refine_session(f.fs, f.budget, f.store, cut, 256);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->mime, "image/png");
}

TEST(RefineJobs, StaleGroupIsHiddenAndTheNextCommitStartsFromAllKept) {
  Fixture f;
  const auto n = size_t(40) * 30;
  // 1234 stands where the picture's fingerprint belongs and does not match it, which makes the
  // group stale. Its masks are all 0, so a commit that wrongly built on them would report 100 %
  // removed rather than 100 % kept.
  ASSERT_TRUE(save_refine_session(f.store, f.picture, 40, 30, 1234, std::vector<uint8_t>(n, 0),
                                  std::vector<uint8_t>(n, 0), {{ResetOp{}}, 1}, true)
                  .ok());
  auto opened = open_refine_session(f.fs, f.budget, f.store, f.picture, 256);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->stale);
  EXPECT_FALSE(opened->base_png);
  EXPECT_FALSE(opened->session_text);

  auto stats = commit_refine_edits(f.fs, f.budget, f.store, f.picture, {}, 0);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(*stats, (MaskStats{40, 30, 0, 100}));
  EXPECT_EQ(stored_mask(f.store, f.picture, ".base.png"), std::vector<uint8_t>(n, 255));
  EXPECT_EQ(read_file(f.store + "/" + refine_key(f.picture) + ".ops.json"), R"({"ops":[],"cursor":0})");
}

TEST(RefineJobs, CommitCutsTheCursorReplaysAndRefusesBadOperationsBeforeWriting) {
  Fixture f;
  // Left half erased with a wide hard brush; the two strokes after it are undone.
  const std::vector<OpDto> ops = {stroke("erase", 200, {0, 0}), stroke("restore", 4, {5, 5}),
                                  stroke("erase", 4, {30, 20})};
  auto one = commit_refine_edits(f.fs, f.budget, f.store, f.picture, ops, 1);
  ASSERT_TRUE(one.ok()) << one.error();
  // The corner farthest from (0, 0) is (39, 29), about 49 pixels away, so a brush of size 200
  // covers the whole picture even if the size is its diameter. A replay that ran past cursor 1
  // would bring pixels back through the restore stroke.
  EXPECT_EQ(one->removedPct, 100.0f);
  EXPECT_EQ(one->keptPct, 0.0f);

  // Cursor 5 is cut to the 3 operations there are. The replay starts again from the stored
  // starting mask, not from the fully erased result of the commit above, hence the all-255 base in
  // the expected mask.
  auto all = commit_refine_edits(f.fs, f.budget, f.store, f.picture, ops, 5);
  ASSERT_TRUE(all.ok());
  const std::string ops_text = read_file(f.store + "/" + refine_key(f.picture) + ".ops.json");
  EXPECT_NE(ops_text.find(R"(,"cursor":3})"), std::string::npos) << ops_text;
  EXPECT_EQ(stored_mask(f.store, f.picture), *rebuild_mask(40, 30, std::vector<uint8_t>(40 * 30, 255), ops, 3));
  EXPECT_GT(all->keptPct, 0.0f);
  EXPECT_GT(all->removedPct, 0.0f);

  const std::string before = read_file(f.store + "/" + refine_key(f.picture) + ".mask.png");
  struct Bad {
    std::vector<OpDto> ops;
    uint64_t cursor;
    std::string text;
  };
  // The first list has its bad mode at index 1, beyond cursor 1, and is still refused: modes are
  // checked over the whole list. The second has its undersized brush before the cursor, where it
  // would be replayed. Both run over an existing group, whose mask must stay byte for byte the
  // same.
  for (const Bad& bad : std::vector<Bad>{
           {{stroke("erase", 3, {1, 1}), stroke("Erase", 3, {1, 1})}, 1, "unknown brush mode"},
           {{stroke("erase", 0.5, {1, 1})}, 1, "invalid stroke: size must be >= 1"},
       }) {
    auto r = commit_refine_edits(f.fs, f.budget, f.store, f.picture, bad.ops, bad.cursor);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), bad.text);
    EXPECT_EQ(read_file(f.store + "/" + refine_key(f.picture) + ".mask.png"), before);
    EXPECT_TRUE(f.has(".meta"));
  }
  // Past the cursor a small brush is only kept, not replayed.
  EXPECT_TRUE(commit_refine_edits(f.fs, f.budget, f.store, f.picture, {stroke("erase", 0.5, {1, 1})}, 0).ok());

  auto gone = commit_refine_edits(f.fs, f.budget, f.store, f.t / "none.png", {}, 0);
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().find("No such file or directory"), std::string::npos) << gone.error();
}

TEST(RefineJobs, MaskPicturesOfEachKindDecodeToTheirMask) {
  const uint32_t w = 6, h = 4;
  const std::vector<uint8_t> ramp = grey_ramp(w, h);
  Image grey(w, h, PixelLayout::L8);
  grey.data = ramp;
  Image opaque(w, h, PixelLayout::Rgba8), cut(w, h, PixelLayout::Rgba8);
  std::vector<uint8_t> luma(ramp.size());
  for (size_t i = 0; i < ramp.size(); ++i) {
    uint8_t* o = &opaque.data[i * 4];
    // Red and green run in opposite directions and blue is constant, so taking a single channel or
    // a plain average would not give the expected values. Alpha is 255 throughout, which must send
    // the decoder to the colour.
    o[0] = ramp[i];
    o[1] = uint8_t(255 - ramp[i]);
    o[2] = 9;
    o[3] = 255;
    // Adding 0.5 before the cut to an integer rounds to nearest. Index 1 has (5, 250, 9): 1.063 +
    // 178.8 + 0.6498 = 180.51, stored as 181.
    luma[i] = uint8_t(0.2126 * o[0] + 0.7152 * o[1] + 0.0722 * o[2] + 0.5);
    uint8_t* c = &cut.data[i * 4];
    // One constant colour, so the ramp can only be recovered from the alpha.
    c[0] = c[1] = c[2] = 200;
    c[3] = ramp[i];
  }
  Image rgb(w, h, PixelLayout::Rgb8);
  // Equal channels have themselves as luma, so the ramp must come back exactly, with no allowance
  // for coding loss.
  for (size_t i = 0; i < ramp.size(); ++i) rgb.data[i * 3] = rgb.data[i * 3 + 1] = rgb.data[i * 3 + 2] = ramp[i];
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint8_t> mask;
  };
  for (const Case& c : std::vector<Case>{{"grey", testing::encode_png(grey), ramp},
                                         {"opaque RGBA", testing::encode_png(opaque), luma},
                                         {"cut-out", testing::encode_png(cut), ramp},
                                         {"grey JPEG-free RGB WebP", testing::encode_webp(rgb), ramp}}) {
    auto m = decode_mask_image(bytes_of(c.bytes), w, h);
    ASSERT_TRUE(m.ok()) << c.what << ": " << m.error().message;
    EXPECT_EQ(*m, c.mask) << c.what;
  }
}

// A PNG that declares a size and holds the pixel data of one pixel.
std::string png_header_only(uint32_t w, uint32_t h) {
  std::string s = testing::encode_png(Image(1, 1, PixelLayout::L8));
  // PNG stores its integers with the high byte first.
  const auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // IHDR data follows the 8-byte signature, the chunk length and its type.
  s.replace(16, 8, be(w) + be(h));
  uint32_t crc = ~0u;  // the chunk's CRC-32 over its type and data
  // Bytes 12 to 28 are the 4 of the chunk type and the 13 of its data; the CRC itself follows at
  // 29. It has to match the changed size, or a decoder may reject the header for its checksum
  // before the size matters.
  for (size_t i = 12; i < 29; ++i) {
    crc ^= uint8_t(s[i]);
    // The low bit decides whether the polynomial is applied: 0u - 1 is a mask of all ones, 0u - 0
    // is zero.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  s.replace(29, 4, be(crc));
  return s;
}

TEST(RefineJobs, HostileMaskFilesGiveTheirTexts) {
  Fixture f(16, 12);
  const std::string size_text = "Mask is 8\u00d76 but the image is 16\u00d712; they must be the same size";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;
  };
  // 10000 × 10000 is 100 MP, under the probe's 200 MP limit, so the mismatch is what gets
  // reported. cut.png declares the right 16 × 12, passes the size check and fails only on its
  // pixel data, which is that of one pixel.
  const std::vector<Case> cases = {
      {"empty.png", "", "The mask file is empty or too large"},
      {"small.png", testing::encode_png(Image(8, 6, PixelLayout::L8)), size_text},
      // Refused from the header: 10000 × 10000 is never decoded (its data would not fill it), and
      // above the decoder's pixel limit the probe's own text stands.
      {"big.png", png_header_only(10000, 10000),
       "Mask is 10000\u00d710000 but the image is 16\u00d712; they must be the same size"},
      {"huge.png", png_header_only(100000, 100000), "Image too large: 100000\u00d7100000 (limit 200 MP)"},
      {"noise.png", "\x89PNG\r\n\x1a\n garbage", ""},
      {"text.png", "not a picture at all", "Not a recognised image file"},
      {"cut.png", png_header_only(16, 12), ""},
  };
  for (const Case& c : cases) {
    const std::string path = f.t.put(c.name, c.bytes);
    auto r = import_refine_mask(f.fs, f.budget, f.store, f.picture, path);
    ASSERT_FALSE(r.ok()) << c.name;
    // Cases without a text of their own fail inside the decoder; they only have to report
    // something.
    if (!c.text.empty())
      EXPECT_EQ(r.error(), c.text) << c.name;
    else
      EXPECT_FALSE(r.error().empty()) << c.name;
  }
  auto missing = import_refine_mask(f.fs, f.budget, f.store, f.picture, f.t / "absent.png");
  EXPECT_EQ(missing.error(), "Cannot read the mask file: No such file or directory (os error 2)");
  auto folder = import_refine_mask(f.fs, f.budget, f.store, f.picture, f.t.path());
  EXPECT_EQ(folder.error(), "Cannot read the mask file: Is a directory (os error 21)");
  // None of the refused imports may have created even the store folder.
  EXPECT_FALSE(std::filesystem::exists(f.store));
}

TEST(RefineJobs, ImportReplacesTheEditListAndReopensAsTheStartingMask) {
  Fixture f(16, 12);
  ASSERT_TRUE(commit_refine_edits(f.fs, f.budget, f.store, f.picture, {stroke("erase", 5, {3, 3})}, 1).ok());
  Image grey(16, 12, PixelLayout::L8);
  grey.data = grey_ramp(16, 12);
  // Pins both ends for the statistics. Of the 192 values one is 0 (index 0) and two are 255
  // (indexes 1 and 51), about 0.52 % removed and 1.04 % kept.
  grey.data[0] = 0;
  grey.data[1] = 255;
  const std::string mask = f.t.put("mask.png", testing::encode_png(grey));
  auto stats = import_refine_mask(f.fs, f.budget, f.store, f.picture, mask);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(*stats, mask_stats(grey.data, 16, 12));
  EXPECT_EQ(stored_mask(f.store, f.picture), grey.data);
  EXPECT_EQ(stored_mask(f.store, f.picture, ".base.png"), grey.data);
  // 16 × 12 is within the limit of 256, so the starting mask is not scaled and can be compared
  // byte for byte.
  auto opened = open_refine_session(f.fs, f.budget, f.store, f.picture, 256);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->session_text, std::optional<std::string>(R"({"ops":[],"cursor":0})"));
  EXPECT_EQ(decode_png_bytes(*opened->base_png, MASK_ALLOC_LIMIT)->data, grey.data);
}

// The local file system, calling `on_open` with each path before it is opened.
class HookFs final : public testing::ForwardingFs {
 public:
  HookFs() : ForwardingFs(local_) {}
  std::function<void(const std::string&)> on_open;
  IoResult<std::unique_ptr<FileReader>> open(const std::string& p) const override {
    // Runs on the thread that opens the file, before the call is forwarded; without a callback the
    // class only forwards.
    if (on_open) on_open(p);
    return ForwardingFs::open(p);
  }

 private:
  LocalFs local_;
};

TEST(RefineJobs, ImportHoldsItsPermitBeforeItReadsTheMask) {
  Fixture f(16, 12);
  const std::string mask = f.t.put("mask.png", testing::encode_png(Image(16, 12, PixelLayout::L8)));
  HookFs fs;
  // Starts at a value the budget cannot show, so the test fails if the mask is never opened
  // through `fs`.
  uint64_t used_at_open = ~0ull;  // the budget in use when the mask file is opened
  fs.on_open = [&](const std::string& p) {
    if (p == mask) used_at_open = f.budget.snapshot().used;
  };
  auto stats = import_refine_mask(fs, f.budget, f.store, f.picture, mask);
  ASSERT_TRUE(stats.ok()) << stats.error();
  // 16 × 12 × 20 + 4194304 = 4198144 bytes, already taken when the mask is opened; afterwards all
  // of it must be given back.
  EXPECT_EQ(used_at_open, 16u * 12 * 20 + 4194304);
  EXPECT_EQ(f.budget.snapshot().used, 0u);
}

// A background-removal save of the same picture, as that job writes it: under the picture's lock.
void ai_save(const std::string& store, const std::string& picture, uint32_t w, uint32_t h, uint64_t fp,
             const std::vector<uint8_t>& mask) {
  // Waits here while a commit of the same picture holds the lock. The same mask is then stored as
  // starting and edited mask with no operations, so this group is recognisable by its empty edit
  // list.
  RefineKeyLock lock(store, picture);
  ASSERT_TRUE(save_refine_session(store, picture, w, h, fp, mask, mask, {}, true).ok());
}

TEST(RefineJobs, CommitRacingABackgroundRemovalSaveLeavesOneConsistentGroup) {
  const uint32_t w = 400, h = 300;
  Fixture f(w, h);
  auto decoded = open_image(f.fs, f.picture);
  ASSERT_TRUE(decoded.ok());
  const uint64_t fp = image_fingerprint(decoded->image);
  const size_t n = size_t(w) * h;
  // The stored base before the race (top half removed) and the background removal's (left half).
  std::vector<uint8_t> left(n, 255), top(n, 255);
  for (size_t i = 0; i < n; ++i) {
    if (i % w < w / 2) left[i] = 0;
    if (i < n / 2) top[i] = 0;
  }
  const std::vector<OpDto> ops = {stroke("revert", 200, {20, 20, 380, 280, 20, 280}),
                                  stroke("erase", 40, {10, 290, 390, 10}), stroke("restore", 90, {200, 150, 100, 50})};
  for (int round = 0; round < 10; ++round) {
    // Each round starts from the same group, saved under the picture's real fingerprint so that
    // the commit builds on it instead of treating it as stale.
    ASSERT_TRUE(save_refine_session(f.store, f.picture, w, h, fp, top, top, {}, true).ok());
    // The save is started the moment the commit reads the stored edit list, the last file of the
    // group it reads, so that it falls due while the commit rebuilds.
    HookFs fs;
    std::thread ai;
    fs.on_open = [&](const std::string& p) {
      // The joinable check starts one thread at most; assigning to a std::thread that is still
      // joinable would end the process.
      if (p.ends_with(".ops.json") && !ai.joinable())
        ai = std::thread([&] { ai_save(f.store, f.picture, w, h, fp, left); });
    };
    auto stats = commit_refine_edits(fs, f.budget, f.store, f.picture, ops, 3);
    // Fails if the edit list was never opened, as there would have been no race. The join comes
    // before the check of `stats` because a failed ASSERT returns, and destroying a joinable
    // thread calls std::terminate.
    ASSERT_TRUE(ai.joinable());
    ai.join();
    ASSERT_TRUE(stats.ok()) << stats.error();

    // Reads through the plain file system, so the callback is not triggered again.
    auto state = load_refine_state(f.fs, f.store, f.picture, w, h, fp);
    ASSERT_TRUE(state.ok());
    auto* loaded = std::get_if<RefineLoaded>(&*state);
    ASSERT_TRUE(loaded && loaded->base && loaded->session_text);
    const std::vector<uint8_t> mask = stored_mask(f.store, f.picture);
    if (*loaded->session_text == R"({"ops":[],"cursor":0})") {
      EXPECT_EQ(mask, *loaded->base) << round;  // the background removal's group came last
    } else {
      // The commit's group came last: built on the base stored beside it.
      EXPECT_EQ(mask, *rebuild_mask(w, h, *loaded->base, ops, 3)) << round;
    }
  }
}

TEST(RefineJobs, StatusFollowsTheMaskAndMetaFiles) {
  Fixture f;
  const std::string other = f.t / "other.png";
  ASSERT_TRUE(commit_refine_edits(f.fs, f.budget, f.store, f.picture, {}, 0).ok());
  EXPECT_EQ(collect_refine_status({f.picture, other, f.picture}, f.store),
            (std::vector<RefineMaskEntry>{{f.picture, true}, {other, false}, {f.picture, true}}));
  // The rest of the group stays on disk; losing the mask file alone turns the answer to false.
  std::filesystem::remove(f.store + "/" + refine_key(f.picture) + ".mask.png");
  EXPECT_EQ(collect_refine_status({f.picture}, f.store), (std::vector<RefineMaskEntry>{{f.picture, false}}));
  EXPECT_TRUE(collect_refine_status({}, f.store).empty());
}

TEST(RefineJobs, MaskStatsCountOnlyTheEnds) {
  // One 0 and two 255 among four values give 25 and 50; the 128 counts for neither, so the two
  // need not add up to 100.
  EXPECT_EQ(mask_stats(std::vector<uint8_t>{0, 255, 128, 255}, 2, 2), (MaskStats{2, 2, 25, 50}));
  EXPECT_EQ(mask_stats({}, 0, 0), (MaskStats{0, 0, 0, 0}));
}

}  // namespace
}  // namespace lumeto
