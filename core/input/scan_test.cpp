/*
 * Runs the input scan against real files in a temporary folder and compares its pictures and
 * refusals, in order, with fixed lists. The first two tests feed strings straight to the name
 * ordering and the extension check, on which the later folder results depend. The folder tests
 * each build their own Tree, scan it through LocalFs and compare names through item_names, so one
 * test's changes to links or permissions never reach another. The last test scans nothing and pins
 * the JSON text of a hand-made result.
 */
#include "core/input/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json/record.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using namespace lumeto::testing;

std::vector<std::string> item_names(const ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& i : r.items) out.push_back(i.name);
  return out;
}

// Equal rows matter as much as ordered ones: "a01" and "a1" tie because both runs are worth 1, so
// "a1b" against "a01c" is decided by b before c. The x rows hold numbers too long for a 64-bit
// integer. "ΣΑΣ" equals "σας" only if a capital sigma ending a word lowers to the final form.
TEST(Scan, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    int want;  // sign
  } cases[] = {
      {"img2", "img10", -1},
      {"IMG_5", "img_5", 0},
      {"a01", "a1", 0},
      {"a1b", "a01c", -1},
      {"", "a", -1},
      {"b", "B1", -1},
      {"x99999999999999999999999", "x100000000000000000000000", -1},
      {"x00", "x0", 0},
      {"ÄPFEL", "äpfel", 0},
      {"ΣΑΣ", "σας", 0},
      {"z", "ä", -1},
      {"a\u0663", "a\u0662", 1},  // other digits are ordinary characters
      {"a9", "a\u0663", -1},
      {"10", "9a", 1},
      {"b.jpg", "b1.jpg", -1},
  };
  for (auto& c : cases) {
    auto got = natural_name_cmp(c.a, c.b);
    const int sign = got < 0 ? -1 : got > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign: img2 against img10 gives -1, so img10 against
    // img2 must give 1. A sort needs this consistency.
    EXPECT_EQ(-sign, [&] {
      auto r = natural_name_cmp(c.b, c.a);
      return r < 0 ? -1 : r > 0 ? 1 : 0;
    }()) << c.b;
  }
  // The folders are chosen to disagree with the names: comparing whole paths would put /a before
  // /z and fail.
  EXPECT_TRUE(compare_inputs_by_name("/z/img2.jpg", "/a/img10.jpg"));
}

TEST(Scan, SupportedExtensions) {
  struct {
    const char* path;
    bool want;
  } cases[] = {
      {"PHOTO.JPG", true},  {"a/photo.Jpeg", true}, {"x.png", true},      {"x.WebP", true},    {".hidden.jpg", true},
      {"photo.jpe", false}, {"photo.jfif", false},  {"photo.tif", false}, {".jpg", false},     {"photo.", false},
      {"photo", false},     {"dir.jpg/..", false},  {"/", false},         {"a.j\xffg", false}, {"a.jpg/", true},
  };
  for (auto& c : cases) EXPECT_EQ(is_supported_extension(c.path), c.want) << c.path;
}

// The member initialisers encode the pictures before the constructor body writes them. The three
// sizes differ, so a mixed-up probe shows.
struct Tree {
  TempDir dir;
  std::string jpg = encode_jpeg(pattern_rgb(4, 3));
  std::string png = encode_png(pattern_rgb(2, 5));
  std::string webp = encode_webp(pattern_rgb(3, 3));
  Tree() {
    dir.put("in/b10.jpg", jpg);
    dir.put("in/b2.png", png);
    dir.put("in/.thumbs/t.jpg", jpg);
    dir.put("in/notes.txt", "hello");
    dir.put("in/B1.webp", webp);
    // Has a supported extension but no bytes, so it gets past the name filter and must come back
    // as a refusal, unlike notes.txt.
    dir.put("in/empty.jpg", "");
    dir.put("in/sub/A/a1.jpg", jpg);
    dir.put("in/sub/B/b1.jpg", jpg);
    dir.put("in/sub/z.jpg", jpg);
    dir.put("in/sub/A/deeper/d.png", png);
    dir.put("report.pdf", "%PDF");
  }
};

TEST(Scan, FolderWalkOrderAndSilentSkips) {
  Tree t;
  LocalFs fs;
  ScanResult flat = collect_inputs(fs, {t.dir / "in"}, false);
  EXPECT_EQ(item_names(flat), (std::vector<std::string>{"B1.webp", "b2.png", "b10.jpg"}));
  ASSERT_EQ(flat.rejected.size(), 1u);
  EXPECT_EQ(flat.rejected[0], (RejectedInput{t.dir / "in/empty.jpg", "empty.jpg", "File is empty (0 bytes)"}));
  EXPECT_EQ(flat.items[0].format, OutputFormat::webp);
  EXPECT_EQ(flat.items[1].width, 2u);
  EXPECT_EQ(flat.items[1].height, 5u);
  EXPECT_EQ(flat.items[1].sizeBytes, t.png.size());
  EXPECT_GT(flat.items[1].modified, 0u);

  ScanResult deep = collect_inputs(fs, {t.dir / "in/sub"}, true);
  // z.jpg comes first because a folder's own pictures precede its sub-folders; d.png precedes
  // b1.jpg because A is finished, deeper included, before B starts.
  EXPECT_EQ(item_names(deep), (std::vector<std::string>{"z.jpg", "a1.jpg", "d.png", "b1.jpg"}));
  EXPECT_TRUE(deep.rejected.empty());
}

TEST(Scan, DuplicatesAndRefusals) {
  Tree t;
  LocalFs fs;
  ::symlink((t.dir / "in/sub").c_str(), (t.dir / "in/link").c_str());  // a link to a folder is not walked
  ScanResult r = collect_inputs(
      fs,
      {t.dir / "in", t.dir / "in/b2.png", t.dir.path() + "//in/./b10.jpg", t.dir / "report.pdf", t.dir / "gone",
       t.dir / "in", t.dir / "in/B2.png", t.dir / "in/sub/z.jpg"},
      false);
  // b2.png and the "//in/./b10.jpg" spelling repeat files the folder already gave, so they add
  // nothing. z.jpg appears although the scan is not recursive, because it was named directly.
  EXPECT_EQ(item_names(r), (std::vector<std::string>{"B1.webp", "b2.png", "b10.jpg", "z.jpg"}));
  // Order counts here: the refusals of directly named paths come first, and empty.jpg, found
  // inside the first path, comes last. The B2.png entry relies on a case-sensitive file system.
  const std::vector<RejectedInput> want{
      {t.dir / "report.pdf", "report.pdf", "Unsupported file type (JPG, PNG, WebP only)"},
      {t.dir / "gone", "gone", "Cannot read: No such file or directory (os error 2)"},
      {t.dir / "in/B2.png", "B2.png", "Cannot read: No such file or directory (os error 2)"},
      {t.dir / "in/empty.jpg", "empty.jpg", "File is empty (0 bytes)"},
  };
  EXPECT_EQ(r.rejected, want);
  EXPECT_EQ(collect_inputs(fs, {}, true), ScanResult{});
}

TEST(Scan, UnreadableFolderCostsOnlyItself) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Tree t;
  LocalFs fs;
  ::chmod((t.dir / "in/sub/A").c_str(), 0);
  ScanResult r = collect_inputs(fs, {t.dir / "in/sub"}, true);
  ::chmod((t.dir / "in/sub/A").c_str(), 0755);
  // The mode is restored before any check, so a failing ASSERT_EQ, which leaves the test at once,
  // cannot leave A locked.
  EXPECT_EQ(item_names(r), (std::vector<std::string>{"z.jpg", "b1.jpg"}));
  ASSERT_EQ(r.rejected.size(), 1u);
  EXPECT_EQ(r.rejected[0].reason, "Cannot read folder: Permission denied (os error 13)");
}

TEST(Scan, JsonForm) {
  ScanResult r;
  r.items.push_back(ProbeInfo{"/p/a.webp", "a.webp", 3, 2, 100, OutputFormat::webp, 7});
  r.rejected.push_back(RejectedInput{"/p/x.pdf", "x.pdf", "Unsupported file type (JPG, PNG, WebP only)"});
  EXPECT_EQ(
      json::to_json(r),
      R"j({"items":[{"path":"/p/a.webp","name":"a.webp","width":3,"height":2,"sizeBytes":100,"format":"webp","modified":7}],)j"
      R"j("rejected":[{"path":"/p/x.pdf","name":"x.pdf","reason":"Unsupported file type (JPG, PNG, WebP only)"}]})j");
}

}  // namespace
}  // namespace lumeto
