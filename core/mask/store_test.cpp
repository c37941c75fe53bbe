#include "core/mask/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/codec/png.h"
#include "core/testing/child.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::names_in;
using testing::read_file;
using testing::TempDir;

std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

// Gives byte i the value i × step, cut to 8 bits. Neighbouring bytes differ, so a shifted or
// transposed mask fails a comparison that a flat one would pass. For 24 bytes, step 11 ends at 253
// and step 3 at 69, so neither of the ramps used here wraps.
std::vector<uint8_t> ramp(size_t n, uint8_t step) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * step);
  return out;
}

std::vector<uint8_t> png_of(const std::vector<uint8_t>& mask, uint32_t w, uint32_t h) {
  auto png = encode_grey_png(mask, w, h);
  // A failed encode ends the whole test program, since a caller given an empty vector would go on
  // to test the wrong kind of damage.
  if (!png) std::abort();
  return *png;
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
void put(const std::string& path, const std::vector<uint8_t>& bytes) {
  put(path, std::string(bytes.begin(), bytes.end()));
}

// The cursor 1 lies inside a list of two edits, so a save must keep both edits and leave the
// cursor alone; only a cursor past the end is cut.
const RefineSession SESSION{{StrokeOp{"erase", 12, 0.5, {10, 20, 30.5, 40}}, ResetOp{}}, 1};
// The exact bytes a save writes for SESSION. Whole numbers keep a decimal part (12 becomes 12.0)
// while the cursor stays an integer, and a change in key order or spacing fails the comparison
// too.
constexpr char SESSION_TEXT[] =
    R"({"ops":[{"op":"stroke","mode":"erase","size":12.0,"softness":0.5,"pts":[10.0,20.0,30.5,40.0]},{"op":"reset"}],"cursor":1})";

TEST(RefineMeta, ParserTable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<RefineMeta> meta;
  };
  const RefineMeta m{640, 480, 0x0123456789abcdefull};
  const Case cases[] = {
      {"as written", "LMREFINE1\nw=640\nh=480\nfp=0123456789abcdef\n", m},
      {"no final line feed", "LMREFINE1\nw=640\nh=480\nfp=0123456789abcdef", m},
      {"CRLF line ends", "LMREFINE1\r\nw=640\r\nh=480\r\nfp=0123456789abcdef\r\n", m},
      {"upper-case hex", "LMREFINE1\nw=640\nh=480\nfp=0123456789ABCDEF\n", m},
      {"plus signs", "LMREFINE1\nw=+640\nh=480\nfp=+123456789abcdef\n", m},
      {"leading zeros", "LMREFINE1\nw=0640\nh=480\nfp=000123456789abcdef\n", m},
      {"order free, other keys ignored", "LMREFINE1\nfp=123456789abcdef\nx=1\nW=3\nh=480\nw=640\n", m},
      {"the last repeat wins", "LMREFINE1\nw=1\nw=640\nh=480\nfp=123456789abcdef\n", m},
      {"a value holding =", "LMREFINE1\nw=640\nh=480\nfp=123456789abcdef\nnote=a=b\n", m},
      {"largest values", "LMREFINE1\nw=4294967295\nh=0\nfp=ffffffffffffffff\n", RefineMeta{4294967295u, 0, ~0ull}},
      {"empty text", "", std::nullopt},
      {"wrong magic", "LMREFINE2\nw=640\nh=480\nfp=0\n", std::nullopt},
      {"magic with a blank", "LMREFINE1 \nw=640\nh=480\nfp=0\n", std::nullopt},
      {"empty line between", "LMREFINE1\nw=640\n\nh=480\nfp=0\n", std::nullopt},
      {"two final line feeds", "LMREFINE1\nw=640\nh=480\nfp=0\n\n", std::nullopt},
      {"no fp line", "LMREFINE1\nw=640\nh=480\n", std::nullopt},
      {"fp with a minus", "LMREFINE1\nw=640\nh=480\nfp=-1\n", std::nullopt},
      {"fp of 17 digits", "LMREFINE1\nw=640\nh=480\nfp=10123456789abcdef\n", std::nullopt},
      {"fp with 0x", "LMREFINE1\nw=640\nh=480\nfp=0x1\n", std::nullopt},
      {"width overflows", "LMREFINE1\nw=4294967296\nh=480\nfp=0\n", std::nullopt},
      {"width with a blank", "LMREFINE1\nw= 640\nh=480\nfp=0\n", std::nullopt},
      {"key with a blank", "LMREFINE1\nw =640\nh=480\nfp=0\n", std::nullopt},
      {"a bare plus", "LMREFINE1\nw=+\nh=480\nfp=0\n", std::nullopt},
      {"a later bad width clears it", "LMREFINE1\nw=640\nh=480\nfp=0\nw=wide\n", std::nullopt},
      {"a lone carriage return", "LMREFINE1\rw=640\nh=480\nfp=0\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_refine_meta(c.text), c.meta) << c.name;
  EXPECT_EQ(format_refine_meta({640, 480, 0xabc}), "LMREFINE1\nw=640\nh=480\nfp=0000000000000abc\n");
  EXPECT_EQ(parse_refine_meta(format_refine_meta(m)), m);
}

TEST(RefineStore, KeysNamesAndFingerprints) {
  EXPECT_EQ(refine_key(""), "cbf29ce484222325");
  EXPECT_EQ(refine_key("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(refine_key("/pics/a.jpg"), "8638fa7cbaf564ae");
  EXPECT_EQ(refine_key("C:\\pics\\a.jpg"), "aceae291d3570baf");  // another spelling, another group
  EXPECT_EQ(refine_key("\xff"), "6f6d661b9658624a");             // as U+FFFD
  EXPECT_EQ(refine_store_dir("/data/"), "/data/refine");
  EXPECT_EQ(refine_meta_path("/data/refine", "k"), "/data/refine/k.meta");
  EXPECT_EQ(refine_mask_path("/data/refine", "k"), "/data/refine/k.mask.png");
  EXPECT_EQ(refine_base_path("/data/refine", "k"), "/data/refine/k.base.png");
  EXPECT_EQ(refine_ops_path("/data/refine", "k"), "/data/refine/k.ops.json");

  Image wide(2, 1, PixelLayout::L16);
  const uint16_t samples[2] = {0x0102, 0xfffe};
  std::memcpy(wide.data.data(), samples, sizeof samples);
  EXPECT_EQ(image_fingerprint(wide), 0xea2bc9012183b5acull);
  // The same bytes in another layout or size are another picture.
  Image grey(4, 1, PixelLayout::L8);
  grey.data = wide.data;
  Image pair(2, 1, PixelLayout::La8);
  pair.data = wide.data;
  EXPECT_NE(image_fingerprint(grey), image_fingerprint(wide));
  EXPECT_EQ(image_fingerprint(Image(2, 2, PixelLayout::L8)), image_fingerprint(Image(2, 2, PixelLayout::L8)));
  EXPECT_NE(image_fingerprint(Image(2, 2, PixelLayout::L8)), image_fingerprint(Image(4, 1, PixelLayout::L8)));
}

TEST(RefineStore, SaveAndLoadRoundTrip) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data / "deep/data");  // created with its parents
  const std::string pic = "/pics/a.jpg", key = refine_key(pic);
  const auto base = ramp(6 * 4, 11), mask = ramp(6 * 4, 3);
  ASSERT_TRUE(save_refine_session(store, pic, 6, 4, 0xfeed, base, mask, SESSION, true).ok());

  EXPECT_EQ(names_in(store),
            (std::vector<std::string>{key + ".base.png", key + ".mask.png", key + ".meta", key + ".ops.json"}));
  EXPECT_EQ(read_file(refine_meta_path(store, key)), "LMREFINE1\nw=6\nh=4\nfp=000000000000feed\n");
  EXPECT_EQ(read_file(refine_ops_path(store, key)), SESSION_TEXT);

  auto state = load_refine_state(fs, store, pic, 6, 4, 0xfeed);
  ASSERT_TRUE(state.ok()) << state.error().message;
  EXPECT_EQ(*state, RefineState(RefineLoaded{base, SESSION_TEXT}));
  auto saved = load_saved_mask(fs, store, pic);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  ASSERT_TRUE(saved->has_value());
  EXPECT_EQ((*saved)->mask, mask);
  EXPECT_EQ((*saved)->meta, (RefineMeta{6, 4, 0xfeed}));

  // A save without the base keeps the stored one; a cursor past the list is cut to it.
  RefineSession later{{ResetOp{}}, 9};
  ASSERT_TRUE(save_refine_session(store, pic, 6, 4, 0xfeed, {}, base, later, false).ok());
  EXPECT_EQ(read_file(refine_ops_path(store, key)), R"({"ops":[{"op":"reset"}],"cursor":1})");
  EXPECT_EQ(*load_refine_state(fs, store, pic, 6, 4, 0xfeed),
            RefineState(RefineLoaded{base, R"({"ops":[{"op":"reset"}],"cursor":1})"}));

  ASSERT_TRUE(save_refine_session(store, pic, 6, 4, 1, base, mask, RefineSession{}, true).ok());
  EXPECT_EQ(read_file(refine_ops_path(store, key)), R"({"ops":[],"cursor":0})");
}

TEST(RefineStore, NewMasksAreStandardGreyPngsWrittenOnceAndFormerFilesStillLoad) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path()), pic = "/pics/person.jpg", key = refine_key(pic);
  // What the model gives: background, a kept region, soft edges between, and rows repeating.
  const uint32_t w = 301, h = 97;
  std::vector<uint8_t> mask(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int edge = int(x) - 100 - int(y / 3);
      mask[size_t{y} * w + x] = uint8_t(std::clamp(edge * 16, 0, 255));
    }
  ASSERT_TRUE(save_refine_session(store, pic, w, h, 7, mask, mask, RefineSession{}, true).ok());
  const std::string base_file = read_file(refine_base_path(store, key));
  EXPECT_EQ(read_file(refine_mask_path(store, key)), base_file);
  ASSERT_GT(base_file.size(), 26u);
  EXPECT_EQ(base_file[24], 8);                    // IHDR bit depth
  EXPECT_EQ(base_file[25], PNG_COLOR_TYPE_GRAY);  // grey, no alpha
  auto decoded = decode_png_bytes(std::vector<uint8_t>(base_file.begin(), base_file.end()), 1 << 24);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->layout, PixelLayout::L8);
  EXPECT_EQ(decoded->data, mask);
  auto saved = load_saved_mask(fs, store, pic);
  ASSERT_TRUE(saved.ok() && saved->has_value());
  EXPECT_EQ((*saved)->mask, mask);

  // The job's save from a PNG made beforehand writes the same group.
  const std::string ops_file = read_file(refine_ops_path(store, key)),
                    meta_file = read_file(refine_meta_path(store, key));
  ASSERT_TRUE(clear_refine_group(store, pic).ok());
  ASSERT_TRUE(save_new_refine_mask(store, pic, w, h, 7, *encode_mask_png(mask, w, h)).ok());
  EXPECT_EQ(read_file(refine_base_path(store, key)), base_file);
  EXPECT_EQ(read_file(refine_mask_path(store, key)), base_file);
  EXPECT_EQ(read_file(refine_ops_path(store, key)), ops_file);
  EXPECT_EQ(read_file(refine_meta_path(store, key)), meta_file);

  // An edited mask differing from its base gets its own file.
  auto edited = mask;
  edited[5] = 200;
  ASSERT_TRUE(save_refine_session(store, pic, w, h, 7, mask, edited, RefineSession{}, true).ok());
  EXPECT_NE(read_file(refine_mask_path(store, key)), read_file(refine_base_path(store, key)));
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, edited);
  EXPECT_EQ(*load_refine_state(fs, store, pic, w, h, 7), RefineState(RefineLoaded{mask, R"({"ops":[],"cursor":0})"}));

  // Files written with libpng's own defaults (every filter tried, the default deflate) read the same.
  Image former(w, h, PixelLayout::L8);
  former.data = edited;
  put(refine_mask_path(store, key), testing::encode_png(former));
  former.data = mask;
  put(refine_base_path(store, key), testing::encode_png(former));
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, edited);
  EXPECT_EQ(*load_refine_state(fs, store, pic, w, h, 7), RefineState(RefineLoaded{mask, R"({"ops":[],"cursor":0})"}));
}

TEST(RefineStore, MissingStaleAndPartialGroups) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path());
  const std::string pic = "/pics/b.png", key = refine_key(pic);
  // Not even the store folder exists yet. That is the normal state before the first save, so both
  // loads report an absence and not an error.
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 7), RefineState(RefineMissing{}));
  EXPECT_FALSE(load_saved_mask(fs, store, pic)->has_value());

  const auto mask = filled(16, 200);
  ASSERT_TRUE(save_refine_session(store, pic, 4, 4, 7, mask, mask, SESSION, true).ok());
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 8), RefineState(RefineStale{}));  // other pixels
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 5, 7), RefineState(RefineStale{}));  // other size
  EXPECT_EQ(*load_refine_state(fs, "C:\\x", pic, 4, 4, 7), RefineState(RefineMissing{}));
  // The pipeline's load does not judge the seal; it hands it to the caller.
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->meta, (RefineMeta{4, 4, 7}));

  // Ops file not UTF-8, then gone: no session text. Base gone: no base.
  put(refine_ops_path(store, key), std::string("{\"ops\":\xff}"));
  // Edit text that is not UTF-8 costs only the session; the seal and the starting mask still load.
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 7), RefineState(RefineLoaded{mask, std::nullopt}));
  std::filesystem::remove(refine_ops_path(store, key));
  std::filesystem::remove(refine_base_path(store, key));
  // The seal alone decides that a group exists, so with the edit list and starting mask both gone
  // it still loads, with both fields empty.
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 7), RefineState(RefineLoaded{}));
  // A base of another size makes the group stale.
  put(refine_base_path(store, key), png_of(filled(15, 1), 5, 3));
  // The seal still matches here; it is the decoded size of the starting mask, 5 × 3 against 4 × 4,
  // that makes the group stale.
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 7), RefineState(RefineStale{}));
  // This check looks only for the meta and mask files, so it says yes even for a group the editor
  // calls stale.
  EXPECT_TRUE(refine_has_mask(store, pic));
  // Meta without its mask: nothing for the pipeline, still a group for the editor.
  std::filesystem::remove(refine_base_path(store, key));
  std::filesystem::remove(refine_mask_path(store, key));
  EXPECT_FALSE(load_saved_mask(fs, store, pic)->has_value());
  EXPECT_EQ(*load_refine_state(fs, store, pic, 4, 4, 7), RefineState(RefineLoaded{}));
  EXPECT_FALSE(refine_has_mask(store, pic));
  // A folder is no mask file; a link to one is read as the file it names.
  std::filesystem::create_directory(refine_mask_path(store, key));
  EXPECT_FALSE(refine_has_mask(store, pic));
  // The folder has to go before a link can be made under the same name.
  std::filesystem::remove(refine_mask_path(store, key));
  put(data / "elsewhere.png", png_of(mask, 4, 4));
  std::filesystem::create_symlink(data / "elsewhere.png", refine_mask_path(store, key));
  EXPECT_TRUE(refine_has_mask(store, pic));
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, mask);
  EXPECT_FALSE(refine_has_mask(store, "/pics/other.png"));
}

// Every kind of damaged group gives the editor a state or an error and the pipeline an error, and
// neither crashes nor allocates beyond the store's limit.
TEST(RefineStore, HostileFilesTable) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path());
  const std::string pic = "/pics/c.webp", key = refine_key(pic);
  const std::string good_meta = format_refine_meta({8, 8, 5});
  const auto good_png = png_of(filled(64, 128), 8, 8);
  const std::string good_png_text(good_png.begin(), good_png.end());
  const auto small = png_of(filled(12, 1), 4, 3);
  const std::string small_png(small.begin(), small.end());
  const auto huge_png = [&](uint32_t w, uint32_t h, uint8_t depth, uint8_t colour) {
    std::string png = good_png_text;
    const auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) png[at + size_t(i)] = char(uint8_t(v >> (24 - 8 * i)));
    };
    put32(16, w);
    put32(20, h);
    png[24] = char(depth);
    png[25] = char(colour);
    uint32_t c = 0xffffffffu;  // the header's checksum, so that libpng reads the size
    for (size_t i = 12; i < 29; ++i) {
      c ^= uint8_t(png[i]);
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    put32(29, ~c);
    return png;
  };

  enum class Editor { missing, stale, loaded, error };
  struct Case {
    const char* name;
    std::string meta, mask, base;  // "-" leaves the file out
    Editor editor;
    std::string pipeline;  // "" means none, "ok" a mask, else the error's text or its start
  };
  const std::string not_utf8 = "LMREFINE1\nw=8\nh=8\nfp=5\n\xc3";
  const Case cases[] = {
      {"sound", good_meta, good_png_text, good_png_text, Editor::loaded, "ok"},
      {"meta not UTF-8", not_utf8, good_png_text, "-", Editor::stale, "refine meta unreadable"},
      {"meta without fp", "LMREFINE1\nw=8\nh=8\n", good_png_text, "-", Editor::stale, "refine meta unreadable"},
      {"meta empty", "", good_png_text, "-", Editor::stale, "refine meta unreadable"},
      {"meta binary", std::string("\x89PNG\0\0", 6), good_png_text, "-", Editor::stale, "refine meta unreadable"},
      {"mask cut short", good_meta, good_png_text.substr(0, 40), "-", Editor::loaded, "failed to fill whole buffer"},
      {"mask empty", good_meta, "", "-", Editor::loaded, "File is empty (0 bytes)"},
      {"mask not a PNG", good_meta, testing::encode_jpeg(testing::pattern_rgb(8, 8)), "-", Editor::loaded,
       "Not a PNG file"},
      {"mask of another size", good_meta, small_png, "-", Editor::loaded, "refine mask size differs from its meta"},
      {"mask claims a huge size", good_meta, huge_png(30000, 30000, 8, 0), "-", Editor::loaded,
       "Image too large: 30000\u00d730000"},
      {"mask beyond the memory limit", good_meta, huge_png(12000, 12000, 16, 6), "-", Editor::loaded,
       "Memory limit exceeded"},
      {"mask in colour", good_meta, testing::encode_png(testing::pattern_rgb(8, 8)), "-", Editor::loaded, "ok"},
      {"base cut short", good_meta, good_png_text, good_png_text.substr(0, 60), Editor::error, "ok"},
      {"base claims a huge size", good_meta, good_png_text, huge_png(20000, 20000, 8, 0), Editor::error, "ok"},
      {"base of another size", good_meta, good_png_text, small_png, Editor::stale, "ok"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(store);
    if (c.meta != "-") put(refine_meta_path(store, key), c.meta);
    if (c.mask != "-") put(refine_mask_path(store, key), c.mask);
    if (c.base != "-") put(refine_base_path(store, key), c.base);
    put(refine_ops_path(store, key), "{not json");  // never parsed by the store: kept as text

    auto state = load_refine_state(fs, store, pic, 8, 8, 5);
    switch (c.editor) {
      case Editor::missing: EXPECT_EQ(*state, RefineState(RefineMissing{})) << c.name; break;
      case Editor::stale: EXPECT_EQ(*state, RefineState(RefineStale{})) << c.name; break;
      case Editor::loaded:
        ASSERT_TRUE(state.ok()) << c.name << ": " << state.error().message;
        EXPECT_EQ(std::get<RefineLoaded>(*state).session_text, "{not json") << c.name;
        break;
      case Editor::error: EXPECT_FALSE(state.ok()) << c.name; break;
    }
    auto saved = load_saved_mask(fs, store, pic);
    if (c.pipeline == "ok") {
      ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.error().message;
      ASSERT_TRUE(saved->has_value()) << c.name;
      EXPECT_EQ((*saved)->mask.size(), 64u) << c.name;
    } else {
      ASSERT_FALSE(saved.ok()) << c.name;
      EXPECT_EQ(saved.error().message.substr(0, c.pipeline.size()), c.pipeline) << c.name;
      EXPECT_NE(saved.error().kind, CoreErrorKind::internal) << c.name;
    }
  }

  // A file past the store's limit is refused by its length, never read whole.
  std::filesystem::remove_all(store);
  std::filesystem::create_directories(store);
  put(refine_meta_path(store, key), good_meta);
  std::filesystem::resize_file(refine_meta_path(store, key), MASK_ALLOC_LIMIT + 1);  // sparse
  auto big = load_saved_mask(fs, store, pic);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "file is larger than 536870912 bytes");
  EXPECT_FALSE(load_refine_state(fs, store, pic, 8, 8, 5).ok());
  // A folder where the meta file should be is a read error, not a crash.
  std::filesystem::remove(refine_meta_path(store, key));
  std::filesystem::create_directory(refine_meta_path(store, key));
  EXPECT_EQ(load_saved_mask(fs, store, pic).error().kind, CoreErrorKind::io);
}

TEST(RefineStore, SaveFailuresAndTheirTexts) {
  TempDir data;
  const std::string pic = "/pics/d.jpg", key = refine_key(pic);
  const auto mask = filled(4, 9);

  put(data / "file", "x");
  auto no_folder = save_refine_session(data / "file/refine", pic, 2, 2, 1, mask, mask, SESSION, true);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Cannot create the mask folder: Not a directory (os error 20)");

  const std::string store = refine_store_dir(data.path());
  auto short_mask = save_refine_session(store, pic, 3, 3, 1, mask, mask, SESSION, true);
  ASSERT_FALSE(short_mask.ok());
  EXPECT_EQ(short_mask.error(), "mask length does not match size");
  EXPECT_EQ(encode_mask_png({}, 2, 2).error(),
            core_error(CoreErrorKind::invalidOptions, "mask length does not match size"));
  EXPECT_TRUE(encode_mask_png(filled(5, 1), 2, 2).ok());  // extra bytes are not written
}

// A save that fails part-way, at a file or at an encoding, leaves the old group as it was and no
// temporary behind.
TEST(RefineStore, SaveFailingPartWayKeepsTheOldGroup) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path());
  const std::string pic = "/pics/e.jpg", key = refine_key(pic);
  ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 10), filled(4, 10), RefineSession{}, true).ok());
  const RefineState old = RefineLoaded{filled(4, 10), R"({"ops":[],"cursor":0})"};
  const std::vector<std::string> group = names_in(store);

  auto short_mask = save_refine_session(store, pic, 2, 2, 1, filled(4, 20), filled(3, 20), SESSION, true);
  EXPECT_EQ(short_mask.error(), "mask length does not match size");
  EXPECT_EQ(*load_refine_state(fs, store, pic, 2, 2, 1), old);
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, filled(4, 10));
  EXPECT_EQ(names_in(store), group);

  std::filesystem::remove(refine_mask_path(store, key));
  std::filesystem::create_directory(refine_mask_path(store, key));  // the mask cannot be replaced
  auto failed = save_refine_session(store, pic, 2, 2, 1, filled(4, 20), filled(4, 20), SESSION, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Cannot save the mask: Is a directory (os error 21)");
  EXPECT_EQ(*load_refine_state(fs, store, pic, 2, 2, 1), old);
  EXPECT_EQ(names_in(store), group);

  // The next save that can write its files replaces the group.
  std::filesystem::remove(refine_mask_path(store, key));
  ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 20), filled(4, 30), SESSION, true).ok());
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, filled(4, 30));
  EXPECT_EQ(names_in(store), group);
}

// The kill test's groups: a picture's old group, and the new one a child saves over it.
constexpr uint32_t KW = 24, KH = 16;
constexpr char KILLED_PICTURE[] = "/pics/killed.jpg";
struct Group {
  std::vector<uint8_t> base, mask;
  RefineSession session;
};
Group old_group() { return {filled(KW * KH, 10), ramp(KW * KH, 3), SESSION}; }
Group new_group() { return {filled(KW * KH, 200), ramp(KW * KH, 7), RefineSession{{ResetOp{}}, 1}}; }

// The kill test's child: saves the new group over the store given in LUMETO_REFINE_SAVE_JOB
// ("<step> <write the base: 0 or 1> <store>"), killing itself with SIGKILL right after that step of
// the save. Exits 0 when the save ended before the step came.
void save_if_child() {
  const char* job = std::getenv("LUMETO_REFINE_SAVE_JOB");
  if (!job) return;
  std::istringstream in(job);
  static int steps_left = 0;
  int write_base = 0;
  std::string store;
  in >> steps_left >> write_base >> store;
  set_refine_save_step_hook_for_testing([] {
    if (--steps_left == 0) ::raise(SIGKILL);
  });
  const Group g = new_group();
  (void)save_refine_session(store, KILLED_PICTURE, KW, KH, 5, g.base, g.mask, g.session, write_base != 0);
  std::_Exit(0);
}

// A group as the editor and the pipeline read it; none when either finds no whole group.
struct Seen {
  std::vector<uint8_t> base, mask;
  std::string ops;
  bool operator==(const Seen&) const = default;
};
std::optional<Seen> seen(const std::string& store) {
  LocalFs fs;
  auto state = load_refine_state(fs, store, KILLED_PICTURE, KW, KH, 5);
  auto saved = load_saved_mask(fs, store, KILLED_PICTURE);
  const auto* loaded = state ? std::get_if<RefineLoaded>(&*state) : nullptr;
  if (!loaded || !loaded->base || !loaded->session_text || !saved || !*saved) return std::nullopt;
  return Seen{*loaded->base, (*saved)->mask, *loaded->session_text};
}

// A save killed after each of its steps in turn, the group then read by the next opener or after
// the start-up sweep: always the old group or the new one whole, the new one from the commit on,
// and after the sweep nothing but the group's four files.
TEST(RefineStore, ASaveKilledAtAnyStepLeavesTheOldGroupOrTheNew) {
  save_if_child();
  const Group before = old_group(), after = new_group();
  const std::string key = refine_key(KILLED_PICTURE);
  const std::vector<std::string> four = {key + ".base.png", key + ".mask.png", key + ".meta", key + ".ops.json"};
  for (const bool write_base : {true, false}) {
    const Seen old_seen{before.base, before.mask, json::to_json(before.session)};
    const Seen new_seen{write_base ? after.base : before.base, after.mask, json::to_json(after.session)};
    for (const bool startup_first : {false, true}) {
      int olds = 0, news = 0;
      for (int step = 1;; ++step) {
        SCOPED_TRACE(std::string(write_base ? "with" : "without") + " the base, " +
                     (startup_first ? "start-up" : "open") + " first, killed after step " + std::to_string(step));
        ASSERT_LT(step, 20);
        TempDir data;
        const std::string store = refine_store_dir(data.path());
        ASSERT_TRUE(
            save_refine_session(store, KILLED_PICTURE, KW, KH, 5, before.base, before.mask, before.session, true).ok());
        const std::string job = std::to_string(step) + " " + (write_base ? "1 " : "0 ") + store;
        const int exit = testing::child_exit(testing::spawn_current_test({"LUMETO_REFINE_SAVE_JOB=" + job}));
        ASSERT_TRUE(exit == 0 || exit == -SIGKILL) << exit;

        if (startup_first) remove_abandoned_refine_temporaries(store);
        const std::optional<Seen> now = seen(store);
        ASSERT_TRUE(now == old_seen || now == new_seen);
        // One step commits: once the new group shows, every later stop shows it too.
        if (news) {
          EXPECT_EQ(now, new_seen);
        }
        ++(now == new_seen ? news : olds);
        remove_abandoned_refine_temporaries(store);
        EXPECT_EQ(names_in(store), four);
        EXPECT_EQ(seen(store), now);
        if (exit == 0) break;
      }
      // Stopped before the commit (after the opening step, or after a file's temporary) the old
      // group shows; from the commit on (each rename, the journal's removal, the end) the new one.
      EXPECT_EQ(olds, write_base ? 5 : 4);
      EXPECT_EQ(news, write_base ? 7 : 6);
    }
  }
}

// A journal left by a save that committed is finished by the next opener; a file under the
// journal's name that is not such a journal renames nothing and goes.
TEST(RefineStore, OnlyAWholeJournalOfTheGroupIsFinished) {
  const std::string pic = "/pics/j.jpg", key = refine_key(pic), other = refine_key("/pics/other.jpg");
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string mask_tmp = key + ".mask.tmp" + dead + "-1", meta_tmp = key + ".tmp" + dead + "-2";
  const std::string header = "LMREFINEJOURNAL1\n";
  struct Case {
    const char* what;
    std::string journal;
    bool finished;
  };
  const Case cases[] = {
      {"as a save writes it", header + mask_tmp + "\n" + meta_tmp + "\n", true},
      {"a temporary already renamed", header + key + ".ops.tmp" + dead + "-3\n" + mask_tmp + "\n" + meta_tmp + "\n",
       true},
      {"no header", mask_tmp + "\n" + meta_tmp + "\n", false},
      {"cut off", header + mask_tmp + "\n" + meta_tmp, false},
      {"an empty line", header + mask_tmp + "\n\n" + meta_tmp + "\n", false},
      {"another group's temporary", header + other + ".mask.tmp" + dead + "-1\n", false},
      {"a name in another folder", header + key + ".mask.tmp" + dead + "-1/../../x\n", false},
      {"not a temporary", header + key + ".mask.png\n", false},
      {"a file named twice", header + mask_tmp + "\n" + key + ".mask.tmp" + dead + "-9\n", false},
      {"past the size a journal takes", header + mask_tmp + "\n" + std::string(5000, 'x') + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data;
    LocalFs fs;
    const std::string store = refine_store_dir(data.path());
    ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 10), filled(4, 10), RefineSession{}, true).ok());
    put(store + "/" + mask_tmp, png_of(filled(4, 99), 2, 2));
    put(store + "/" + meta_tmp, format_refine_meta({2, 2, 2}));
    put(store + "/" + key + ".journal", c.journal);
    auto saved = load_saved_mask(fs, store, pic);
    ASSERT_TRUE(saved.ok() && *saved);
    EXPECT_EQ((*saved)->mask, filled(4, c.finished ? 99 : 10));
    EXPECT_EQ((*saved)->meta, (RefineMeta{2, 2, c.finished ? 2u : 1u}));
    EXPECT_FALSE(std::filesystem::exists(store + "/" + key + ".journal"));
    remove_abandoned_refine_temporaries(store);
    EXPECT_EQ(names_in(store).size(), 4u);
  }

  // A clear drops an unfinished save with the group: nothing brings it back.
  TempDir data;
  const std::string store = refine_store_dir(data.path());
  ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 10), filled(4, 10), RefineSession{}, true).ok());
  put(store + "/" + mask_tmp, png_of(filled(4, 99), 2, 2));
  put(store + "/" + meta_tmp, format_refine_meta({2, 2, 2}));
  put(store + "/" + key + ".journal", cases[0].journal);
  ASSERT_TRUE(clear_refine_group(store, pic).ok());
  remove_abandoned_refine_temporaries(store);
  EXPECT_TRUE(names_in(store).empty());
}

TEST(RefineStore, ClearRemovesTheGroupAndStopsAtAFailure) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path());
  const std::string pic = "/pics/f.jpg", key = refine_key(pic), other = "/pics/g.jpg";
  ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 1), filled(4, 1), SESSION, true).ok());
  ASSERT_TRUE(save_refine_session(store, other, 2, 2, 1, filled(4, 1), filled(4, 1), SESSION, false).ok());
  ASSERT_TRUE(clear_refine_group(store, pic).ok());
  ASSERT_TRUE(clear_refine_group(store, pic).ok());  // nothing left to remove
  EXPECT_EQ(names_in(store).size(), 3u);             // the other picture's group
  EXPECT_TRUE(clear_refine_group(data / "none", pic).ok());

  ASSERT_TRUE(save_refine_session(store, pic, 2, 2, 1, filled(4, 1), filled(4, 1), SESSION, true).ok());
  std::filesystem::remove(refine_base_path(store, key));
  std::filesystem::create_directories(refine_base_path(store, key) + "/inner");
  auto stopped = clear_refine_group(store, pic);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "Cannot remove the saved mask: Is a directory (os error 21)");
  EXPECT_FALSE(std::filesystem::exists(refine_meta_path(store, key)));
  EXPECT_FALSE(std::filesystem::exists(refine_mask_path(store, key)));
  EXPECT_TRUE(std::filesystem::exists(refine_ops_path(store, key)));  // after the failure: kept
}

TEST(RefineStore, StartUpRemovesOnlyTheTemporariesOfEndedSaves) {
  TempDir data;
  const std::string store = refine_store_dir(data.path());
  const std::string key = refine_key("/pics/f.jpg");
  const std::string dead = std::to_string(testing::ended_process_id());
  const std::string self = std::to_string(::getpid()), alive = std::to_string(::getppid());
  ASSERT_TRUE(save_refine_session(store, "/pics/f.jpg", 2, 2, 1, filled(4, 1), filled(4, 1), SESSION, true).ok());
  const std::vector<std::string> group = names_in(store);

  const std::vector<std::string> abandoned = {
      key + ".base.tmp" + dead + "-0",
      key + ".ops.tmp" + dead + "-1",
      key + ".mask.tmp" + dead + "-2",
      key + ".tmp" + dead + "-3",
  };
  const std::vector<std::string> kept = {
      key + ".mask.tmp" + self + "-4",   // a save of this process may be writing it
      key + ".mask.tmp" + alive + "-5",  // so may another running process
      "notes.tmp" + dead + "-6",         // not a group's file
      "0123456789ABCDEF.tmp" + dead + "-7",
      key + ".png.tmp" + dead + "-8",
      key + "0.tmp" + dead + "-9",
      key + ".tmp" + dead,
      key + ".tmp" + dead + "-1-2",
      key + ".tmp" + dead + "-1.bak",
      key + ".tmp-1",
      "my photo.jpg",
  };
  for (const auto& name : abandoned) put(store + "/" + name, "x");
  for (const auto& name : kept) put(store + "/" + name, "x");
  // Only regular files go: a folder or a link under such a name is not the store's doing.
  std::filesystem::create_directory(store + "/" + key + ".ops.tmp" + dead + "-10");
  std::filesystem::create_symlink(store + "/my photo.jpg", store + "/" + key + ".base.tmp" + dead + "-11");

  remove_abandoned_refine_temporaries(store);
  std::vector<std::string> want = group;
  want.insert(want.end(), kept.begin(), kept.end());
  want.push_back(key + ".ops.tmp" + dead + "-10");
  want.push_back(key + ".base.tmp" + dead + "-11");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(store), want);
  EXPECT_TRUE(std::holds_alternative<RefineLoaded>(*load_refine_state(LocalFs(), store, "/pics/f.jpg", 2, 2, 1)));

  // No store folder yet: nothing is made.
  remove_abandoned_refine_temporaries(data / "none");
  EXPECT_FALSE(std::filesystem::exists(data / "none"));
}

// Two writers of one picture (an editor commit and the background-removal job, say) at once: every
// group a reader sees, and the one left at the end, comes whole from one writer.
TEST(RefineStore, ConcurrentSavesOfOnePictureNeverMix) {
  TempDir data;
  LocalFs fs;
  const std::string store = refine_store_dir(data.path());
  const std::string pic = "/pics/h.jpg";
  constexpr uint32_t W = 64, H = 48;
  const auto session_of = [](uint8_t v) { return RefineSession{{StrokeOp{"erase", double(v), 0, {}}}, 1}; };
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0}, failures{0}, seen{0};

  std::vector<std::thread> writers;
  for (uint8_t v : {uint8_t(50), uint8_t(150)}) {
    writers.emplace_back([&, v] {
      for (int i = 0; i < 40; ++i) {
        if (!save_refine_session(store, pic, W, H, 99, filled(W * H, v), filled(W * H, uint8_t(v + 1)), session_of(v),
                                 true)
                 .ok())
          ++failures;
      }
    });
  }
  const auto consistent = [&] {
    auto state = load_refine_state(fs, store, pic, W, H, 99);
    if (!state.ok()) return false;
    if (std::holds_alternative<RefineMissing>(*state)) return true;
    const auto* loaded = std::get_if<RefineLoaded>(&*state);
    if (!loaded || !loaded->base || !loaded->session_text) return false;
    const uint8_t v = (*loaded->base)[0];
    auto saved = load_saved_mask(fs, store, pic);
    ++seen;
    return *loaded->base == filled(W * H, v) && *loaded->session_text == json::to_json(session_of(v)) && saved.ok();
  };
  std::thread reader([&] {
    while (!stop) {
      if (!consistent()) ++mixed;
    }
  });
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  ASSERT_TRUE(consistent());
  auto last = std::get<RefineLoaded>(*load_refine_state(fs, store, pic, W, H, 99));
  EXPECT_EQ((*load_saved_mask(fs, store, pic))->mask, filled(W * H, uint8_t((*last.base)[0] + 1)));
  EXPECT_EQ(names_in(store).size(), 4u);  // no temporary left behind
}

TEST(RefineStore, KeyLockHoldsOffSavesOfThatPictureOnly) {
  TempDir data;
  const std::string store = refine_store_dir(data.path());
  std::atomic<bool> saved{false}, other_saved{false};
  std::thread saver, other;
  {
    RefineKeyLock held(store, "/pics/i.jpg");
    // The holder itself may go on using the store.
    ASSERT_TRUE(save_refine_session(store, "/pics/i.jpg", 1, 1, 1, filled(1, 1), filled(1, 1), {}, true).ok());
    saver = std::thread(
        [&] { saved = save_refine_session(store, "/pics/i.jpg", 1, 1, 2, filled(1, 2), filled(1, 2), {}, true).ok(); });
    other = std::thread([&] {
      other_saved = save_refine_session(store, "/pics/j.jpg", 1, 1, 2, filled(1, 2), filled(1, 2), {}, true).ok();
    });
    other.join();
    EXPECT_TRUE(other_saved);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(saved);
  }
  saver.join();
  EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace lumeto
