// The mask editor's commands end to end through the line-based test host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_info.h"
#include "app/testing/ipc_client.h"
#include "core/codec/png.h"
#include "core/json/value.h"
#include "core/mask/store.h"
#include "core/testing/brush_fixture.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::ipc_answer;
using testing::ipc_error;
using testing::IpcRun;
using testing::read_file;
using testing::TempDir;

// Runs the mask commands in a test host process whose data lives under one temporary folder. Each
// call to run starts a new session over the same folder, so what a later run sees of an earlier
// one has come from disk. The folder member must stay declared before the store path, because that
// path is built from it.
struct Host {
  TempDir t;
  std::string store = t / "d/" + std::string(app_info::kIdentifier) + "/refine";

  // Sends the calls one after another, each once the one before it is answered (as the page's
  // mask queue does), and gives the answers in order.
  std::vector<json::Value> run(const std::vector<std::pair<std::string, std::string>>& calls) {
    // A session per run, not per Host: a test that calls run twice also checks that the first
    // run's result outlives its process.
    testing::IpcSession session(t.path());
    EXPECT_TRUE(session.started());
    std::vector<json::Value> out;
    for (size_t i = 0; i < calls.size(); ++i) {
      // Ids count from 1, so the call at index 0 is answered under id 1; the collecting loop below
      // uses the same shift.
      const std::string id = std::to_string(i + 1);
      session.send(R"({"id":)" + id + R"(,"cmd":")" + calls[i].first + R"(","args":)" + calls[i].second + "}");
      // The comma after the id ends the match at the whole number: `"id":1,` is not found in an
      // answer that holds `"id":10,`.
      EXPECT_TRUE(session.read_until(R"("id":)" + id + ",")) << calls[i].first;
    }
    IpcRun r = session.finish();
    EXPECT_EQ(r.exit_code, 0);
    // Answers are looked up by id and not by position among the lines, so out[i] belongs to
    // calls[i] even when the host writes other lines between them.
    for (size_t i = 0; i < calls.size(); ++i) out.push_back(ipc_answer(r, i + 1));
    return out;
  }
  // Reads one stored file of a picture, named by its key plus the suffix, and gives the decoded
  // pixel bytes and not the PNG bytes. A file that does not decode gives an empty vector, which
  // then fails the caller's comparison. Pass ".base.png" for the mask the edits start from.
  std::vector<uint8_t> mask_of(const std::string& picture, const char* which = ".mask.png") const {
    const std::string text = read_file(store + "/" + refine_key(picture) + which);
    auto png = decode_png_bytes(std::vector<uint8_t>(text.begin(), text.end()), MASK_ALLOC_LIMIT);
    return png ? png->data : std::vector<uint8_t>{};
  }
};

// Makes a JSON string literal with quotes and escapes, so that paths can be pasted into the
// hand-written argument texts.
std::string quoted(const std::string& s) { return json::to_text(json::Value::string(s)); }

std::string picture_png(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  // A repeatable pattern that wraps at 256: byte 19 is 247, byte 20 is 260 - 256 = 4.
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i * 13);
  return testing::encode_png(img);
}

std::string grey_png(uint32_t w, uint32_t h, const std::vector<uint8_t>& values) {
  Image img(w, h, PixelLayout::L8);
  // Replaces the whole buffer, so values must hold exactly w * h bytes, row by row from the top.
  img.data = values;
  return testing::encode_png(img);
}

// Checks that an answer succeeded and gives its value. The reference points into the answer passed
// in, so that answer has to outlive it; the static stand-by covers an answer with no value. The
// check does not stop the test, so a failed call is reported here with its error text and the
// lines after it still run.
const json::Value& value(const json::Value& a) {
  static const json::Value none;
  const json::Value* ok = a.find("ok");
  EXPECT_TRUE(ok && ok->as_bool()) << ipc_error(a);
  const json::Value* v = a.find("value");
  return v ? *v : none;
}

TEST(RefineCommands, OpenCommitReopenAndCommitAgainGiveTheSameFigures) {
  Host h;
  const std::string pic = h.t.put("pic.png", picture_png(600, 400));
  // Four operations in both accepted spellings: objects with named fields, and the short array
  // whose places are kind, mode, size, softness and points. The commit below sends cursor 3, which
  // leaves the fourth, a restore stroke without points, beyond the cursor but still in the saved
  // list.
  const std::string erase = R"([{"op":"stroke","mode":"erase","size":80,"softness":0.5,"pts":[100,100,400,300]},)"
                            R"({"op":"reset"},["stroke","erase",30,0,[50,50]],{"op":"stroke","mode":"restore",)"
                            R"("size":10,"softness":0,"pts":[]}])";
  // The first two sizes lie outside the allowed range: 0 is raised to 256 and 5000 is lowered to
  // 3000. The last open follows the commit in the same session and must already see the saved
  // edits.
  auto a = h.run({{"refine_open", R"({"path":)" + quoted(pic) + R"(,"maxEdge":0})"},
                  {"refine_open", R"({"path":)" + quoted(pic) + R"(,"maxEdge":5000})"},
                  {"refine_commit", R"({"path":)" + quoted(pic) + R"(,"ops":)" + erase + R"(,"cursor":3})"},
                  {"refine_open", R"({"path":)" + quoted(pic) + R"(,"maxEdge":300})"}});
  const json::Value& fresh = value(a[0]);
  std::vector<std::string> keys;
  for (const auto& m : fresh.members()) keys.push_back(m.first);
  // Compares names and order together, so moving a field of the view fails here even when its
  // value is right.
  EXPECT_EQ(keys, (std::vector<std::string>{"width", "height", "proxyW", "proxyH", "image", "base", "stale", "ops"}));
  EXPECT_EQ(fresh.find("proxyW")->as_uint(), 256u);
  // The longer edge is scaled to 256 and the other follows: 400 * 256 / 600 = 170.67, rounded to
  // 171.
  EXPECT_EQ(fresh.find("proxyH")->as_uint(), 171u);
  // /9j/ is how the leading bytes of a JPEG, FF D8 FF, look in base64; the base mask further down
  // is recognised by the PNG signature in the same way.
  EXPECT_TRUE(fresh.find("image")->as_string().starts_with("data:image/jpeg;base64,/9j/"));
  // With nothing stored yet, base and ops are present as null and not left out.
  EXPECT_TRUE(fresh.find("base")->is_null());
  EXPECT_FALSE(fresh.find("stale")->as_bool());
  EXPECT_TRUE(fresh.find("ops")->is_null());
  // The limit of 3000 is above the picture's 600 pixels, and the proxy is not enlarged to reach
  // it.
  EXPECT_EQ(value(a[1]).find("proxyW")->as_uint(), 600u);

  // Only the size is pinned here. The whole text is kept because the second commit must reproduce
  // it, percentages included.
  const std::string stats = json::to_text(value(a[2]));
  EXPECT_TRUE(stats.starts_with(R"({"width":600,"height":400,"removedPct":)")) << stats;
  const json::Value& again = value(a[3]);
  EXPECT_EQ(again.find("proxyW")->as_uint(), 300u);
  EXPECT_TRUE(again.find("base")->as_string().starts_with("data:image/png;base64,iVBORw0KGgo"));
  // The saved list comes back with its keys in ascending order and the cursor cut to the list.
  const std::string ops = json::to_text(*again.find("ops"));
  // The short array has come back as a full object, and whole numbers have become decimals such as
  // 100.0. The fourth operation is still listed although the cursor stops at 3.
  EXPECT_EQ(ops, R"({"cursor":3,"ops":[{"mode":"erase","op":"stroke","pts":[100.0,100.0,400.0,300.0],"size":80.0,)"
                 R"("softness":0.5},{"op":"reset"},{"mode":"erase","op":"stroke","pts":[50.0,50.0],"size":30.0,)"
                 R"("softness":0.0},{"mode":"restore","op":"stroke","pts":[],"size":10.0,"softness":0.0}]})");

  // What the editor sends back after reopening gives the same figures.
  const json::Value saved = *json::parse_message(ops);
  // A new process replays the list as it was read back from disk, now with objects only, so equal
  // figures show that the rewriting lost nothing that affects the mask.
  auto b = h.run({{"refine_commit", R"({"path":)" + quoted(pic) + R"(,"ops":)" + json::to_text(*saved.find("ops")) +
                                        R"(,"cursor":)" + json::to_text(*saved.find("cursor")) + "}"}});
  EXPECT_EQ(json::to_text(value(b[0])), stats);

  // A saved list that does not read is dropped; the rest of the view stands.
  { std::ofstream(h.store + "/" + refine_key(pic) + ".ops.json") << "{\"ops\":[{"; }
  // The stream above lives in its own block, so the broken text is flushed and the file closed
  // before the host opens it.
  auto c = h.run({{"refine_open", R"({"path":)" + quoted(pic) + R"(,"maxEdge":300})"}});
  EXPECT_TRUE(value(c[0]).find("ops")->is_null());
  EXPECT_TRUE(value(c[0]).find("base")->is_string());
}

// Imports the same picture's mask from grey, colour and transparent pictures in turn, each
// replacing the one before, then follows the stored state through status, open and two clears.
TEST(RefineCommands, ImportsEachMaskKindListsAndClears) {
  Host h;
  const uint32_t w = 8, hgt = 4;
  const std::string pic = h.t.put("pic.png", picture_png(w, hgt));
  const std::string other = h.t / "never.png";
  std::vector<uint8_t> grey(w * hgt, 255);
  std::fill(grey.begin(), grey.begin() + 8, 0);  // one row of four removed, three kept
  // Two RGBA masks that differ in where the information sits: colour is opaque throughout and
  // carries the mask in its brightness, while cut has one constant red value and carries it in
  // alpha.
  Image colour(w, hgt, PixelLayout::Rgba8), cut(w, hgt, PixelLayout::Rgba8);
  for (size_t i = 0; i < grey.size(); ++i) {
    // Writes grey[i] to all four channels, alpha included, so the next line has to come after it
    // to make the pixel opaque again. Otherwise removed pixels would be transparent and the
    // brightness path would not be the one tested.
    std::fill_n(&colour.data[i * 4], 4, grey[i]);
    colour.data[i * 4 + 3] = 255;
    cut.data[i * 4] = 90;
    // Index 16 is the start of the third row of 8, so two of the four rows are cut away.
    cut.data[i * 4 + 3] = i < 16 ? 0 : 255;  // the top half transparent
  }
  const std::string grey_mask = h.t.put("grey.png", grey_png(w, hgt, grey));
  const std::string luma_mask = h.t.put("luma.png", testing::encode_png(colour));
  const std::string alpha_mask = h.t.put("cut.png", testing::encode_png(cut));
  const auto import = [&](const std::string& mask) {
    return std::pair<std::string, std::string>{"refine_import_mask",
                                               R"({"path":)" + quoted(pic) + R"(,"maskPath":)" + quoted(mask) + "}"};
  };
  // Names the same picture twice around a file that does not exist, to show that status keeps
  // order and duplicates and reports an absent file as having no mask.
  const std::string status = R"({"paths":[)" + quoted(pic) + "," + quoted(other) + "," + quoted(pic) + "]}";
  const std::string path_arg = R"({"path":)" + quoted(pic) + "}";
  // The order matters: status runs between imports while a mask is stored and again after the
  // clear, and the second clear finds nothing left to remove.
  auto a = h.run({import(grey_mask),
                  import(luma_mask),
                  {"refine_status", status},
                  import(alpha_mask),
                  {"refine_open", R"({"path":)" + quoted(pic) + R"(,"maxEdge":256})"},
                  {"refine_clear", path_arg},
                  {"refine_status", status},
                  {"refine_clear", path_arg}});
  // 8 of the 32 pixels are 0, which is 25 percent removed. The colour version of the same mask
  // must give the same figures.
  EXPECT_EQ(json::to_text(value(a[0])), R"({"width":8,"height":4,"removedPct":25.0,"keptPct":75.0})");
  EXPECT_EQ(json::to_text(value(a[1])), R"({"width":8,"height":4,"removedPct":25.0,"keptPct":75.0})");
  EXPECT_EQ(json::to_text(value(a[2])), "[{\"path\":" + quoted(pic) + R"(,"hasMask":true},{"path":)" + quoted(other) +
                                            R"(,"hasMask":false},{"path":)" + quoted(pic) + R"(,"hasMask":true}])");
  // 16 of 32 pixels are transparent, and the figures describe this import alone, not a combination
  // with the two before it.
  EXPECT_EQ(json::to_text(value(a[3])), R"({"width":8,"height":4,"removedPct":50.0,"keptPct":50.0})");
  // An import stores an empty edit list with cursor 0. That differs from the null a picture with
  // nothing stored gives.
  EXPECT_EQ(json::to_text(*value(a[4]).find("ops")), R"({"cursor":0,"ops":[]})");
  EXPECT_TRUE(value(a[5]).is_null());
  EXPECT_EQ(json::to_text(value(a[6])), "[{\"path\":" + quoted(pic) + R"(,"hasMask":false},{"path":)" + quoted(other) +
                                            R"(,"hasMask":false},{"path":)" + quoted(pic) + R"(,"hasMask":false}])");
  // Clearing is repeatable: with nothing stored it still answers null and not an error.
  EXPECT_TRUE(value(a[7]).is_null());
  // The folder itself must remain, since is_empty throws on a path that does not exist; the
  // picture's files in it must all be gone.
  EXPECT_TRUE(std::filesystem::is_empty(h.store));
}

// The shared fixture of edit operations, sent as the page sends it, over its starting mask imported
// first: the stored mask has the digest the page's editor is checked against.
TEST(RefineCommands, SharedReplayFixtureGivesTheSameMaskDigest) {
  Host h;
  const testing::BrushFixture f = testing::read_brush_fixture(LUMETO_SHARED_FIXTURES);
  // Stops the test before a picture without pixels is built from a fixture that gave no width.
  ASSERT_GT(f.width, 0u);
  const std::string pic = h.t.put("pic.png", picture_png(f.width, f.height));
  const std::string mask = h.t.put("start.png", grey_png(f.width, f.height, f.start));
  // The import has to come first: it stores the starting mask that the commit replays the
  // operations over.
  auto a = h.run({{"refine_import_mask", R"({"path":)" + quoted(pic) + R"(,"maskPath":)" + quoted(mask) + "}"},
                  {"refine_commit", R"({"path":)" + quoted(pic) + R"(,"ops":)" + json::to_text(f.ops) +
                                        R"(,"cursor":)" + std::to_string(f.cursor) + "}"}});
  // Called only for the success check inside; the figures are not compared.
  value(a[0]);
  value(a[1]);
  // The digest is taken over decoded pixels, so a change in PNG compression does not disturb it
  // while a single differing pixel does.
  EXPECT_EQ(testing::fnv1a64_hex(h.mask_of(pic)), f.digest);
  // The commit must leave the starting mask as imported; if edits were written into it, the next
  // replay would apply them twice.
  EXPECT_EQ(h.mask_of(pic, ".base.png"), f.start);
}

// Sends refused inputs through one session and compares the error texts, then checks that none of
// them left a trace in the store.
TEST(RefineCommands, HostileInputsGiveTheirTexts) {
  Host h;
  const std::string pic = h.t.put("pic.png", picture_png(16, 12));
  const std::string p = quoted(pic);
  const std::string bad_png = h.t.put("bad.png", std::string("\x89PNG\r\n\x1a\n", 8) + "\x00\x00\x00\x0dIHDR");
  // A well-formed mask of 8 * 6 = 48 pixels, so its size is the one thing wrong with it for a 16
  // by 12 picture.
  const std::string small = h.t.put("small.png", grey_png(8, 6, std::vector<uint8_t>(48, 255)));
  const std::string empty = h.t.put("empty.png", "");
  // A valid stroke placed ahead of a bad one, so that the refusal has to come from the second
  // operation.
  const std::string stroke = R"({"op":"stroke","mode":"erase","size":5,"softness":0,"pts":[1,1]})";
  // An empty text means that the command must fail but its wording is left open.
  struct Case {
    std::string cmd, args, text;
  };
  // Operations are checked even where the cursor does not reach. The stroke with mode "Erase"
  // stands at index 1 with cursor 1, and the one without pts is sent with cursor 0, yet both are
  // refused. Errors that start with "invalid args" name the argument and the command; the others
  // come from the work itself.
  const std::vector<Case> cases = {
      {"refine_import_mask", R"({"path":)" + p + R"(,"maskPath":)" + quoted(small) + "}",
       "Mask is 8\u00d76 but the image is 16\u00d712; they must be the same size"},
      {"refine_import_mask", R"({"path":)" + p + R"(,"maskPath":)" + quoted(empty) + "}",
       "The mask file is empty or too large"},
      {"refine_import_mask", R"({"path":)" + p + R"(,"maskPath":)" + quoted(h.t / "gone.png") + "}",
       "Cannot read the mask file: No such file or directory (os error 2)"},
      {"refine_import_mask", R"({"path":)" + p + R"(,"maskPath":)" + quoted(bad_png) + "}", ""},
      {"refine_commit",
       R"({"path":)" + p + R"(,"ops":[)" + stroke +
           R"(,{"op":"stroke","mode":"Erase","size":5,)"
           R"("softness":0,"pts":[]}],"cursor":1})",
       "unknown brush mode"},
      {"refine_commit",
       R"({"path":)" + p +
           R"(,"ops":[{"op":"stroke","mode":"erase","size":0.5,"softness":0,)"
           R"("pts":[]}],"cursor":1})",
       "invalid stroke: size must be >= 1"},
      {"refine_commit",
       R"({"path":)" + p +
           R"(,"ops":[{"op":"stroke","mode":"erase","size":1,"softness":0}],)"
           R"("cursor":0})",
       "invalid args `ops` for command `refine_commit`: missing field `pts`"},
      {"refine_commit", R"({"path":)" + p + R"(,"ops":{},"cursor":0})",
       "invalid args `ops` for command `refine_commit`: invalid type: map, expected a sequence"},
      {"refine_commit", R"({"path":)" + p + R"(,"ops":[],"cursor":-1})",
       "invalid args `cursor` for command `refine_commit`: invalid value: integer `-1`, expected usize"},
      {"refine_open", R"({"path":)" + p + "}",
       "invalid args `maxEdge` for command `refine_open`: command refine_open missing required key maxEdge"},
      {"refine_open", R"({"path":)" + quoted(bad_png) + R"(,"maxEdge":256})", ""},
      {"refine_status", R"({"paths":"x"})",
       "invalid args `paths` for command `refine_status`: invalid type: string \"x\", expected a sequence"},
  };
  std::vector<std::pair<std::string, std::string>> calls;
  for (const Case& c : cases) calls.emplace_back(c.cmd, c.args);
  // All cases share one process, so each refusal must also leave the host able to answer the next
  // call.
  auto a = h.run(calls);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Stops here for an answer that is missing or not an object, because the next line follows the
    // result of find without a check.
    ASSERT_TRUE(a[i].is_object()) << cases[i].args;
    EXPECT_FALSE(a[i].find("ok")->as_bool()) << cases[i].args;
    if (!cases[i].text.empty())
      EXPECT_EQ(ipc_error(a[i]), cases[i].text) << cases[i].args;
    else
      EXPECT_NE(ipc_error(a[i]), "<no error>") << cases[i].args;
  }
  // Stricter than an empty folder: a refused call may not even create the store.
  EXPECT_FALSE(std::filesystem::exists(h.store));  // nothing failed part-way into the store
}

}  // namespace
}  // namespace lumeto
