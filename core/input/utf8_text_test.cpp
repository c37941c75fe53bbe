// Every place that turns outside bytes into text makes the same text of ill-formed UTF-8: the
// record's path text, the JSON writer, the name lower-casing of the output naming and the input
// scan (its refusals and its natural-order key).
#include <gtest/gtest.h>

#include "core/codec/probe.h"
#include "core/input/scan.h"
#include "core/io/path.h"
#include "core/json/value.h"
#include "core/output/naming.h"
#include "core/testing/memory_fs.h"
#include "core/testing/utf8_cases.h"

namespace lumeto {
namespace {

TEST(Utf8Text, EveryCallSiteGivesTheSameText) {
  testing::MemoryFs fs;
  for (const auto& c : testing::kUtf8Cases) {
    const std::string what = std::string(c.what) + ": " + testing::hex(c.bytes);
    const std::string want(c.text);
    EXPECT_EQ(path_text(c.bytes), want) << what;

    json::Writer w;
    w.string(c.bytes);
    EXPECT_EQ(w.text(), '"' + want + '"') << what;

    EXPECT_EQ(lower_name(c.bytes), want) << what;

    const std::string path = "/in/" + std::string(c.bytes) + ".jpg";
    const ScanResult scanned = collect_inputs(fs, {path}, false);
    ASSERT_EQ(scanned.rejected.size(), 1u) << what;
    EXPECT_EQ(scanned.rejected[0].path, "/in/" + want + ".jpg") << what;
    EXPECT_EQ(scanned.rejected[0].name, want + ".jpg") << what;
    EXPECT_EQ(natural_name_cmp(c.bytes, want), std::strong_ordering::equal) << what;
  }
}

}  // namespace
}  // namespace lumeto
