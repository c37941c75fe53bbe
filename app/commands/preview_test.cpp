// Preview, naming, estimate and memory commands through the line-based test host: a thumbnail from
// the cache, the edited preview against the export of the same recipe, name plans, the estimate's
// samples and the size clamps.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/testing/ipc_client.h"
#include "core/codec/probe.h"
#include "core/json/value.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::IpcSession;
using testing::TempDir;

// The same box serves as width and height. With "fit" and the aspect kept, an 800x600 picture in a
// box of 400 comes out as 400x300, and a smaller one is not enlarged.
std::string options_json(const std::string& format, uint32_t box) {
  return R"({"width":)" + std::to_string(box) + R"(,"height":)" + std::to_string(box) +
         R"(,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],"padTransparent":false,)"
         R"("format":")" +
         format + R"(","quality":90,"pngLevel":"fast","nameSuffix":false})";
}

// Each part leaves something to check: the target of 7000 bytes bounds the encoded size, the crop
// keeps 640x480 of an 800x600 picture, and the watermark makes wmBox an array.
const std::string kRecipe =
    R"({"compress":{"targetBytes":7000},)"
    R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.1,"y":0.1,"w":0.8,"h":0.8}},)"
    R"("enhance":{"enabled":true,"light":{"brightness":10.0,"contrast":5.0},"sharpen":{"enabled":true,"amount":60.0}},)"
    R"("watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":12.0}}})";

// Adds quotes but escapes nothing, so it suits only text without quotes, backslashes or control
// characters, such as the paths used here.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Two paths a and b give ["a","b"]; no paths give [], since the comma is added only once something
// has been written.
std::string list(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += (out.empty() ? "" : ",") + quoted(p);
  return "[" + out + "]";
}

// Sends one request and reads lines until its answer: the answer object.
json::Value ask(IpcSession& s, uint64_t id, const std::string& cmd, const std::string& args) {
  s.send(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
  // Lines without an id, such as events, and answers to other ids are read and dropped. Anything a
  // test still needs from the stream must therefore be read before the next ask.
  for (std::string l; s.next_line(l);) {
    auto v = json::parse_file(l);
    if (v && v->is_object() && v->find("id") && v->find("id")->as_uint() == id) return *v;
  }
  // ADD_FAILURE instead of an ASSERT macro, because those return without a value and cannot be
  // used in a function that returns one.
  ADD_FAILURE() << "no answer to " << cmd;
  return json::Value{};
}

// The placeholder lets the result be printed beside a failed check even when the answer carries no
// error.
std::string error_of(const json::Value& a) {
  const json::Value* e = a.find("error");
  return e ? e->as_string() : "(no error)";
}

std::vector<uint8_t> from_base64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const size_t v = alphabet.find(c);
    // The padding sign "=" is not in the alphabet, so it ends the loop and the leftover bits are
    // dropped.
    if (v == std::string::npos) break;
    // Each character adds six bits, and a byte is taken from the top as soon as eight are there.
    // For "TW" the values 19 and 22 give 1238 in 12 bits; shifted right by 4 that is 77, the
    // letter M. Bits already used stay above and are cut off by the cast to uint8_t.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

// The picture a data URL carries, with its MIME type.
std::pair<std::string, Image> picture_of(const std::string& url) {
  const size_t comma = url.find(";base64,");
  EXPECT_EQ(url.rfind("data:", 0), 0u);
  // The 8 skips ";base64," and the 5 below skips "data:". In a URL that starts with
  // data:image/jpeg;base64, the marker is at 15, so the type is the 10 characters from 5 on.
  const auto bytes = from_base64(url.substr(comma + 8));
  auto d = decode_image_bytes(bytes, 1u << 30);
  EXPECT_TRUE(d);
  return {url.substr(5, comma - 5), d ? std::move(d->image) : Image{}};
}

// A picture computed from its coordinates alone, so repeated calls give the same pixels. Red rises
// to the right and green downwards, while blue changes sharply between neighbours, which keeps the
// encoded file from shrinking to almost nothing.
Image photo(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + size_t(x) * 3;
      // At x = 400 of 800 this is 127. Since x stays below w, the result stays below 255 and fits
      // the byte.
      p[0] = uint8_t((x * 255) / w);
      p[1] = uint8_t((y * 255) / h);
      p[2] = uint8_t(((x * 7 + y * 13) ^ (x * y)) & 255);
    }
  return img;
}

TEST(PreviewCommands, ThumbnailFromTheCacheAndSizeClamps) {
  TempDir t;
  const std::string a = t / "in/a.jpg";
  const std::string jpeg = testing::encode_jpeg(photo(800, 600));
  t.put("in/a.jpg", jpeg);
  IpcSession s(t.path());
  ASSERT_TRUE(s.started());
  const auto args = [&](uint32_t edge) {
    return R"({"path":)" + quoted(a) + R"(,"edge":)" + std::to_string(edge) + "}";
  };
  const json::Value first = ask(s, 1, "get_thumbnail", args(32));
  ASSERT_TRUE(first.find("value")) << error_of(first);
  const auto [mime, thumb] = picture_of(first.find("value")->as_string());
  EXPECT_EQ(mime, "image/jpeg");
  EXPECT_EQ(std::make_pair(thumb.width, thumb.height), std::make_pair(64u, 48u));  // 32 is clamped to 64

  // Same size and time, bytes no decoder accepts: the answer can only come from the cache.
  const auto when = std::filesystem::last_write_time(a);
  t.put("in/a.jpg", std::string(jpeg.size(), 'x'));
  // Writing the file renewed its time. Without this line the cached entry would no longer match
  // and the job would try to decode the new bytes.
  std::filesystem::last_write_time(a, when);
  // The first request asked for 32 and this one asks for 64; both are clamped to 64, so they meet
  // in the same entry.
  EXPECT_EQ(ask(s, 2, "get_thumbnail", args(64)).find("value")->as_string(), first.find("value")->as_string());
  // 1024 is clamped to 512, a size not cached yet, so the job has to read the file and finds no
  // picture in it.
  EXPECT_EQ(error_of(ask(s, 3, "get_thumbnail", args(1024))), "Not a recognised image file");
  // The previews below need the real picture again.
  t.put("in/a.jpg", jpeg);

  const auto preview = [&](uint64_t id, const std::string& max_edge) {
    return ask(s, id, "get_preview", R"({"path":)" + quoted(a) + R"(,"maxEdge":)" + max_edge + "}");
  };
  // Both small values rise to 256. 5000 is cut to 3000, which is still more than the source has,
  // so the picture stays 800 wide and is not enlarged.
  for (const auto& [max_edge, want] :
       std::vector<std::pair<std::string, uint32_t>>{{"0", 256}, {"100", 256}, {"5000", 800}}) {
    const json::Value p = preview(10, max_edge);
    ASSERT_TRUE(p.find("value")) << error_of(p);
    const json::Value& v = *p.find("value");
    EXPECT_EQ(v.find("srcWidth")->as_uint(), 800u);
    EXPECT_EQ(v.find("outWidth")->as_uint(), 800u);
    EXPECT_EQ(picture_of(v.find("dataUrl")->as_string()).second.width, want) << max_edge;
  }
  // A negative or fractional number is refused with an error that names the argument, whereas 0 is
  // accepted and clamped.
  for (const std::string bad : {"-1", "1.5"}) EXPECT_NE(error_of(preview(11, bad)).find("maxEdge"), std::string::npos);
  t.put("in/empty.jpg", "");
  EXPECT_EQ(error_of(ask(s, 12, "get_preview", R"({"path":)" + quoted(t / "in/empty.jpg") + R"(,"maxEdge":300})")),
            "File is empty (0 bytes)");

  const json::Value resized = ask(
      s, 13, "preview_resize",
      R"({"path":)" + quoted(a) + R"(,"options":)" + options_json("png", 400) + R"(,"maxEdge":256})");
  ASSERT_TRUE(resized.find("value")) << error_of(resized);
  // The sizes follow the box of 400 in the options, although maxEdge limits the picture shown to
  // 256.
  EXPECT_EQ(resized.find("value")->find("outWidth")->as_uint(), 400u);
  EXPECT_EQ(resized.find("value")->find("outHeight")->as_uint(), 300u);

  const json::Value memory = ask(s, 14, "process_memory", "{}");
  ASSERT_TRUE(memory.find("value")) << error_of(memory);
  EXPECT_GT(memory.find("value")->find("rssBytes")->as_uint(), 0u);
  // The earlier requests have all been answered by now, so nothing may still be holding part of
  // the budget.
  EXPECT_EQ(memory.find("value")->find("budgetInUse")->as_uint(), 0u);
  EXPECT_GE(memory.find("value")->find("budgetTotal")->as_uint(), 1073741824u);
}

TEST(PreviewCommands, EditedPreviewMatchesTheExportOfTheSameRecipe) {
  TempDir t;
  const std::string a = t / "in/a.jpg", out = t / "out";
  t.put("in/a.jpg", testing::encode_jpeg(photo(800, 600)));
  IpcSession s(t.path());
  ASSERT_TRUE(s.started());
  const json::Value edited = ask(s, 1, "preview_edit",
                                 R"({"path":)" + quoted(a) + R"(,"options":)" + options_json("source", 400) +
                                     R"(,"edit":)" + kRecipe + R"(,"maxEdge":256})");
  ASSERT_TRUE(edited.find("value")) << error_of(edited);
  const json::Value& f = *edited.find("value");

  // Sent directly instead of through ask, because the outcome arrives in an event and ask would
  // drop events that come before the answer.
  s.send(R"({"id":2,"cmd":"start_batch","args":{"paths":[)" + quoted(a) + R"(],"options":)" +
         options_json("source", 400) + R"(,"edit":)" + kRecipe + R"(,"outDir":)" + quoted(out) + "}}");
  json::Value outcome;
  // The answer to request 2 has no payload and is passed over, as are other events; the loop ends
  // at the first itemFinished or when the stream ends.
  for (std::string l; outcome.is_null() && s.next_line(l);) {
    auto v = json::parse_file(l);
    if (!v || !v->find("payload")) continue;
    const json::Value* e = v->find("payload")->find("event");
    if (e && e->find("type")->as_string() == "itemFinished") outcome = *e->find("outcome");
  }
  ASSERT_TRUE(outcome.find("ok") && outcome.find("ok")->as_bool()) << json::to_text(outcome);
  const std::string written = outcome.find("output")->as_string();
  // The preview must report the size of the file the export really wrote, to the byte, although
  // the picture it shows is only 256 wide.
  EXPECT_EQ(f.find("encodedBytes")->as_uint(), uint64_t(std::filesystem::file_size(written)));
  EXPECT_EQ(f.find("encodedBytes")->as_uint(), outcome.find("outBytes")->as_uint());
  EXPECT_EQ(f.find("qualityUsed")->as_uint(), outcome.find("qualityUsed")->as_uint());
  EXPECT_EQ(f.find("targetMissed")->as_bool(), outcome.find("targetMissed")->as_bool());
  EXPECT_EQ(f.find("outWidth")->as_uint(), outcome.find("outWidth")->as_uint());
  EXPECT_EQ(f.find("outHeight")->as_uint(), outcome.find("outHeight")->as_uint());
  // The crop leaves 640x480, which the box of 400 turns into 400x300; srcWidth still gives the
  // width before the crop.
  EXPECT_EQ(f.find("outWidth")->as_uint(), 400u);
  EXPECT_EQ(f.find("srcWidth")->as_uint(), 800u);
  EXPECT_EQ(f.find("originalBytes")->as_uint(), outcome.find("inBytes")->as_uint());
  EXPECT_EQ(f.find("format")->as_string(), "jpg");
  // The limit is targetBytes from kRecipe.
  EXPECT_LE(f.find("encodedBytes")->as_uint(), 7000u);
  ASSERT_TRUE(f.find("wmBox")->is_array());
  EXPECT_TRUE(f.find("refineNote")->is_null());
  const auto [mime, shown] = picture_of(f.find("dataUrl")->as_string());
  EXPECT_EQ(mime, "image/jpeg");
  // maxEdge shrinks only the picture shown; outWidth above stays at 400.
  EXPECT_EQ(shown.width, 256u);

  // Names: two pictures named alike, and the folder already holding the first name: the names the
  // export would write, numbered past both.
  t.put("in/sub/a.png", testing::encode_png(photo(40, 30)));
  const std::string names_args = R"({"paths":)" + list({a, t / "in/sub/a.png"}) + R"(,"options":)" +
                                 options_json("jpeg", 400) + R"(,"edit":{},"outDir":)";
  const json::Value names = ask(s, 3, "preview_names", names_args + quoted(out) + "}");
  ASSERT_TRUE(names.find("value")) << error_of(names);
  // The export above left a.jpg in the folder, so the first picture moves on to a_2.jpg. The
  // second becomes a.jpg through the change of format, finds that name on disk and a_2.jpg taken
  // by the first, and gets a_3.jpg.
  EXPECT_EQ(json::to_text(*names.find("value")),
            R"([{"index":0,"oldName":"a.jpg","newName":"a_2.jpg","issues":["exists"]},)"
            R"({"index":1,"oldName":"a.png","newName":"a_3.jpg","issues":["exists"]}])");
  // A blank folder and null must give the same plan. Without a folder the first picture keeps
  // a.jpg, and the second clashes only with that planned name, so its issue is "duplicate" and not
  // "exists".
  for (const std::string& no_folder : {std::string(R"("  ")"), std::string("null")}) {
    const json::Value plain = ask(s, 4, "preview_names", names_args + no_folder + "}");
    EXPECT_EQ(json::to_text(*plain.find("value")),
              R"([{"index":0,"oldName":"a.jpg","newName":"a.jpg","issues":[]},)"
              R"({"index":1,"oldName":"a.png","newName":"a_2.jpg","issues":["duplicate"]}])")
        << no_folder;
  }

  // The estimate: three paths, one not a picture; both good ones sampled.
  t.put("in/bad.jpg", "\xFF\xD8\xFF not a picture");
  const json::Value est = ask(s, 5, "estimate_batch",
                              R"({"paths":)" + list({a, t / "in/bad.jpg", t / "in/sub/a.png"}) + R"(,"options":)" +
                                  options_json("jpeg", 400) + R"(,"edit":{}})");
  ASSERT_TRUE(est.find("value")) << error_of(est);
  const json::Value& e = *est.find("value");
  // The broken file is missing from the sample but still counts in files and inputBytes, and it
  // does not make the command fail.
  EXPECT_EQ(e.find("sampled")->as_uint(), 2u);
  EXPECT_EQ(e.find("files")->as_uint(), 3u);
  EXPECT_EQ(e.find("inputBytes")->as_uint(),
            uint64_t(std::filesystem::file_size(a) + std::filesystem::file_size(t / "in/bad.jpg") +
                     std::filesystem::file_size(t / "in/sub/a.png")));
  EXPECT_GT(e.find("estimatedBytes")->as_uint(), 0u);
  const json::Value empty = ask(s, 6, "estimate_batch",
                                R"({"paths":[],"options":)" + options_json("jpeg", 400) + R"(,"edit":{}})");
  // An empty list is answered with zeros, not with an error.
  EXPECT_EQ(json::to_text(*empty.find("value")),
            R"({"sampled":0,"files":0,"inputBytes":0,"estimatedBytes":0,"missedInSample":0})");
}

}  // namespace
}  // namespace lumeto
