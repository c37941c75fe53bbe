// The watermark commands end to end through the line-based test host.
#include <gtest/gtest.h>

#include "app/testing/ipc_client.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::run_ipc;
using testing::TempDir;

// Writes byte 3 of each four-byte pixel, so the whole picture shares one alpha: 90 gives a
// see-through logo, 255 a fully opaque one.
Image rgba(uint32_t w, uint32_t h, uint8_t alpha) {
  Image img(w, h, PixelLayout::Rgba8);
  for (size_t i = 0; i < img.data.size(); i += 4) img.data[i + 3] = alpha;
  return img;
}

TEST(WatermarkCommands, FontsCheckAndLogoInfo) {
  TempDir t;
  const std::string alpha = t.put("alpha.png", testing::encode_png(rgba(6, 4, 90)));
  const std::string opaque = t.put("opaque.png", testing::encode_png(rgba(3, 2, 255)));
  const std::string jpeg = t.put("logo.jpg", testing::encode_jpeg(testing::pattern_rgb(4, 4)));
  // The path goes through to_json, which supplies its quotes and escapes; the closing braces end
  // args and then the request.
  const auto info = [](int id, const std::string& path) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"watermark_logo_info","args":{"path":)" + json::to_json(path) +
           "}}";
  };
  // All requests go to one host run. The ids pair answers with requests, since asynchronous
  // commands may finish in another order than they were sent.
  auto run = run_ipc(
      t.path(),
      {
          R"({"id":1,"cmd":"watermark_fonts","args":{}})",
          R"({"id":2,"cmd":"watermark_check","args":{"watermark":{"enabled":false}}})",
          R"({"id":3,"cmd":"watermark_check","args":{"watermark":{"enabled":true,"text":{"content":"  "}}}})",
          R"({"id":4,"cmd":"watermark_check","args":{"watermark":{"enabled":true,"kind":"image","image":{"path":)" +
              json::to_json(t / "gone.png") + "}}}}",
          info(5, alpha),
          info(6, opaque),
          info(7, jpeg),
          R"({"id":8,"cmd":"watermark_check","args":{}})",
      });
  ASSERT_EQ(run.exit_code, 0);
  std::map<int, json::Value> answers;
  for (const std::string& line : run.lines) {
    // Lines that do not parse or carry no id are skipped. A request left unanswered shows up
    // later, when answers.at throws for its id.
    auto v = json::parse_message(line);
    if (v && v->find("id")) answers[int(v->find("id")->as_uint())] = *v;
  }
  // Compared as values: the generic reader keeps members in key order, not in the order written.
  const auto value = [&](int id) { return json::to_json(*answers.at(id).find("value")); };
  // Parsing the expected text and writing it again gives it the same key order as value()
  // produces, so the strings can be compared.
  const auto same = [](const std::string& text) { return json::to_json(*json::parse_message(text)); };
  EXPECT_EQ(value(1), same(R"([{"id":"sarabun","name":"Sarabun","thai":true},)"
                           R"({"id":"noto-sans-thai","name":"Noto Sans Thai","thai":true},)"
                           R"({"id":"noto-sans","name":"Noto Sans","thai":false}])"));
  EXPECT_EQ(value(2), "[]");
  // Content of two spaces counts as empty, and that issue does not block the export.
  EXPECT_EQ(value(3), same(R"([{"code":"textEmpty","blocking":false,"detail":""}])"));
  // A missing logo does block, and the detail carries the path as it was sent.
  EXPECT_EQ(value(4),
            same(R"([{"code":"logoMissing","blocking":true,"detail":)" + json::to_json(t / "gone.png") + "}]"));
  const auto logo = [&](int id) { return *answers.at(id).find("value"); };
  // Width and height differ, 6 by 4, so swapping them would fail here.
  EXPECT_EQ(logo(5).find("width")->as_uint(), 6u);
  EXPECT_EQ(logo(5).find("height")->as_uint(), 4u);
  EXPECT_TRUE(logo(5).find("hasAlpha")->as_bool());
  // Size and time vary from run to run, so they are only required to be nonzero.
  EXPECT_GT(logo(5).find("fingerprint")->find("size")->as_uint(), 0u);
  EXPECT_GT(logo(5).find("fingerprint")->find("mtime")->as_uint(), 0u);
  EXPECT_FALSE(logo(6).find("hasAlpha")->as_bool());
  // The refusal of a JPEG comes back as a failed answer holding the bare error text.
  EXPECT_FALSE(answers.at(7).find("ok")->as_bool());
  EXPECT_EQ(answers.at(7).find("error")->as_string(),
            "Watermark logo must be a PNG or WebP (JPEG has no transparency)");
  EXPECT_FALSE(answers.at(8).find("ok")->as_bool());  // a missing argument fails before the body
}

}  // namespace
}  // namespace lumeto
