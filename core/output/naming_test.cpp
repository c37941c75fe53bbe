/*
 * Pins the naming rules along the way a name takes, from the text of one stem to a file in the
 * output folder. Tables feed the text functions first; the plan tests then use a FakeProbe for the
 * picture headers and a MemoryFs for the folder, so no picture is decoded. The write tests drive
 * write_unique_output and OutputFolderIndex, where a taken name, in whatever case, must lead to
 * the next number and leave the older file as it was. Files put in a folder beforehand hold other
 * bytes than the new ones, so an overwrite shows up.
 */
#include "core/output/naming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/testing/forwarding_fs.h"
#include "core/testing/memory_fs.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::MemoryFs;

// Options with renaming switched on, unlike default_rename_options(). The plan reports issues such
// as "reserved" under these and not under the defaults, so the two are not interchangeable in the
// tables below.
RenameOptions pattern(std::string prefix, bool keep, bool number, uint32_t start, uint8_t padding, std::string suffix,
                      std::string sep = "_") {
  RenameOptions o;
  o.enabled = true;
  o.prefix = std::move(prefix);
  o.keepName = keep;
  o.numbering = number;
  o.start = start;
  o.padding = padding;
  o.suffix = std::move(suffix);
  o.separator = std::move(sep);
  return o;
}

TEST(RenamePlanText, CompactRecords) {
  EXPECT_EQ(json::to_json(std::vector<RenamePlanEntry>{
                {0, "a.jpg", "a.jpg", {}}, {1, "b?.jpg", "b_.jpg", {RenameIssue::illegal, RenameIssue::exists}}}),
            R"([{"index":0,"oldName":"a.jpg","newName":"a.jpg","issues":[]},)"
            R"({"index":1,"oldName":"b?.jpg","newName":"b_.jpg","issues":["illegal","exists"]}])");
}

TEST(ApplyRename, Table) {
  struct Case {
    RenameOptions o;
    std::string stem;
    uint64_t index;
    std::string want;
  };
  // The parts present are joined by the separator in the order prefix, stem, number, suffix. The
  // number is start plus index, padded with zeros: start 1 and index 2 give 3, written "003" at
  // padding 3. At start 4294967295 and index 1 the sum no longer fits 32 bits and must not wrap to
  // 0.
  const Case cases[] = {
      {default_rename_options(), "IMG_77", 5, "IMG_77"},
      {pattern("shop", true, true, 1, 3, ""), "IMG_77", 2, "shop_IMG_77_003"},
      {pattern("", false, false, 1, 3, ""), "keep", 0, "keep"},               // nothing present
      {pattern("", true, true, 4294967295u, 3, ""), "x", 1, "x_4294967296"},  // 64-bit sum
      {pattern("", false, true, 7, 20, ""), "x", 0, "000000000007"},          // at most 12 digits
      {pattern("", false, true, 7, 0, ""), "x", 0, "7"},
      {pattern("", false, true, 1234, 2, ""), "x", 0, "1234"},  // never cut
      {pattern("a", true, false, 1, 3, "z", ""), "mid", 0, "amidz"},
      {pattern("a", true, false, 1, 3, "", " - "), "", 0, "a - "},       // empty stem still a part
      {pattern("p/", true, false, 1, 3, ":s", "|"), "n", 0, "p/|n|:s"},  // not cleaned here
  };
  for (const Case& c : cases) EXPECT_EQ(apply_rename(c.o, c.stem, c.index), c.want) << c.want;
  EXPECT_FALSE(default_rename_options().enabled);
  EXPECT_EQ(default_rename_options().separator, "_");
}

TEST(SanitizeStem, Table) {
  // 70 characters of three bytes make 210 bytes. The limit is 160, which falls inside the 54th
  // character, so 53 whole characters remain: 53 * 3 = 159 bytes.
  std::string thai;
  for (int i = 0; i < 70; ++i) thai += "\xE0\xB8\x81";  // U+0E01, three bytes
  struct Case {
    std::string in, want;
  };
  // Dots and blanks at the ends go, and a stem with nothing left becomes "image". The part before
  // the first dot decides whether a name is reserved, but the "_" goes at the end of the whole
  // stem, hence "Com1.backup_". In the last row 162 bytes are cut to 160, which leaves a blank as
  // the last byte.
  const Case cases[] = {
      {"a/b:c", "a_b_c"},
      {"...", "image"},
      {"   ", "image"},
      {"", "image"},
      {"COM1", "COM1_"},
      {"Com1.backup", "Com1.backup_"},
      {"con", "con_"},
      {"CON .txt", "CON .txt"},  // part before the dot is "CON " with a blank
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"LPT9", "LPT9_"},
      {" name. . ", "name"},
      {"\xE3\x80\x80wide\xE3\x80\x80", "wide"},  // U+3000 is white space
      {"tab\tin", "tab_in"},
      {"ctl\xC2\x85", "ctl_"},  // U+0085 is a forbidden two-byte character
      {"<>\"\\|?*", "_______"},
      {"..", "image"},
      {thai, thai.substr(0, 159)},  // cut on a character boundary
      {std::string(200, 'x'), std::string(160, 'x')},
      {std::string(159, 'x') + " yz", std::string(159, 'x') + " "},  // no trim after the cut
  };
  for (const Case& c : cases) {
    const std::string got = sanitize_stem(c.in);
    EXPECT_EQ(got, c.want) << "input " << c.in;
    EXPECT_EQ(got.find('/'), std::string::npos);
  }
  // The length is passed because a string built from the literal alone would end at the zero byte,
  // and the test would see just "a".
  EXPECT_EQ(sanitize_stem(std::string("a\0b", 3)), "a_b");
  // Starting with NUL is not enough to be reserved: the part before the dot is here the whole 160
  // bytes, so no "_" is added and the size stays at the limit.
  EXPECT_EQ(sanitize_stem(std::string(160, 'x').replace(0, 3, "NUL")).size(), 160u);
  EXPECT_EQ(sanitize_stem("nul.tar"), "nul.tar_");
}

TEST(SanitizeStem, AnyBytesGiveOnePlainName) {
  // Generated stems of arbitrary bytes, broken UTF-8 included: the cleaned stem is never empty,
  // never longer than the mark allows, never a path of more than one component.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // A xorshift generator with a fixed seed, so a failing round comes back the same on the next
  // run. Its state must not start at zero, since it would then stay zero.
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Pieces that random bytes would seldom form: separators, dots, blanks of one and three bytes, a
  // forbidden two-byte character, a three-byte sequence missing its last byte, a byte that UTF-8
  // does not use, and a device name.
  const std::string pieces[] = {"/", "\\", "..", ".", " ", "\xE3\x80\x80", "\xC2\x85", "\xE0\xB8", "\xFF", "CON", "a"};
  for (int round = 0; round < 2000; ++round) {
    std::string stem;
    // Between 0 and 69 parts of one to three bytes, so stems range from empty to 207 bytes, past
    // the point where the cut sets in.
    const int parts = int(next() % 70);
    for (int i = 0; i < parts; ++i) {
      if (next() % 3 == 0) {
        stem += char(next() % 256);
      } else {
        stem += pieces[next() % std::size(pieces)];
      }
    }
    const std::string clean = sanitize_stem(stem);
    ASSERT_FALSE(clean.empty());
    // The one byte over the limit is room for the "_" that a reserved name gets.
    ASSERT_LE(clean.size(), MAX_STEM_BYTES + 1);
    ASSERT_EQ(clean.find_first_of(std::string("/\\\0", 3)), std::string::npos) << stem;
    ASSERT_NE(clean, ".");
    ASSERT_NE(clean, "..");
    // A clean stem passes through the replacement unchanged, so cleaning it a second time cannot
    // bring in another "_" for a forbidden character.
    ASSERT_EQ(replace_forbidden_chars(clean), clean);
  }
}

TEST(ReservedNames, Table) {
  struct Case {
    std::string in;
    bool want;
  };
  // Blanks around the whole name do not hide a device name, as " aux " shows, but a blank between
  // it and the dot does. COM and LPT count with a single digit from 1 up, so COM0 and COM10 are
  // ordinary names.
  const Case cases[] = {{"con", true},     {"Con.tar", true},  {" aux ", true},  {"PRN. . .", true},
                        {"NUL", true},     {"CONSOLE", false}, {"COM10", false}, {"COM0", false},
                        {"CON .x", false}, {"xCON", false},    {"", false},      {"lpt1.a.b", true}};
  for (const Case& c : cases) EXPECT_EQ(is_reserved_device_name(c.in), c.want) << c.in;
}

TEST(ValidateNamePart, Table) {
  using I = RenameIssue;
  struct Case {
    std::string in;
    std::vector<I> want;
  };
  // This function reports and does not clean. The issues are compared as a list, so their order
  // counts: illegal or reserved comes before trailingDot. A blank at the end is reported as
  // trailingDot too, while blanks at the front are no issue. 161 bytes is one more than the limit.
  const Case cases[] = {
      {"", {}},
      {"fine", {}},
      {"a:b", {I::illegal}},
      {"CON", {I::reserved}},
      {"name.", {I::trailingDot}},
      {"name. ", {I::trailingDot}},
      {"name ", {I::trailingDot}},
      {" ", {I::trailingDot}},
      {"  lead", {}},
      {std::string(161, 'a'), {I::tooLong}},
      {"a:b.", {I::illegal, I::trailingDot}},
      {"CON. ", {I::reserved, I::trailingDot}},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_name_part(c.in), c.want) << c.in;
}

TEST(LowerName, FullUnicodeMapping) {
  EXPECT_EQ(lower_name("ÀÉ.JPG"), "àé.jpg");
  // The lowered text can be longer than the input: two bytes go in and three come out, "i" and the
  // combining dot U+0307. Code that lowers a name in place would have no room for it.
  EXPECT_EQ(lower_name("İ"), "i\xCC\x87");  // full mapping: two code points
}

// Headers the fake prober knows: everything else "cannot be read".
struct FakeProbe {
  std::map<std::string, ProbeInfo> known;
  // The lookup is by the exact path, case included, so a key must be spelled as the plan will ask
  // for it. An unknown path gives an error, which sends the plan to its fallback: the source's own
  // extension in lower case, as in "SCAN.jpeg".
  Result<ProbeInfo> operator()(const std::string& path) const {
    auto it = known.find(path);
    if (it == known.end()) return core_error(CoreErrorKind::unsupported, "unknown");
    return it->second;
  }
};

ProbeInfo info(uint32_t w, uint32_t h, OutputFormat f) {
  ProbeInfo p;
  p.width = w;
  p.height = h;
  p.format = f;
  return p;
}

TEST(PlanOutputNames, Table) {
  using I = RenameIssue;
  MemoryFs fs;
  // The folder holds "Taken.jpg" to meet "taken.jpg" in another case, and both "x.jpg" and
  // "x_2.jpg" so that the first free name for "x" is number 3.
  fs.put("/out/Taken.jpg", {1});
  fs.put("/out/x.jpg", {1});
  fs.put("/out/x_2.jpg", {1});
  FakeProbe probe;
  probe.known["/in/beach.PNG"] = info(4000, 3000, OutputFormat::png);
  probe.known["/in/A.jpg"] = info(10, 10, OutputFormat::jpeg);
  probe.known["/in/a.png"] = info(10, 10, OutputFormat::png);
  probe.known["/in/taken.webp"] = info(10, 10, OutputFormat::webp);
  probe.known["/in/x.png"] = info(10, 10, OutputFormat::png);
  probe.known["/in/Taken.png"] = info(10, 10, OutputFormat::png);
  probe.known["/in/con.png"] = info(10, 10, OutputFormat::png);

  // A 1200 by 1200 box with the aspect kept. The 4000 by 3000 picture is scaled by 1200 / 4000 =
  // 0.3 to 1200 by 900, which is where the tag "_1200x900" comes from.
  ResizeOptions jpeg;
  jpeg.format = FormatChoice::jpeg;
  jpeg.width = 1200;
  jpeg.height = 1200;
  jpeg.keepAspect = true;
  ResizeOptions tagged = jpeg;
  tagged.nameSuffix = true;
  ResizeOptions no_size = tagged;
  no_size.width = no_size.height = 0;  // the size step fails: no tag
  ResizeOptions source;
  source.format = FormatChoice::source;
  const RenameOptions off = default_rename_options();
  // With "none" the files in /out play no part, so taken.webp becomes plain "taken.jpg"; with /out
  // the same picture becomes "taken_2.jpg".
  const std::optional<std::string> out = "/out", none;

  struct Case {
    std::vector<std::string> paths;
    ResizeOptions resize;
    RenameOptions rename;
    std::optional<std::string> dir;
    std::vector<std::pair<std::string, std::vector<I>>> want;
  };
  // Names are compared after the new extension is set and without regard to case: A.jpg and a.png
  // both aim at "a.jpg", so the second gets "_2" and the issue "duplicate". In the last row the
  // "/" of the prefix is first replaced, giving "a_b.A" and "a_b.a", and these then collide in the
  // same way.
  const Case cases[] = {
      {{"/in/beach.PNG"}, jpeg, off, none, {{"beach.jpg", {}}}},
      {{"/in/beach.PNG"}, tagged, off, none, {{"beach_1200x900.jpg", {}}}},
      {{"/in/beach.PNG"}, no_size, off, none, {{"beach.jpg", {}}}},
      {{"/in/A.jpg", "/in/a.png"}, jpeg, off, none, {{"A.jpg", {}}, {"a_2.jpg", {I::duplicate}}}},
      {{"/in/taken.webp"}, jpeg, off, out, {{"taken_2.jpg", {I::exists}}}},  // case-insensitive
      {{"/in/taken.webp"}, jpeg, off, none, {{"taken.jpg", {}}}},
      {{"/in/x.png"}, jpeg, off, out, {{"x_3.jpg", {I::exists}}}},
      // The plan's set holds the names chosen, so the second plain "taken.jpg" meets the folder's
      // file, not the first picture: one reason, "exists".
      {{"/in/taken.webp", "/in/Taken.png"},
       jpeg,
       off,
       out,
       {{"taken_2.jpg", {I::exists}}, {"Taken_3.jpg", {I::exists}}}},
      {{"/in/SCAN.JPEG"}, jpeg, off, none, {{"SCAN.jpeg", {}}}},              // cannot be probed
      {{"/in/bad\xFF.PNG"}, jpeg, off, none, {{"bad\xEF\xBF\xBD.png", {}}}},  // text of a broken name
      {{"/in/a.png", "/in/taken.webp"}, source, off, none, {{"a.png", {}}, {"taken.webp", {}}}},
      {{"/in/con.png"}, source, off, none, {{"con_.png", {}}}},  // no issues when off
      {{"/in/con.png"}, source, pattern("", true, false, 1, 3, ""), none, {{"con_.png", {I::reserved}}}},
      {{"/in/A.jpg", "/in/a.png"},
       jpeg,
       pattern("shop", false, true, 1, 2, ""),
       none,
       {{"shop_01.jpg", {}}, {"shop_02.jpg", {}}}},
      {{"/in/A.jpg", "/in/a.png"},
       jpeg,
       pattern("a/b", true, false, 1, 3, "", "."),
       none,
       {{"a_b.A.jpg", {I::illegal}}, {"a_b.a_2.jpg", {I::illegal, I::duplicate}}}},
  };
  for (const Case& c : cases) {
    const auto plan = plan_output_names_with(probe, fs, c.paths, c.resize, c.rename, CropOptions{}, c.dir);
    ASSERT_EQ(plan.size(), c.want.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].index, i);
      // oldName is text for display, not the raw file name: the byte 0xFF in one of the paths
      // comes out as U+FFFD, so it cannot serve to open the file again.
      EXPECT_EQ(plan[i].oldName, path_text(path_file_name(c.paths[i])));
      EXPECT_EQ(plan[i].newName, c.want[i].first);
      EXPECT_EQ(plan[i].issues, c.want[i].second) << c.want[i].first;
    }
  }
}

TEST(PlanOutputNames, CropShapesTheSizeTag) {
  FakeProbe probe;
  probe.known["/in/p.jpg"] = info(1000, 800, OutputFormat::jpeg);
  ResizeOptions o;
  o.format = FormatChoice::source;
  o.width = 400;
  o.keepAspect = true;
  o.nameSuffix = true;
  CropOptions crop;
  crop.enabled = true;
  crop.aspect = CropAspectRatio{1, 1};
  MemoryFs fs;
  const auto plan = plan_output_names_with(probe, fs, {"/in/p.jpg"}, o, default_rename_options(), crop, std::nullopt);
  // The crop is applied before the resize: 1000 by 800 cut to 1:1 is 800 by 800, and a width of
  // 400 then gives 400 by 400. Sizing the uncropped picture would give 400x320.
  EXPECT_EQ(plan[0].newName, "p_400x400.jpg");
}

const std::vector<uint8_t> kBytes = {1, 2, 3};

TEST(WriteUniqueOutput, TakesTheNextFreeNumber) {
  MemoryFs fs;
  fs.put("/out/x.jpg", {9});
  fs.put("/out/x_2.jpg", {9});
  auto r = write_unique_output(fs, "/out", "x", "", "jpg", kBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/out/x_3.jpg");
  EXPECT_TRUE(r->renamed);
  EXPECT_EQ(fs.bytes("/out/x.jpg"), std::vector<uint8_t>{9});  // untouched

  // The slash at the end of the folder must not be doubled in the path. The suffix goes in after
  // the stem, and renamed stays false because no number was needed.
  auto plain = write_unique_output(fs, "/out/", "new", "_10x20", "png", kBytes);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, "/out/new_10x20.png");
  EXPECT_FALSE(plain->renamed);
  EXPECT_EQ(fs.bytes(plain->path), kBytes);
}

TEST(WriteUniqueOutput, AgreesWithThePlanWhateverTheCase) {
  MemoryFs fs;
  fs.put("/out/Photo.JPG", {9});
  auto r = write_unique_output(fs, "/out", "photo", "", "jpg", kBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/out/photo_2.jpg");
  FakeProbe probe;
  probe.known["/in/photo.png"] = info(5, 5, OutputFormat::png);
  ResizeOptions o;
  o.format = FormatChoice::jpeg;
  // The plan needs a folder as it was before the write. In fs, "photo_2.jpg" exists by now, so the
  // plan would move on to number 3 and the two could not be compared.
  MemoryFs before;
  before.put("/out/Photo.JPG", {9});
  const auto plan = plan_output_names_with(probe, before, {"/in/photo.png"}, o, default_rename_options(), {},
                                           std::string("/out"));
  EXPECT_EQ("/out/" + plan[0].newName, r->path);
}

TEST(WriteUniqueOutput, CleansTheStemAndStaysInTheFolder) {
  MemoryFs fs;
  // Dots inside a stem may stay once the separators are gone: ".._.._etc_passwd" is one file name
  // and not a path.
  const std::string hostile[] = {"../../etc/passwd", "..", "/abs", "a\\b", std::string("n\0l", 3), "CON"};
  const std::string want[] = {".._.._etc_passwd.jpg", "image.jpg", "_abs.jpg", "a_b.jpg", "n_l.jpg", "CON_.jpg"};
  for (size_t i = 0; i < std::size(hostile); ++i) {
    auto r = write_unique_output(fs, "/out", hostile[i], "", "jpg", kBytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/out/" + want[i]);
  }
  // The stem is cleaned, but the suffix and the extension are not: one that holds a path separator
  // makes the write fail, and so does an empty extension.
  EXPECT_FALSE(write_unique_output(fs, "/out", "x", "/../y", "jpg", kBytes));
  EXPECT_FALSE(write_unique_output(fs, "/out", "x", "", "jpg/..", kBytes));
  EXPECT_FALSE(write_unique_output(fs, "/out", "x", "", "", kBytes));
}

TEST(WriteUniqueOutput, ErrorsOtherThanTakenStopAtOnce) {
  MemoryFs fs;
  fs.fail_next_writes({IoError{IoError::Kind::permissionDenied, 13, "Permission denied (os error 13)"}});
  auto r = write_unique_output(fs, "/out", "x", "", "jpg", kBytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoError::Kind::permissionDenied);
  // One error is queued, so a second attempt would succeed. An empty file system therefore shows
  // that the writer did not go on to "x_2.jpg".
  EXPECT_TRUE(fs.paths().empty());
  // A name taken behind our back (the listing did not show it) moves on to the next number.
  fs.fail_next_writes({IoError{IoError::Kind::alreadyExists, 17, "File exists (os error 17)"}});
  auto next = write_unique_output(fs, "/out", "x", "", "jpg", kBytes);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "/out/x_2.jpg");
}

TEST(WriteUniqueOutput, GivesUpAfterTenThousandNames) {
  MemoryFs fs;
  fs.put("/out/x.jpg", {});
  // The plain name and the numbers 2 to 10000 are all taken, 10000 names in total. The write must
  // end here, for number 10001 would be free.
  for (int n = 2; n <= 10000; ++n) fs.put("/out/x_" + std::to_string(n) + ".jpg", {});
  auto r = write_unique_output(fs, "/out", "x", "", "jpg", kBytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoError::Kind::alreadyExists);
  EXPECT_EQ(r.error().message, "too many files with the same name");
}

// A file that cannot be opened reads as empty, and a read error ends the loop with the bytes so
// far. Callers compare with a vector of one byte, so a missing file still fails the check.
std::vector<uint8_t> read_all(const FileSystem& fs, const std::string& path) {
  std::vector<uint8_t> out;
  auto f = fs.open(path);
  if (!f) return out;
  uint8_t buf[256];
  while (true) {
    auto n = f.value()->read(buf, sizeof buf);
    if (!n || *n == 0) break;
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

// Eight workers write the same stem at once (half of them in upper case) into a folder that
// already holds the plain name: all succeed, with names distinct even ignoring case, and nothing
// is overwritten.
void race_for_one_name(const FileSystem& fs, const std::string& dir) {
  // The file holds a single zero byte, and the workers write 1 to 8, so the content tells whose
  // file it is.
  ASSERT_TRUE(fs.write_new(dir + "/same.jpg", "\0", 1));
  constexpr int kThreads = 8;
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is captured by value because it changes while the thread runs. Each
    // worker stores into its own element of got, so no lock is needed, and a failed write leaves
    // that element empty for the check after the join.
    pool.emplace_back([&, t] {
      auto r = write_unique_output(fs, dir, t % 2 ? "SAME" : "same", "", "jpg", std::vector<uint8_t>{uint8_t(t + 1)});
      if (r) got[t] = r->path;
    });
  }
  for (auto& th : pool) th.join();
  std::set<std::string> lowered;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_FALSE(got[t].empty()) << t;
    EXPECT_EQ(read_all(fs, got[t]), std::vector<uint8_t>{uint8_t(t + 1)});
    lowered.insert(lower_name(got[t]));
  }
  EXPECT_EQ(lowered.size(), size_t(kThreads));
  EXPECT_FALSE(lowered.count(dir + "/same.jpg"));
  EXPECT_EQ(read_all(fs, dir + "/same.jpg"), std::vector<uint8_t>{0});
  EXPECT_EQ(fs.read_dir(dir)->size(), size_t(kThreads + 1));
}

TEST(WriteUniqueOutput, RacingWritersGetDistinctNames) {
  MemoryFs memory;
  // The folder must exist before the race, which begins by writing "same.jpg" into it.
  ASSERT_TRUE(memory.create_dir_all("/out"));
  race_for_one_name(memory, "/out");
  testing::TempDir tmp;
  LocalFs local;
  race_for_one_name(local, tmp.path());
}

// Counts the listings of a MemoryFs.
class ListingCounter final : public testing::ForwardingFs {
 public:
  explicit ListingCounter(const MemoryFs& fs) : ForwardingFs(fs) {}
  // Mutable because read_dir is const, and atomic because several workers may call it at once.
  mutable std::atomic<int> listings{0};
  IoResult<std::vector<FsEntry>> read_dir(const std::string& p) const override {
    ++listings;
    return ForwardingFs::read_dir(p);
  }
};

TEST(OutputFolderIndex, ListsTheFolderOnceAndStillNeverOverwrites) {
  MemoryFs mem;
  for (int i = 0; i < 300; ++i) mem.put("/out/old" + std::to_string(i) + ".jpg", {9});
  mem.put("/out/A.jpg", {9});
  ListingCounter fs(mem);
  // One index is shared by all the workers, so they draw their numbers from the same listing.
  OutputFolderIndex index("/out");
  std::vector<std::thread> workers;
  std::vector<std::string> written(8);
  for (size_t w = 0; w < 8; ++w)
    workers.emplace_back([&, w] {
      for (int k = 0; k < 5; ++k) {
        auto r = index.write(fs, "a", "", "jpg", kBytes);
        ASSERT_TRUE(r);
        if (k == 4) written[w] = r->path;
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(fs.listings.load(), 1);
  // 300 old files and A.jpg make 301, and 8 workers with 5 writes each add 40. A lost or
  // overwritten file would lower the sum.
  EXPECT_EQ(mem.paths().size(), 301u + 40u);
  EXPECT_EQ(mem.bytes("/out/A.jpg"), std::vector<uint8_t>{9});
  // A.jpg blocks the plain "a.jpg" despite its case, so the 40 writes take the numbers 2 to 41
  // without a gap.
  EXPECT_EQ(mem.bytes("/out/a_41.jpg"), kBytes);

  // A name that appeared after the listing is refused by the exclusive write and the next one taken.
  mem.put("/out/b.jpg", {7});
  auto r = index.write(fs, "b", "", "jpg", kBytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/out/b_2.jpg");
  EXPECT_TRUE(r->renamed);
  EXPECT_EQ(mem.bytes("/out/b.jpg"), std::vector<uint8_t>{7});
  // Meeting an unknown file does not cause a second listing.
  EXPECT_EQ(fs.listings.load(), 1);
}

}  // namespace
}  // namespace lumeto
