/*
 * Pins the JSON form of the edit recipe and the resize options in both directions: the exact text
 * written, the values read and the exact wording of read errors. Fixed cases go through read_ok,
 * which gives a value, or read_error, which gives the message, and are compared with literals.
 * After them, recipes generated from a seeded random source are written with to_json and read back
 * through both the message reader and the file reader. The literals depend on key order, defaults
 * and number formatting, so a change to one of these in the records shows up here as a text
 * difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/records/options.h"
#include "core/testing/json_read.h"

namespace lumeto {
namespace {

using testing::read_error;
using testing::read_ok;

// The whole default recipe as the export report and the page see it.
constexpr const char* kDefaultRecipeCompact =
    R"({"compress":{"targetBytes":null},"rename":{"enabled":false,"prefix":"","keepName":true,"numbering":true,)"
    R"("start":1,"padding":3,"suffix":"","separator":"_"},"crop":{"enabled":false,"aspect":{"kind":"free"},)"
    R"("rect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0}},"watermark":{"enabled":false,"kind":"text",)"
    R"("text":{"content":"","font":"sarabun","bold":false,"sizePct":5.0,"color":[255,255,255],"opacity":0.8,)"
    R"("rotation":0.0,"align":"center","lineSpacing":1.2,"shadow":true},"image":{"path":"","fingerprint":null,)"
    R"("widthPct":20.0,"opacity":0.8,"rotation":0.0},"place":{"anchor":"bottomRight","marginPct":3.0,)"
    R"("custom":null},"mode":"single","tile":{"pattern":"staggered","spacingPct":45.0,"opacity":0.22,)"
    R"("rotation":-30.0}},"enhance":{"enabled":false,"auto":{"enabled":false,"strength":50.0},)"
    R"("light":{"brightness":0.0,"contrast":0.0,"saturation":0.0,"exposure":0.0,"highlights":0.0,)"
    R"("shadows":0.0},"sharpen":{"enabled":false,"amount":0.0,"radius":1.0,"threshold":3.0},)"
    R"("deblur":{"enabled":false,"auto":true,"sigma":1.5,"strength":70.0}},"refine":{"enabled":false,)"
    R"("transparent":true,"bg":[255,255,255],"decontaminate":false},"autocenter":{"enabled":false,"width":1200,)"
    R"("height":1200,"paddingPct":8.0,"allowUpscale":false,"background":"white","color":[255,255,255],)"
    R"("alphaThreshold":8,"ignoreHaze":true}})";

// Same keys, order and values as the compact text, with two spaces per level, a space after each
// colon and array elements on lines of their own. A new field or a changed default has to be
// entered in both literals.
constexpr const char* kDefaultRecipePretty = R"({
  "compress": {
    "targetBytes": null
  },
  "rename": {
    "enabled": false,
    "prefix": "",
    "keepName": true,
    "numbering": true,
    "start": 1,
    "padding": 3,
    "suffix": "",
    "separator": "_"
  },
  "crop": {
    "enabled": false,
    "aspect": {
      "kind": "free"
    },
    "rect": {
      "x": 0.0,
      "y": 0.0,
      "w": 1.0,
      "h": 1.0
    }
  },
  "watermark": {
    "enabled": false,
    "kind": "text",
    "text": {
      "content": "",
      "font": "sarabun",
      "bold": false,
      "sizePct": 5.0,
      "color": [
        255,
        255,
        255
      ],
      "opacity": 0.8,
      "rotation": 0.0,
      "align": "center",
      "lineSpacing": 1.2,
      "shadow": true
    },
    "image": {
      "path": "",
      "fingerprint": null,
      "widthPct": 20.0,
      "opacity": 0.8,
      "rotation": 0.0
    },
    "place": {
      "anchor": "bottomRight",
      "marginPct": 3.0,
      "custom": null
    },
    "mode": "single",
    "tile": {
      "pattern": "staggered",
      "spacingPct": 45.0,
      "opacity": 0.22,
      "rotation": -30.0
    }
  },
  "enhance": {
    "enabled": false,
    "auto": {
      "enabled": false,
      "strength": 50.0
    },
    "light": {
      "brightness": 0.0,
      "contrast": 0.0,
      "saturation": 0.0,
      "exposure": 0.0,
      "highlights": 0.0,
      "shadows": 0.0
    },
    "sharpen": {
      "enabled": false,
      "amount": 0.0,
      "radius": 1.0,
      "threshold": 3.0
    },
    "deblur": {
      "enabled": false,
      "auto": true,
      "sigma": 1.5,
      "strength": 70.0
    }
  },
  "refine": {
    "enabled": false,
    "transparent": true,
    "bg": [
      255,
      255,
      255
    ],
    "decontaminate": false
  },
  "autocenter": {
    "enabled": false,
    "width": 1200,
    "height": 1200,
    "paddingPct": 8.0,
    "allowUpscale": false,
    "background": "white",
    "color": [
      255,
      255,
      255
    ],
    "alphaThreshold": 8,
    "ignoreHaze": true
  }
})";

// Compares whole strings, so it fixes key order, number style and every default at once. Absent
// optionals such as targetBytes, fingerprint and custom must appear as null, not be left out.
TEST(EditOptionsText, DefaultRecipeGolden) {
  EXPECT_EQ(json::to_json(EditOptions{}), kDefaultRecipeCompact);
  EXPECT_EQ(json::to_json(EditOptions{}, true), kDefaultRecipePretty);
}

// An options object holding all eleven keys, with `key` given `value` instead; an empty `value`
// removes every key named in `key` ("width,quality").
std::string resize_with(const std::string& key, const std::string& value) {
  // The second of each pair is raw JSON text, so string values bring their own quotes. That lets a
  // case put a value of the wrong type in place of the normal one.
  const std::pair<const char*, const char*> keys[] = {{"width", "1200"},           {"height", "800"},
                                                      {"keepAspect", "true"},      {"mode", "\"fit\""},
                                                      {"allowUpscale", "false"},   {"padColor", "[1,2,3]"},
                                                      {"padTransparent", "false"}, {"format", "\"jpeg\""},
                                                      {"quality", "85"},           {"pngLevel", "\"balanced\""},
                                                      {"nameSuffix", "false"}};
  std::string out = "{";
  for (const auto& [k, v] : keys) {
    std::string val = k == key ? value : v;
    // With an empty value, a key is dropped when its name occurs anywhere in `key`:
    // "width,quality" drops those two and keeps nine. With both arguments empty no name is found,
    // so all eleven stay. As this is a substring search, a new option whose name lies inside
    // another's would be dropped along with it.
    if (val.empty() || (value.empty() && key.find(k) != std::string::npos)) continue;
    // Testing the length of the output instead of the loop index keeps the commas right when the
    // first key, width, is the one removed.
    if (out.size() > 1) out += ",";
    out.append("\"").append(k).append("\":").append(val);
  }
  return out + "}";
}

// A number of the wrong kind gives "invalid type", an integer outside the range gives "invalid
// value". So 1200.0 is refused for a u32 although it is whole, and 4294967296, which is 2^32, is
// one past the largest u32. None of these keys has a default here: leaving out nameSuffix is an
// error.
TEST(ResizeOptionsRead, ErrorTexts) {
  struct Case {
    std::string key, value, error;
  } cases[] = {
      {"width", "\"1200\"", "invalid type: string \"1200\", expected u32"},
      {"width", "1200.0", "invalid type: floating point `1200.0`, expected u32"},
      {"width", "-1", "invalid value: integer `-1`, expected u32"},
      {"width", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"height", "null", "invalid type: null, expected u32"},
      {"quality", "300", "invalid value: integer `300`, expected u8"},
      {"quality", "90.0", "invalid type: floating point `90.0`, expected u8"},
      {"quality", "-5", "invalid value: integer `-5`, expected u8"},
      {"mode", "\"Fit\"", "unknown variant `Fit`, expected one of `fit`, `fill`, `pad`"},
      {"mode", "{\"fit\":1}", "invalid type: integer `1`, expected unit"},
      {"mode", "1", "invalid type: integer `1`, expected string or map"},
      {"mode", "{}", "invalid value: map, expected map with a single key"},
      {"format", "\"jpg\"", "unknown variant `jpg`, expected one of `source`, `jpeg`, `png`, `webp`"},
      {"pngLevel", "\"best\"", "unknown variant `best`, expected one of `fast`, `balanced`, `smallest`"},
      {"padColor", "[1,2]", "invalid length 2, expected an array of length 3"},
      {"padColor", "[1,2,3,4]", "invalid length 4, expected fewer elements in array"},
      {"padColor", "[256,0,0]", "invalid value: integer `256`, expected u8"},
      {"padColor", "\"white\"", "invalid type: string \"white\", expected an array of length 3"},
      {"keepAspect", "1", "invalid type: integer `1`, expected a boolean"},
      {"nameSuffix", "null", "invalid type: null, expected a boolean"},
      {"nameSuffix", "", "missing field `nameSuffix`"},
      {"width,quality", "", "missing field `width`"},
  };
  // The "width,quality" row shows that missing keys are reported in record order: width comes
  // first there, although quality sorts before it. Wrong values follow the other rule, checked
  // next, where height is reported before width.
  for (const auto& c : cases) EXPECT_EQ(read_error<ResizeOptions>(resize_with(c.key, c.value)), c.error) << c.key;

  // A wrong value is reported before a missing key, and the key that sorts first wins.
  EXPECT_EQ(read_error<ResizeOptions>(R"({"width":"w","height":"h"})"), "invalid type: string \"h\", expected u32");
  // The array form is positional and needs all eleven values. An empty array is therefore an error
  // here, while for EditOptions it gives the default recipe.
  EXPECT_EQ(read_error<ResizeOptions>("[]"), "invalid length 0, expected struct ResizeOptions with 11 elements");
  EXPECT_EQ(read_error<ResizeOptions>(R"([1,2,true,"fit",false,[1,2,3],false,"png",85,"fast"])"),
            "invalid length 10, expected struct ResizeOptions with 11 elements");
  // The message carries the full length of the array, 12, and not the number of surplus elements.
  EXPECT_EQ(read_error<ResizeOptions>(R"([1,2,true,"fit",false,[1,2,3],false,"png",85,"fast",false,0])"),
            "invalid length 12, expected fewer elements in array");
  // A lone string is refused even though "fit" is a valid mode: only an object or an array can
  // stand for the struct.
  EXPECT_EQ(read_error<ResizeOptions>("\"fit\""), "invalid type: string \"fit\", expected struct ResizeOptions");
}

// Different spellings of the same options must give the same value: an object, a positional array,
// a mode written as a map with one key, and an object with an extra key.
TEST(ResizeOptionsRead, FormsAndTheArgumentWrapper) {
  const ResizeOptions expected{
      1200, 800, true, FitMode::fit, false, {1, 2, 3}, false, FormatChoice::jpeg, 85, PngLevel::balanced, false};
  EXPECT_EQ(read_ok<ResizeOptions>(resize_with("", "")), expected);
  EXPECT_EQ(read_ok<ResizeOptions>(R"([1200,800,true,"fit",false,[1,2,3],false,"jpeg",85,"balanced",false])"),
            expected);
  // The map form of a mode needs null as its content; the error cases above show {"fit":1} being
  // refused.
  EXPECT_EQ(read_ok<ResizeOptions>(resize_with("mode", "{\"fit\":null}")), expected);
  // Position 1 is just behind the opening brace, and the inserted text ends in a comma that joins
  // it to the first real key. The unknown key is skipped together with its nested content.
  EXPECT_EQ(read_ok<ResizeOptions>(resize_with("", "").insert(1, "\"foo\":[1,{\"x\":null}],")), expected);
  // Sizes are not checked while reading.
  EXPECT_EQ(read_ok<ResizeOptions>(resize_with("width", "20001")).width, 20001u);
  // Zero fits a u8, so it reads without complaint; the reader checks the type's range and not
  // whether the quality makes sense.
  EXPECT_EQ(read_ok<ResizeOptions>(resize_with("quality", "0")).quality, 0);

  // Wraps the options in an arguments object, the shape read_arg looks into. The ASSERT has to
  // come before `*args` is used, since a failed parse holds no value.
  auto args = json::parse_message("{\"options\":" + resize_with("width", "\"1200\"") + "}");
  ASSERT_TRUE(args.ok());
  // The part after the second colon is the same text a direct read of the options gives; read_arg
  // puts the argument and command names in front of it.
  auto r = json::read_arg<ResizeOptions>(*args, "start_batch", "options");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `options` for command `start_batch`: invalid type: string \"1200\", expected u32");
  // An absent argument has its own wording, which names the command and the key and does not
  // mention the struct's fields.
  auto none = json::read_arg<ResizeOptions>(json::Value::object(), "start_batch", "options");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(),
            "invalid args `options` for command `start_batch`: command start_batch missing required key options");
}

TEST(ResizeOptionsText, PrettyAsTheReportShowsIt) {
  // The values are matched to members by position, so a member added in the middle of
  // ResizeOptions shifts everything behind it, here and in the other brace lists of this type.
  const ResizeOptions r{
      1200, 1200, true, FitMode::fit, false, {255, 255, 255}, false, FormatChoice::jpeg, 85, PngLevel::balanced, false};
  EXPECT_EQ(json::to_json(r, true), R"({
  "width": 1200,
  "height": 1200,
  "keepAspect": true,
  "mode": "fit",
  "allowUpscale": false,
  "padColor": [
    255,
    255,
    255
  ],
  "padTransparent": false,
  "format": "jpeg",
  "quality": 85,
  "pngLevel": "balanced",
  "nameSuffix": false
})");
  // Only format and pngLevel differ from `r`, so this line covers the compact form and two more
  // enum names while the rest of the text stays as above.
  ResizeOptions w = r;
  w.format = FormatChoice::webp;
  w.pngLevel = PngLevel::smallest;
  EXPECT_EQ(json::to_json(w), R"({"width":1200,"height":1200,"keepAspect":true,"mode":"fit","allowUpscale":false,)"
                              R"("padColor":[255,255,255],"padTransparent":false,"format":"webp","quality":85,)"
                              R"("pngLevel":"smallest","nameSuffix":false})");
}

// Sections and most of their keys have defaults, so "missing field" comes up only for the crop
// aspect's kind, the ratio's w and h, and the fingerprint's size and mtime. A null section is not
// the same as an absent one and is refused. In the array form of the aspect the tag is not
// counted: ["ratio",4] has length 1 and ["ratio",4,3,1] has length 3.
TEST(EditOptionsRead, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"rename":null})", "invalid type: null, expected struct RenameOptions"},
      {R"({"compress":null})", "invalid type: null, expected struct CompressOptions"},
      {R"({"compress":{"targetBytes":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"compress":{"targetBytes":1.5}})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"compress":{"targetBytes":"5"}})", "invalid type: string \"5\", expected u64"},
      {R"({"rename":{"start":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"rename":{"start":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"rename":{"padding":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"rename":{"prefix":null}})", "invalid type: null, expected a string"},
      {R"({"rename":{"separator":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"rename":[true,"a",true,true,1,3,"","_",1]})", "invalid length 9, expected fewer elements in array"},
      {R"({"crop":{"rect":"x"}})", "invalid type: string \"x\", expected struct CropRect"},
      {R"({"crop":{"rect":{"x":"0"}}})", "invalid type: string \"0\", expected f64"},
      {R"({"crop":{"aspect":{"kind":"ratio","h":9}}})", "missing field `w`"},
      {R"({"crop":{"aspect":{"kind":"ratio"}}})", "missing field `w`"},
      {R"({"crop":{"aspect":{"w":4,"h":3}}})", "missing field `kind`"},
      {R"({"crop":{"aspect":"free"}})", "invalid type: string \"free\", expected internally tagged enum CropAspect"},
      {R"({"crop":{"aspect":null}})", "invalid type: null, expected internally tagged enum CropAspect"},
      {R"({"crop":{"aspect":{"kind":"square"}}})", "unknown variant `square`, expected `free` or `ratio`"},
      {R"({"crop":{"aspect":{"kind":1}}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"crop":{"aspect":{"kind":"ratio","w":16.5,"h":9}}})", "invalid type: floating point `16.5`, expected u32"},
      {R"({"crop":{"aspect":["ratio",4]}})",
       "invalid length 1, expected struct variant CropAspect::Ratio with 2 elements"},
      {R"({"crop":{"aspect":["ratio",4,3,1]}})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"crop":{"aspect":[]}})", "missing field `kind`"},
      {R"({"enhance":{"auto":5}})", "invalid type: integer `5`, expected struct AutoSpec"},
      {R"({"enhance":{"light":true}})", "invalid type: boolean `true`, expected struct LightSpec"},
      {R"({"enhance":{"sharpen":"x"}})", "invalid type: string \"x\", expected struct SharpenSpec"},
      {R"({"enhance":{"deblur":null}})", "invalid type: null, expected struct DeblurSpec"},
      {R"({"enhance":{"deblur":{"auto":1}}})", "invalid type: integer `1`, expected a boolean"},
      {R"({"enhance":{"enabled":null}})", "invalid type: null, expected a boolean"},
      {R"({"refine":{"bg":[0,0]}})", "invalid length 2, expected an array of length 3"},
      {R"({"refine":[true,true,[0,0,0],false,"dir"]})", "invalid length 5, expected fewer elements in array"},
      {R"({"autocenter":{"alphaThreshold":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"autocenter":{"alphaThreshold":-1}})", "invalid value: integer `-1`, expected u8"},
      {R"({"autocenter":{"alphaThreshold":8.5}})", "invalid type: floating point `8.5`, expected u8"},
      {R"({"autocenter":{"width":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"autocenter":{"paddingPct":"8"}})", "invalid type: string \"8\", expected f32"},
      {R"({"autocenter":{"background":"Custom"}})",
       "unknown variant `Custom`, expected one of `transparent`, `white`, `custom`"},
      {R"({"watermark":null})", "invalid type: null, expected struct WatermarkOptions"},
      {R"({"watermark":{"kind":"logo"}})", "unknown variant `logo`, expected `text` or `image`"},
      {R"({"watermark":{"kind":"Image"}})", "unknown variant `Image`, expected `text` or `image`"},
      {R"({"watermark":{"text":null}})", "invalid type: null, expected struct TextSpec"},
      {R"({"watermark":{"text":{"sizePct":"5"}}})", "invalid type: string \"5\", expected f32"},
      {R"({"watermark":{"text":{"color":[256,0,0]}}})", "invalid value: integer `256`, expected u8"},
      {R"({"watermark":{"text":{"color":[255,0]}}})", "invalid length 2, expected an array of length 3"},
      {R"({"watermark":{"text":{"align":"middle"}}})",
       "unknown variant `middle`, expected one of `left`, `center`, `right`"},
      {R"({"watermark":{"image":{"fingerprint":{"size":1}}}})", "missing field `mtime`"},
      {R"({"watermark":{"image":{"fingerprint":{}}}})", "missing field `size`"},
      {R"({"watermark":{"image":{"fingerprint":[1]}}})",
       "invalid length 1, expected struct Fingerprint with 2 elements"},
      {R"({"watermark":{"image":{"fingerprint":{"size":-1,"mtime":0}}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"watermark":{"place":{"custom":[0.5]}}})", "invalid length 1, expected an array of length 2"},
      {R"({"watermark":{"place":{"custom":[0.5,"x"]}}})", "invalid type: string \"x\", expected f32"},
      {R"({"watermark":{"place":{"anchor":"middle"}}})",
       "unknown variant `middle`, expected one of `topLeft`, `top`, `topRight`, `left`, `center`, `right`, "
       "`bottomLeft`, `bottom`, `bottomRight`"},
      {R"({"watermark":{"mode":"tile"}})", "unknown variant `tile`, expected `single` or `tiled`"},
      {R"({"watermark":{"tile":{"pattern":"brick"}}})", "unknown variant `brick`, expected `grid` or `staggered`"},
      {"null", "invalid type: null, expected struct EditOptions"},
      {"[{},{},{},{},{},{},{},{}]", "invalid length 8, expected fewer elements in array"},
  };
  // The JSON text is attached to each check because many rows expect the same message, and the
  // message alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(read_error<EditOptions>(c.text), c.error) << c.text;
}

TEST(EditOptionsRead, DefaultsAndPartialRecipes) {
  const EditOptions def;
  // Each text must give the default recipe: empty sections as objects or arrays, a null
  // targetBytes, unknown keys at two depths, and a free aspect whose w and h are ignored because
  // its kind does not use them.
  for (const char* text :
       {"{}", "[]", R"({"enhance":{}})", R"({"enhance":{"auto":{},"light":{},"sharpen":{},"deblur":{}}})",
        R"({"compress":{"targetBytes":null}})", R"({"crop":{"aspect":{"kind":"free","w":4,"h":3}}})",
        R"({"watermark":{},"refine":[],"autocenter":{}})",
        R"({"foo":[1,{"x":null}],"watermark":{"bar":1,"text":{"baz":null}}})"})
    EXPECT_EQ(read_ok<EditOptions>(text), def) << text;
  // The loop compares one set of defaults with another, so a wrong default could pass there.
  // Literal numbers tie these two down.
  EXPECT_EQ(def.enhance.autoSpec.strength, 50.0f);
  EXPECT_EQ(def.enhance.deblur.sigma, 1.5f);

  EditOptions e = read_ok<EditOptions>(R"({"rename":{"enabled":true}})");
  EXPECT_TRUE(e.rename.enabled);
  // Clearing the one flag that was set and comparing with the defaults proves that no other field
  // changed.
  e.rename.enabled = false;
  EXPECT_EQ(e, def);

  // A short array fills fields from the front and leaves the rest at their defaults: [true] sets
  // only enabled, while amount, radius and threshold stay 0, 1 and 3.
  e = read_ok<EditOptions>(R"({"enhance":{"sharpen":[true]}})");
  EXPECT_EQ(e.enhance.sharpen, (SharpenSpec{true, 0.0f, 1.0f, 3.0f}));
  // The integer 10 is accepted for a float field, whereas a float is refused for an integer field.
  // Setting auto does not touch enabled, which stays false.
  e = read_ok<EditOptions>(R"({"enhance":{"deblur":{"auto":false,"sigma":10}}})");
  EXPECT_EQ(e.enhance.deblur, (DeblurSpec{false, false, 10.0f, 70.0f}));
  e = read_ok<EditOptions>(R"({"autocenter":{"alphaThreshold":0,"color":[1,2,3]}})");
  EXPECT_EQ(e.autocenter.alphaThreshold, 0);
  EXPECT_EQ(e.autocenter.color, (std::array<uint8_t, 3>{1, 2, 3}));
  e = read_ok<EditOptions>(R"({"refine":{"enabled":true}})");
  EXPECT_EQ(e.refine, (RefineOptions{true, true, {255, 255, 255}, false}));
  // A targetBytes of 0 is a present value and must not turn into the absent state that null gives.
  // A rect width of 1.5 is kept although it exceeds the default full width of 1.
  e = read_ok<EditOptions>(R"({"compress":{"targetBytes":0},"crop":{"aspect":["ratio",4,3],"rect":{"w":1.5}}})");
  EXPECT_EQ(e.compress.targetBytes, std::optional<uint64_t>(0));
  EXPECT_EQ(e.crop.aspect, CropAspect(CropAspectRatio{4, 3}));
  EXPECT_EQ(e.crop.rect.w, 1.5);
  // The kind comes last, so the reader has to find it before it can interpret w and h. A ratio
  // with a zero side is accepted at this stage.
  e = read_ok<EditOptions>(R"({"crop":{"aspect":{"h":9,"w":0,"kind":"ratio"}}})");
  EXPECT_EQ(e.crop.aspect, CropAspect(CropAspectRatio{0, 9}));
  // Arrays nest by position: the first element is compress, where [7] sets targetBytes, and the
  // second is rename, where [true,"p"] sets enabled and prefix. The five sections not given keep
  // their defaults.
  e = read_ok<EditOptions>(R"([[7],[true,"p"]])");
  EXPECT_EQ(e.compress.targetBytes, std::optional<uint64_t>(7));
  EXPECT_EQ(e.rename.prefix, "p");
  EXPECT_EQ(e.watermark, def.watermark);

  // Watermark: only-enabled, custom centre, float forms.
  e = read_ok<EditOptions>(R"({"watermark":{"enabled":true}})");
  EXPECT_TRUE(e.watermark.enabled);
  EXPECT_EQ(e.watermark.kind, WmKind::text);
  EXPECT_EQ(e.watermark.text.content, "");
  // The fingerprint array maps to size 10 and mtime 20. The centre uses 0.25 and 0.75, which
  // binary floats hold exactly.
  e = read_ok<EditOptions>(R"({"watermark":{"place":{"custom":[0.25,0.75]},"image":{"fingerprint":[10,20]}}})");
  EXPECT_EQ(e.watermark.place.custom, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_EQ(e.watermark.image.fingerprint, (Fingerprint{10, 20}));
  for (const char* size : {"5", "5.0", "5e0"})
    EXPECT_EQ(read_ok<TextSpec>(std::string(R"({"sizePct":)") + size + "}").sizePct, 5.0f) << size;
  // 2^60 + 2^36 + 1 lies just above the midpoint of two floats; through a double it would round down.
  EXPECT_EQ(read_ok<TextSpec>(R"({"sizePct":1152921573326323713})").sizePct, 0x1.000002p60f);
  const float max = std::numeric_limits<float>::max();
  // Covers rounding at the top of the float range. A decimal below the midpoint between the
  // largest float and 2^128 becomes the largest float; the midpoint itself and anything beyond
  // become infinity, with the sign kept and no error.
  struct Big {
    const char* text;
    float value;
  } bigs[] = {// The largest float, the last double below the midpoint to 2^128, the midpoint itself.
              {"3.4028235e38", max},
              {"3.4028235677973362e38", max},
              {"3.4028235677973366e38", std::numeric_limits<float>::infinity()},
              {"-1e39", -std::numeric_limits<float>::infinity()}};
  for (const auto& b : bigs)
    EXPECT_EQ(read_ok<TextSpec>(std::string(R"({"sizePct":)") + b.text + "}").sizePct, b.value) << b.text;
  // Out-of-range and beyond-float values are kept as read; an infinity is written back as null.
  TextSpec t = read_ok<TextSpec>(R"({"sizePct":-3,"opacity":7,"rotation":1e39})");
  EXPECT_EQ(t.sizePct, -3.0f);
  EXPECT_EQ(t.opacity, 7.0f);
  EXPECT_TRUE(std::isinf(t.rotation));
  // Null carries neither the size nor the sign of the infinity, so such a value cannot survive a
  // write and a read. The generator below therefore draws finite numbers only.
  EXPECT_NE(json::to_json(t).find("\"rotation\":null"), std::string::npos);
}

// Floats are written with the shortest digits that identify them as floats. 0.22f widened to
// double is about 0.2199999988, so formatting it as a double would show up here. Whole values keep
// ".0", and a positive exponent has a plus sign.
TEST(EditOptionsText, FloatFieldTexts) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{0.22f, "0.22"}, {45.f, "45.0"},   {-30.f, "-30.0"},
               {1e-7f, "1e-7"}, {2e13f, "2e+13"}, {0.8f, "0.8"},
               {5.f, "5.0"},    {1.2f, "1.2"},    {std::numeric_limits<float>::infinity(), "null"}};
  for (const auto& c : cases) {
    // A fresh TileSpec per case leaves the other three keys at their defaults, so the expected
    // text varies only in the opacity.
    TileSpec t;
    t.opacity = c.value;
    EXPECT_EQ(json::to_json(t),
              std::string(R"({"pattern":"staggered","spacingPct":45.0,"opacity":)") + c.text + R"(,"rotation":-30.0})");
  }
}

// Sets the values that are absent or free by default, so that the non-null forms of the optionals
// and the ratio aspect are written too. Fragments are searched for instead of comparing the whole
// text, which keeps the test independent of unrelated defaults.
TEST(EditOptionsText, WrittenSections) {
  EditOptions e;
  e.crop.aspect = CropAspectRatio{4, 3};
  e.watermark.image.fingerprint = Fingerprint{1234, 1700000000};
  e.watermark.place.custom = std::array<float, 2>{0.25f, 0.75f};
  e.compress.targetBytes = 200000;
  const std::string compact = json::to_json(e);
  EXPECT_NE(compact.find(R"("aspect":{"kind":"ratio","w":4,"h":3})"), std::string::npos);
  EXPECT_NE(compact.find(R"("refine":{"enabled":false,"transparent":true,"bg":[255,255,255],"decontaminate":false})"),
            std::string::npos);
  // Here npos is the expected result: the refine section must not start with a key beginning with
  // "mask".
  EXPECT_EQ(compact.find("refine\":{\"mask"), std::string::npos);
  const std::string pretty = json::to_json(e, true);
  // These fragments include line breaks and indentation, so they check depth as well as content:
  // keys of a section stand at four spaces, those one level deeper at six or more. The custom
  // array ends without a comma because it is the last key of place.
  EXPECT_NE(pretty.find("\"compress\": {\n    \"targetBytes\": 200000\n  },\n"), std::string::npos);
  EXPECT_NE(pretty.find("    \"aspect\": {\n      \"kind\": \"ratio\",\n      \"w\": 4,\n      \"h\": 3\n    },"),
            std::string::npos);
  EXPECT_NE(pretty.find("\"fingerprint\": {\n        \"size\": 1234,\n        \"mtime\": 1700000000\n      },"),
            std::string::npos);
  EXPECT_NE(pretty.find("\"custom\": [\n        0.25,\n        0.75\n      ]\n"), std::string::npos);
  EXPECT_EQ(pretty.find("/data/refine"), std::string::npos);
}

// ---- read(write(x)) == x over generated recipes -------------------------------------------------

class Gen {
 public:
  // The engine's sequence depends on the seed alone, so a recipe that fails comes up again when
  // the same build is run again.
  explicit Gen(uint32_t seed) : rng_(seed) {}
  bool b() { return rng_() & 1; }
  // Half or more of the draws hit the limits of the type, where range errors would show. For the
  // unsigned types used here the minimum is 0 as well, so zero comes up about half the time.
  template <class I>
  I i() {
    switch (rng_() % 4) {
      case 0: return 0;
      case 1: return std::numeric_limits<I>::max();
      case 2: return std::numeric_limits<I>::min();
      // The engine gives 32 bits per draw. Multiplying by a 64-bit constant carries bits into the
      // upper half, so a uint64_t also gets values above 2^32; for narrower types the cast keeps
      // the low bits.
      default: return static_cast<I>(rng_() * 0x9E3779B97F4A7C15ull + rng_());
    }
  }
  // N has to be passed by hand and must equal the number of enumerators, which must run from 0
  // without gaps. If an enumerator is added and N is not raised, the new one is never drawn; if N
  // is too large, values without a name appear.
  template <class E, size_t N>
  E e() {
    return static_cast<E>(rng_() % N);
  }
  float f() {
    // Holds values whose text is easy to get wrong: both exponent forms, the smallest denormal,
    // one near the maximum and negative zero. As -0.f == 0.f, a sign lost in reading can show only
    // when the text is written again and compared.
    static constexpr float special[] = {0.22f, 45.f, -30.f, 1e-7f, 2e13f, 0.8f, 0.f, -0.f, 1e-45f, 3.4e38f};
    if (rng_() % 3 == 0) return special[rng_() % std::size(special)];
    for (;;) {  // any finite bit pattern
      uint32_t bits = static_cast<uint32_t>(rng_());
      float x;
      std::memcpy(&x, &bits, sizeof x);
      // Patterns with all exponent bits set, 1 in 256, are infinities or NaN and are drawn again.
      // A NaN would fail the equality check even after a perfect read, because it is not equal to
      // itself.
      if (std::isfinite(x)) return x;
    }
  }
  double d() {
    // Gives steps of 0.001 from -0.5 (draw 0) to 1.5 (draw 2000), so crop rectangles get ordinary
    // fractions as well as values on both sides of 0 to 1.
    if (rng_() % 3 == 0) return static_cast<double>(rng_() % 2001) / 1000.0 - 0.5;
    for (;;) {
      // Joins two draws into 64 bits. The widening must come before the shift, and the lower draw
      // must stay within 32 bits or it would spill into the upper half.
      uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
      double x;
      std::memcpy(&x, &bits, sizeof x);
      if (std::isfinite(x)) return x;
    }
  }
  std::string s() {
    // Mixes characters that JSON must escape (quote, backslash, line break, tab, control
    // character) with a slash, a delete character and multi-byte UTF-8 text.
    static constexpr const char* pieces[] = {"a", "Ä", "ก", "\"", "\\", "/", "\n", "\t", "\x01", "\x7f", "😀", " ", "_"};
    std::string out;
    // Joins 0 to 5 whole pieces, so a multi-byte character is never cut in half and the empty
    // string occurs too.
    for (uint32_t n = static_cast<uint32_t>(rng_() % 6); n > 0; --n) out += pieces[rng_() % std::size(pieces)];
    return out;
  }
  std::array<uint8_t, 3> rgb() { return {i<uint8_t>(), i<uint8_t>(), i<uint8_t>()}; }

 private:
  std::mt19937 rng_;  // draws 32-bit values in a wider type: a draw fits a uint32_t
};

// Values follow the member order of ResizeOptions. The enum counts match the names listed in the
// error texts: three modes, four formats and three PNG levels.
ResizeOptions random_resize(Gen& g) {
  return {g.i<uint32_t>(), g.i<uint32_t>(),        g.b(),          g.e<FitMode, 3>(),  g.b(), g.rgb(),
          g.b(),           g.e<FormatChoice, 4>(), g.i<uint8_t>(), g.e<PngLevel, 3>(), g.b()};
}

// Starts from the defaults and replaces them section by section. The optionals and the ratio
// aspect are set on a coin toss, so both the null and the filled form are written. A field added
// to a section is tested here only once it is given a draw of its own.
EditOptions random_recipe(Gen& g) {
  EditOptions e;
  if (g.b()) e.compress.targetBytes = g.i<uint64_t>();
  e.rename = {g.b(), g.s(), g.b(), g.b(), g.i<uint32_t>(), g.i<uint8_t>(), g.s(), g.s()};
  e.crop.enabled = g.b();
  if (g.b()) e.crop.aspect = CropAspectRatio{g.i<uint32_t>(), g.i<uint32_t>()};
  e.crop.rect = {g.d(), g.d(), g.d(), g.d()};
  WatermarkOptions& w = e.watermark;
  w.enabled = g.b();
  w.kind = g.e<WmKind, 2>();
  w.text = {g.s(), g.s(), g.b(), g.f(), g.rgb(), g.f(), g.f(), g.e<Align, 3>(), g.f(), g.b()};
  w.image.path = g.s();
  if (g.b()) w.image.fingerprint = Fingerprint{g.i<uint64_t>(), g.i<uint64_t>()};
  w.image.widthPct = g.f();
  w.image.opacity = g.f();
  w.image.rotation = g.f();
  // Nine anchors, the number of names in the unknown-variant message for anchor.
  w.place.anchor = g.e<Anchor, 9>();
  w.place.marginPct = g.f();
  if (g.b()) w.place.custom = std::array<float, 2>{g.f(), g.f()};
  w.mode = g.e<WmMode, 2>();
  w.tile = {g.e<TilePattern, 2>(), g.f(), g.f(), g.f()};
  EnhanceOptions& n = e.enhance;
  n.enabled = g.b();
  n.autoSpec = {g.b(), g.f()};
  n.light = {g.f(), g.f(), g.f(), g.f(), g.f(), g.f()};
  n.sharpen = {g.b(), g.f(), g.f(), g.f()};
  n.deblur = {g.b(), g.b(), g.f(), g.f()};
  e.refine = {g.b(), g.b(), g.rgb(), g.b()};
  e.autocenter = {g.b(), g.i<uint32_t>(), g.i<uint32_t>(), g.f(), g.b(), g.e<Background, 3>(), g.rgb(), g.i<uint8_t>(),
                  g.b()};
  return e;
}

// Compact text goes through the message reader and pretty text through the file reader, so both
// must accept what to_json writes. A failed ASSERT leaves only this function, and the caller's
// loop goes on with the next value.
template <class T>
void expect_round_trip(const T& x) {
  const std::string compact = json::to_json(x);
  auto from_message = testing::read_message<T>(compact);
  ASSERT_TRUE(from_message.ok()) << compact << ": " << from_message.error().message;
  EXPECT_EQ(*from_message, x) << compact;
  const std::string pretty = json::to_json(x, true);
  auto from_file = json::read_file_text<T>(pretty);
  ASSERT_TRUE(from_file.ok()) << pretty << ": " << from_file.error();
  EXPECT_EQ(*from_file, x) << pretty;
  // Writing the value again must give the first text. This catches differences that == does not
  // see, such as the sign of a zero.
  EXPECT_EQ(json::to_json(*from_file), compact);
}

// Both generators draw from the same source, so an extra draw in either one changes all the values
// that follow it in the run.
TEST(EditOptionsText, GeneratedRecipesReadBackUnchanged) {
  Gen g(20261221);
  for (int n = 0; n < 300; ++n) {
    expect_round_trip(random_recipe(g));
    expect_round_trip(random_resize(g));
  }
}

}  // namespace
}  // namespace lumeto
