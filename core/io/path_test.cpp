/*
 * Checks the path functions against literal text, without touching the file system.
 */
#include "core/io/path.h"

#include <gtest/gtest.h>

namespace lumeto {
namespace {

TEST(Path, Pieces) {
  struct Case {
    std::string path, name, stem, ext;
  };
  // The root and "/in/.." name nothing, so their stem is the fallback, while "/in/x.JPG/" sheds
  // its trailing separator before it is split.
  const Case cases[] = {
      {"/in/a.b.c", "a.b.c", "a.b", "c"},
      {"/in/name.", "name.", "name", ""},
      {"/in/.hidden", ".hidden", ".hidden", ""},
      {"/in/plain", "plain", "plain", ""},
      {"/", "", "image", ""},
      {"/in/..", "", "image", ""},
      {"/in/x.JPG/", "x.JPG", "x", "JPG"},
      {"rel/SCAN.JPEG", "SCAN.JPEG", "SCAN", "JPEG"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
  }
}

TEST(Path, TextReplacesInvalidUtf8) {
  EXPECT_EQ(path_text("ok/ภาพ.jpg"), "ok/ภาพ.jpg");
  // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
  EXPECT_EQ(path_text("a\xff"
                      "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(path_text("\xe0\xa4"), "\uFFFD");                  // a cut-off sequence is one replacement
  EXPECT_EQ(path_text("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogates are not UTF-8
  EXPECT_EQ(path_text("\xf0\x9f\x98\x80"), "\U0001F600");
}

}  // namespace
}  // namespace lumeto
