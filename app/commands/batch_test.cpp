// Export jobs end to end through the line-based test host: the files, report, history and events of
// a mixed folder; cancelling; a second export into the same folder; a kill mid-job.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/testing/ipc_client.h"
#include "core/codec/probe.h"
#include "core/json/value.h"
#include "core/output/naming.h"
#include "core/testing/pictures.h"

namespace lumeto {
namespace {

using testing::IpcRun;
using testing::IpcSession;
using testing::read_file;
using testing::run_ipc;
using testing::TempDir;

// Names the folder under "s/" that holds the host's logs; the mixed-folder test builds the log's
// path from it.
constexpr const char* kId = "com.rwbrightel.lumeto";

// Smooth shading with a little texture, so that JPEG sizes behave as for photographs.
Image photo(uint32_t w, uint32_t h, PixelLayout layout = PixelLayout::Rgb8) {
  Image img(w, h, layout);
  const unsigned c = channel_count(layout);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + size_t(x) * c;
      // Stays within a byte because x is below w: x = 399 with w = 400 gives 254.
      p[0] = uint8_t((x * 255) / w);
      p[1] = uint8_t((y * 255) / h);
      p[2] = uint8_t(((x * 7 + y * 13) ^ (x * y)) & 255);
      // At a width of 300 this clears columns 0 to 74. The recipe's crop takes 30 columns off the
      // left, so 45 of them remain and the exported PNG must still have transparency.
      if (c == 4) p[3] = x < w / 4 ? 0 : 255;  // a transparent band on the left
    }
  return img;
}

// `box` is used for both width and height, and "fit" keeps the proportions inside it. A box of 0
// leaves both sides unset, which start_batch refuses.
std::string options_json(const std::string& format, uint32_t box) {
  return R"({"width":)" + std::to_string(box) + R"(,"height":)" + std::to_string(box) +
         R"(,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],"padTransparent":false,)"
         R"("format":")" +
         format + R"(","quality":90,"pngLevel":"fast","nameSuffix":false})";
}

// `options` and `edit` are pasted in as finished JSON objects. The paths are quoted but not
// escaped, so they must contain no quotes or backslashes.
std::string start_request(uint64_t id, const std::vector<std::string>& paths, const std::string& out,
                          const std::string& options, const std::string& edit, uint64_t workers) {
  std::string list;
  for (const std::string& p : paths) list += (list.empty() ? "\"" : ",\"") + p + "\"";
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"start_batch","args":{"paths":[)" + list + R"(],"options":)" +
         options + R"(,"edit":)" + edit + R"(,"outDir":")" + out + R"(","workers":)" + std::to_string(workers) + "}}";
}

struct Parsed {
  std::vector<json::Value> answers;
  std::vector<std::pair<std::string, json::Value>> events;  // in output order
};

// Sorts the host's output into answers and events and passes over lines that are not JSON objects.
// Events of several jobs stay mixed here; job_events separates them.
Parsed parse(const IpcRun& run) {
  Parsed p;
  for (const std::string& l : run.lines) {
    auto v = json::parse_file(l);
    if (!v || !v->is_object()) continue;
    if (const json::Value* e = v->find("event"))
      p.events.emplace_back(e->as_string(), *v->find("payload"));
    else if (v->find("id"))
      p.answers.push_back(*v);
  }
  return p;
}

// The reference points into `p`, so the Parsed must be kept in a variable for as long as the
// answer is read; passing a temporary would leave it dangling. When the id is missing the test is
// marked failed and a static null value is returned, which outlives the call.
const json::Value& answer(const Parsed& p, uint64_t id) {
  for (const json::Value& a : p.answers)
    if (a.find("id")->as_uint() == id) return a;
  static const json::Value none;
  ADD_FAILURE() << "no answer " << id;
  return none;
}

// The events of one job, with the done payload (null when none came).
struct JobEvents {
  std::vector<json::Value> progress;  // the "event" objects
  json::Value done;
  bool done_last = false;  // no event of the job after the done event
};

JobEvents job_events(const Parsed& p, uint64_t job) {
  JobEvents j;
  for (const auto& [name, payload] : p.events) {
    if (payload.find("jobId")->as_uint() != job) continue;
    // Cleared by any event of the job and set again only by the done event, so it ends up true
    // only when the done event came last.
    j.done_last = false;
    if (name == "lumeto-batch") j.progress.push_back(*payload.find("event"));
    if (name == "lumeto-batch-done") {
      j.done = payload;
      j.done_last = true;
    }
  }
  return j;
}

// A folder that does not exist gives an empty map, the same as an empty folder. Subfolders are not
// entered.
std::map<std::string, std::string> folder_bytes(const std::string& dir) {
  std::map<std::string, std::string> m;
  if (!std::filesystem::is_directory(dir)) return m;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    m[e.path().filename().string()] = read_file(e.path().string());
  return m;
}

std::string type_of(const json::Value& event) { return event.find("type")->as_string(); }

// started first; per file itemStarted before itemFinished; no file finished twice.
void expect_event_order(const JobEvents& j, uint64_t total) {
  // A failed ASSERT leaves this helper but not the test that called it. It also guards the access
  // to the first element below.
  ASSERT_FALSE(j.progress.empty());
  EXPECT_EQ(type_of(j.progress[0]), "started");
  EXPECT_EQ(j.progress[0].find("total")->as_uint(), total);
  // Several workers run at once, so events of different files may interleave; the order is checked
  // for each index alone. A file that started but never finished is accepted, which a cancelled
  // job needs.
  std::set<uint64_t> started, finished;
  for (size_t i = 1; i < j.progress.size(); ++i) {
    const json::Value& e = j.progress[i];
    EXPECT_NE(type_of(e), "started");
    if (type_of(e) == "itemStarted") {
      EXPECT_TRUE(started.insert(e.find("index")->as_uint()).second);
    }
    if (type_of(e) == "itemFinished") {
      // itemStarted carries the index itself, while itemFinished carries it inside its outcome.
      const uint64_t index = e.find("outcome")->find("index")->as_uint();
      EXPECT_TRUE(started.count(index)) << index;
      EXPECT_TRUE(finished.insert(index).second) << index;
    }
  }
  EXPECT_TRUE(j.done_last);
}

// Keyed by the picture's index in the request, since with several workers the order of finishing
// is not fixed.
std::map<uint64_t, json::Value> outcomes(const JobEvents& j) {
  std::map<uint64_t, json::Value> m;
  for (const json::Value& e : j.progress)
    if (type_of(e) == "itemFinished") m[e.find("outcome")->find("index")->as_uint()] = *e.find("outcome");
  return m;
}

TEST(BatchCommand, ExportsAMixedFolderWithTheWholeRecipe) {
  TempDir t;
  const std::string in = t / "in", out = t / "out", out_plain = t / "plain";
  t.put("in/a.jpg", testing::encode_jpeg(photo(400, 300)));
  t.put("in/b.png", testing::encode_png(photo(300, 300, PixelLayout::Rgba8)));
  t.put("in/c.webp", testing::encode_webp(photo(200, 400)));
  // Begins like a JPEG but holds no picture, so this input must fail. The length of 26 is 4
  // escaped bytes plus 22 characters.
  t.put("in/d.jpg", std::string("\xFF\xD8\xFF\xE0 this is not a picture", 26));
  const std::vector<std::string> paths = {in + "/a.jpg", in + "/b.png", in + "/c.webp", in + "/d.jpg"};
  // Left without its closing brace on purpose: job 1 appends the watermark, which brings the
  // brace, and job 2 appends only "}". The two recipes thus differ in the watermark alone.
  const std::string recipe_head =
      R"({"compress":{"targetBytes":6000},)"
      R"("rename":{"enabled":true,"prefix":"shop","keepName":true,"numbering":true,"start":1,"padding":3,"suffix":"","separator":"_"},)"
      R"("crop":{"enabled":true,"aspect":{"kind":"free"},"rect":{"x":0.1,"y":0.1,"w":0.8,"h":0.8}},)"
      R"("enhance":{"enabled":true,"light":{"brightness":10.0,"contrast":5.0},"sharpen":{"enabled":true,"amount":60.0}})";
  const std::string watermark =
      R"(,"watermark":{"enabled":true,"kind":"text","text":{"content":"Lumeto","sizePct":12.0}}})";
  // Request 3 has both an empty list and a blank folder and is answered for the list, so that
  // check comes first. Request 4 shows that a folder name of spaces counts as none. Request 5
  // names a file that need not exist, because the missing size is refused before the job runs.
  IpcRun run = run_ipc(
      t.path(), {
                    start_request(1, paths, out, options_json("source", 160), recipe_head + watermark, 3),
                    start_request(2, paths, out_plain, options_json("source", 160), recipe_head + "}", 3),
                    R"({"id":3,"cmd":"start_batch","args":{"paths":[],"options":)" + options_json("jpeg", 10) +
                        R"(,"outDir":" "}})",
                    R"({"id":4,"cmd":"start_batch","args":{"paths":["x"],"options":)" + options_json("jpeg", 10) +
                        R"(,"outDir":" "}})",
                    R"({"id":5,"cmd":"start_batch","args":{"paths":["x"],"options":)" + options_json("jpeg", 0) +
                        R"(,"outDir":"o"}})",
                });
  ASSERT_EQ(run.exit_code, 0);
  const Parsed p = parse(run);
  EXPECT_EQ(answer(p, 1).find("value")->as_uint(), 1u);
  EXPECT_EQ(answer(p, 2).find("value")->as_uint(), 2u);
  EXPECT_EQ(answer(p, 3).find("error")->as_string(), "No images selected");
  EXPECT_EQ(answer(p, 4).find("error")->as_string(), "Choose an output folder first");
  EXPECT_EQ(answer(p, 5).find("error")->as_string(), "Enter a width, a height, or both");

  const JobEvents j = job_events(p, 1);
  expect_event_order(j, 4);
  const auto got = outcomes(j);
  ASSERT_EQ(got.size(), 4u);
  // Only two fields are set; the defaults of the others must give the same names as the recipe's
  // JSON, or the expected outputs below no longer match.
  RenameOptions rename;
  rename.enabled = true;
  rename.prefix = "shop";
  // Sizes after cropping to 80 percent and fitting into 160 x 160: 400 x 300 becomes 320 x 240 and
  // then 160 x 120; 300 x 300 becomes 240 x 240 and then 160 x 160; 200 x 400 becomes 160 x 320
  // and then 80 x 160.
  const struct {
    const char* stem;
    const char* ext;
    uint32_t w, h;
  } want[] = {{"a", "jpg", 160, 120}, {"b", "png", 160, 160}, {"c", "webp", 80, 160}};
  LocalFs fs;
  // Stops before index 3, the broken d.jpg, which is checked on its own further down.
  for (uint64_t i = 0; i < 3; ++i) {
    const json::Value& o = got.at(i);
    ASSERT_TRUE(o.find("ok")->as_bool()) << json::to_text(o);
    const std::string name = apply_rename(rename, want[i].stem, i) + "." + want[i].ext;
    EXPECT_EQ(o.find("output")->as_string(), out + "/" + name);
    EXPECT_EQ(o.find("outWidth")->as_uint(), want[i].w);
    EXPECT_EQ(o.find("outHeight")->as_uint(), want[i].h);
    auto written = open_image(fs, out + "/" + name);
    ASSERT_TRUE(written) << name;
    EXPECT_EQ(written->image.width, want[i].w);
    EXPECT_EQ(uint64_t(std::filesystem::file_size(out + "/" + name)), o.find("outBytes")->as_uint());
    // The watermark is drawn: the same recipe without it gives other pixels.
    auto plain = open_image(fs, out_plain + "/" + name);
    ASSERT_TRUE(plain);
    EXPECT_NE(written->image.data, plain->image.data) << name;
  }
  // The JPEG has to meet the recipe's target of 6000 bytes and reports the quality it used. PNG
  // output has no such quality, so the field is null.
  EXPECT_EQ(got.at(0).find("qualityUsed")->is_null(), false);
  EXPECT_LE(got.at(0).find("outBytes")->as_uint(), 6000u);
  EXPECT_TRUE(got.at(1).find("qualityUsed")->is_null());
  auto png = open_image(fs, got.at(1).find("output")->as_string());
  ASSERT_TRUE(png);
  EXPECT_TRUE(has_transparency(png->image));
  const json::Value& bad = got.at(3);
  EXPECT_FALSE(bad.find("ok")->as_bool());
  EXPECT_TRUE(bad.find("output")->is_null());
  EXPECT_EQ(bad.find("inWidth")->as_uint(), 0u);
  // Four inputs but three files: the failed picture leaves nothing in the folder, not even a
  // temporary.
  EXPECT_EQ(folder_bytes(out).size(), 3u);

  const json::Value& summary = *j.done.find("summary");
  EXPECT_EQ(summary.find("succeeded")->as_uint(), 3u);
  EXPECT_EQ(summary.find("failed")->as_uint(), 1u);
  EXPECT_EQ(summary.find("skipped")->as_uint(), 0u);
  EXPECT_FALSE(summary.find("cancelled")->as_bool());
  ASSERT_EQ(summary.find("failures")->items().size(), 1u);
  // The summary repeats the failed outcome exactly as its itemFinished event carried it.
  EXPECT_EQ(summary.find("failures")->items()[0], bad);
  const std::string report_path = j.done.find("reportPath")->as_string();
  const std::string report = read_file(report_path);
  EXPECT_NE(report.find("Total: 4  Succeeded: 3  Failed: 1  Not processed (cancelled): 0  Cancelled: false\n"),
            std::string::npos);
  // The report numbers pictures from 0, like the events, so the fourth input is [3].
  EXPECT_NE(report.find("  [3] " + in + "/d.jpg\n      Some("), std::string::npos) << report;

  // The history already holds both jobs, newest first, with the report's path.
  IpcRun later = run_ipc(t.path(), {R"({"id":1,"cmd":"list_history","args":{}})"});
  const Parsed listed = parse(later);
  const json::Value& history = *answer(listed, 1).find("value");
  ASSERT_EQ(history.items().size(), 2u);
  // A set, because both jobs run at the same time on their own threads and either may finish, and
  // so be recorded, first.
  std::set<uint64_t> ids;
  for (const json::Value& r : history.items()) ids.insert(r.find("id")->as_uint());
  EXPECT_EQ(ids, (std::set<uint64_t>{1, 2}));
  const std::string log = read_file(t / "s/" + kId + "/logs/lumeto.log");
  EXPECT_NE(log.find("INFO  batch 1 start: 4 images, 3 workers\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO  batch 1 end: ok=3 failed=1 skipped=0 cancelled=false\n"), std::string::npos) << log;
}

TEST(BatchCommand, ASecondExportIntoTheSameFolderAddsNumbersAndKeepsTheFirstFiles) {
  TempDir t;
  const std::string out = t / "out";
  t.put("in/p.jpg", testing::encode_jpeg(photo(120, 90)));
  t.put("in/q.png", testing::encode_png(photo(90, 90)));
  const std::vector<std::string> paths = {t / "in/p.jpg", t / "in/q.png"};
  const std::string request = start_request(1, paths, out, options_json("jpeg", 64), "{}", 2);
  ASSERT_EQ(run_ipc(t.path(), {request}).exit_code, 0);
  const auto first = folder_bytes(out);
  ASSERT_EQ(first.size(), 2u);
  IpcRun second = run_ipc(t.path(), {request});
  // The 1 in the request is the request's id. The job is number 2 although the host was started
  // anew, because ids carry on after the first run's job.
  const JobEvents j = job_events(parse(second), 2);
  for (const auto& [index, o] : outcomes(j)) {
    EXPECT_TRUE(o.find("renamed")->as_bool());
    // The number is added to the output's name: p.jpg becomes p_2.jpg, and q.png, exported as
    // JPEG, becomes q_2.jpg.
    EXPECT_EQ(o.find("output")->as_string(), out + (index == 0 ? "/p_2.jpg" : "/q_2.jpg"));
  }
  const auto now = folder_bytes(out);
  // Two old files and two new ones; this would also fail if the loop above had found no outcomes
  // to check.
  EXPECT_EQ(now.size(), 4u);
  for (const auto& [name, bytes] : first) EXPECT_EQ(now.at(name), bytes) << name;
}

// Many pictures large enough that a worker is mid-file when the first one is done.
std::vector<std::string> many_pictures(const TempDir& t, int count) {
  // Encoded once and written under every name, since encoding a picture of this size for each file
  // would be slow.
  const std::string jpeg = testing::encode_jpeg(photo(1600, 1200), 92);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(t.put("in/p" + std::to_string(i) + ".jpg", jpeg));
  return paths;
}

TEST(BatchCommand, CancellingMidwayAbortsFilesAndLeavesNoPartialOutput) {
  TempDir t;
  const std::string out = t / "out";
  const auto paths = many_pictures(t, 40);
  IpcSession s(t.path());
  ASSERT_TRUE(s.started());
  s.send(start_request(1, paths, out, options_json("png", 1200), "{}", 4));
  // Cancelling only after the first finished file means that the job is well under way, with the
  // other three workers likely in the middle of a file.
  ASSERT_TRUE(s.read_until("\"itemFinished\""));
  s.send(R"({"id":2,"cmd":"cancel_batch","args":{"jobId":1}})");
  s.send(R"({"id":3,"cmd":"cancel_batch","args":{"jobId":99}})");
  // The job is taken out of the running jobs before its done event is sent, so a cancel sent after
  // that event must answer false. Sent any earlier, request 4 could still find the job.
  ASSERT_TRUE(s.read_until("lumeto-batch-done"));
  s.send(R"({"id":4,"cmd":"cancel_batch","args":{"jobId":1}})");
  const Parsed p = parse(s.finish());
  EXPECT_TRUE(answer(p, 2).find("value")->as_bool());
  EXPECT_FALSE(answer(p, 3).find("value")->as_bool());
  EXPECT_FALSE(answer(p, 4).find("value")->as_bool());  // the job is over

  const JobEvents j = job_events(p, 1);
  expect_event_order(j, 40);
  const json::Value& summary = *j.done.find("summary");
  EXPECT_TRUE(summary.find("cancelled")->as_bool());
  EXPECT_GE(summary.find("aborted")->as_uint(), 1u);
  // Files broken off midway are counted among the skipped as well, so skipped can equal aborted
  // but not fall below it.
  EXPECT_GE(summary.find("skipped")->as_uint(), summary.find("aborted")->as_uint());
  EXPECT_EQ(summary.find("failed")->as_uint(), 0u);
  std::set<std::string> written;
  // No picture failed, so each outcome names an output file.
  for (const auto& [index, o] : outcomes(j))
    written.insert(std::filesystem::path(o.find("output")->as_string()).filename());
  EXPECT_EQ(written.size(), summary.find("succeeded")->as_uint());
  std::set<std::string> present;
  for (const auto& [name, bytes] : folder_bytes(out)) present.insert(name);
  // Equality checks both directions: an extra name would be a partial or temporary file left
  // behind, a missing one an output that was reported but is not there.
  EXPECT_EQ(present, written);
}

TEST(BatchCommand, AKillMidJobLeavesNoPartialFileAndAReadableHistory) {
  TempDir t;
  const std::string out = t / "out";
  t.put("small/s.png", testing::encode_png(photo(40, 30)));
  // A complete job in the same data folder comes first, so the history already has one record that
  // the kill must not damage. It exports to its own folder, apart from the one examined below.
  ASSERT_EQ(run_ipc(t.path(), {start_request(1, {t / "small/s.png"}, t / "first", options_json("png", 20), "{}", 1)})
                .exit_code,
            0);
  const auto paths = many_pictures(t, 40);
  {
    IpcSession s(t.path());
    ASSERT_TRUE(s.started());
    s.send(start_request(1, paths, out, options_json("png", 1200), "{}", 4));
    // At least one file is finished and many are still to come, so the kill falls in the middle of
    // the work.
    ASSERT_TRUE(s.read_until("\"itemFinished\""));
    s.kill_hard();
    s.finish();
  }
  LocalFs fs;
  // The killed process had no chance to clean up, so temporaries may remain. Whatever bears a
  // final name must open as a whole picture.
  for (const auto& [name, bytes] : folder_bytes(out)) {
    if (name.starts_with(".lumeto-") && name.ends_with(".part")) continue;  // a temporary, never a final name
    EXPECT_TRUE(open_image(fs, out + "/" + name)) << name;
  }
  IpcRun later = run_ipc(t.path(), {R"({"id":1,"cmd":"list_history","args":{}})"});
  const Parsed listed = parse(later);
  const json::Value& history = *answer(listed, 1).find("value");
  ASSERT_TRUE(history.is_array());
  // Only the first job is listed: a job's record is written after its engine has ended, a point
  // the killed job never reached.
  ASSERT_EQ(history.items().size(), 1u);
  EXPECT_EQ(history.items()[0].find("id")->as_uint(), 1u);
}

}  // namespace
}  // namespace lumeto
