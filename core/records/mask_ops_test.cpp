/*
 * Checks how mask-edit operations are read from the page's JSON and how a saved edit list is
 * written. The reading tests compare either the resulting variant or the exact error sentence,
 * here without a position. The last test writes a session and passes that text through the generic
 * parser to show how the order of keys changes.
 */
#include <gtest/gtest.h>

#include "core/records/mask_ops.h"
#include "core/testing/json_read.h"

namespace lumeto {
namespace {

using testing::read_error;
using testing::read_ok;

TEST(OpDtoRead, ObjectAndArrayForms) {
  // Shared by the first three rows: the tag may stand first or last in an object, 10 and 10.0 give
  // the same size, and an array carries the tag as its first element.
  const OpDto stroke = StrokeOp{"erase", 10, 0.5, {1, 2}};
  struct Case {
    const char* text;
    OpDto op;
  } cases[] = {
      {R"({"op":"stroke","mode":"erase","size":10,"softness":0.5,"pts":[1,2]})", stroke},
      {R"({"pts":[1,2],"softness":0.5,"size":10.0,"mode":"erase","op":"stroke","extra":[null]})", stroke},
      {R"(["stroke","erase",10,0.5,[1,2]])", stroke},
      {R"({"op":"reset","mode":"x","size":"y"})", ResetOp{}},
      {R"(["reset"])", ResetOp{}},
      // Values are carried as sent; the replay judges the mode and the size.
      {R"({"op":"stroke","mode":"Erase","size":0.5,"softness":7,"pts":[1,2,3]})", StrokeOp{"Erase", 0.5, 7, {1, 2, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_ok<OpDto>(c.text), c.op) << c.text;
}

TEST(OpDtoRead, ErrorTexts) {
  // Lengths in the array form do not count the tag: a stroke with only mode and size is length 2,
  // and a reset followed by one value is length 1. When several keys are absent, the one declared
  // first is named, so mode is reported before pts.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"op":"stroke","mode":"erase","size":1,"softness":0})", "missing field `pts`"},
      {R"({"op":"stroke","size":1,"softness":0})", "missing field `mode`"},
      {R"({"mode":"erase"})", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"op":"Stroke"})", "unknown variant `Stroke`, expected `stroke` or `reset`"},
      {R"({"op":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"(["reset",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["stroke","erase",10])", "invalid length 2, expected struct variant OpDto::Stroke with 4 elements"},
      {R"(["stroke","erase",10,0.5,[],1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"stroke","mode":"erase","size":1,"softness":0,"pts":{}})", "invalid type: map, expected a sequence"},
      {R"({"op":"stroke","mode":"erase","size":1,"softness":0,"pts":[1,"2"]})",
       "invalid type: string \"2\", expected f64"},
      {R"({"op":"stroke","mode":1,"size":1,"softness":0,"pts":[]})", "invalid type: integer `1`, expected a string"},
      {"\"reset\"", "invalid type: string \"reset\", expected internally tagged enum OpDto"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<OpDto>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<std::vector<OpDto>>(R"({"op":"reset"})"), "invalid type: map, expected a sequence");
}

TEST(RefineSessionText, SavedEditList) {
  // The cursor of 1 leaves the reset saved but not in effect, and the writer still emits both
  // operations. Whole doubles gain a decimal point, so 12 is written as 12.0, while the integer
  // cursor stays 1.
  RefineSession s{{StrokeOp{"erase", 12, 0.5, {10, 20, 30.5, 40}}, ResetOp{}}, 1};
  EXPECT_EQ(json::to_json(s),
            R"({"ops":[{"op":"stroke","mode":"erase","size":12.0,"softness":0.5,"pts":[10.0,20.0,30.5,40.0]},)"
            R"({"op":"reset"}],"cursor":1})");
  EXPECT_EQ(json::to_json(RefineSession{}), R"({"ops":[],"cursor":0})");
  // Read back as a generic value, every object's keys come out in ascending order.
  auto v = json::parse_message(json::to_json(s));
  ASSERT_TRUE(v.ok());
  // The order of the operations in the array is kept; only keys inside objects are sorted, and
  // 10.0 does not shrink to 10.
  EXPECT_EQ(json::to_text(*v), R"({"cursor":1,"ops":[{"mode":"erase","op":"stroke","pts":[10.0,20.0,30.5,40.0],)"
                               R"("size":12.0,"softness":0.5},{"op":"reset"}]})");
}

}  // namespace
}  // namespace lumeto
