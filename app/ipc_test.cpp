// The shell end to end through the line-based test host, in fresh XDG folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/host.h"
#include "app/testing/ipc_client.h"
#include "core/json/value.h"
#include "core/testing/pictures.h"
#include "core/testing/sanitizer.h"

namespace lumeto {
namespace {

using testing::IpcRun;
using testing::read_file;
using testing::run_ipc;
using testing::TempDir;

// The program's own folder below each XDG base. The tests look for data under d/, logs under s/
// and previews under c/ of the temporary folder, each followed by this name.
constexpr const char* kId = "com.rwbrightel.lumeto";

// Uses ADD_FAILURE because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. The test therefore goes on with the non-object; callers about to
// dereference a find() result on it should assert first.
json::Value answer(const IpcRun& run, uint64_t id) {
  json::Value a = testing::ipc_answer(run, id);
  if (!a.is_object()) ADD_FAILURE() << "no answer for request " << id;
  return a;
}

std::string error_of(const json::Value& a) { return testing::ipc_error(a); }

TEST(Ipc, FirstStartCreatesFoldersLogsAndAnswersSystemInfo) {
  TempDir t;
  IpcRun run = run_ipc(t.path(), {R"({"id":1,"cmd":"get_system_info","args":{}})"});
  ASSERT_EQ(run.exit_code, 0);
  // `/` binds tighter than `+`, so the id is appended as plain text to a path that already ends in
  // a slash.
  const std::string data = t / "d/" + kId, log = t / "s/" + kId + "/logs", thumbs = t / "c/" + kId + "/thumbs";
  EXPECT_TRUE(std::filesystem::is_directory(data));
  EXPECT_TRUE(std::filesystem::is_directory(thumbs));
  // regex_match has to cover the whole file, so a first start logs this line and nothing else. The
  // two spaces after INFO are the padding of the level to five characters and the separator.
  EXPECT_TRUE(std::regex_match(read_file(log + "/lumeto.log"), std::regex("[0-9]+ INFO  RW Lumeto started\n")));

  const json::Value a = answer(run, 1);
  ASSERT_TRUE(a.find("ok")->as_bool()) << error_of(a);
  const json::Value& v = *a.find("value");
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.first);
  // ElementsAre compares the order too, so moving a field in the answer fails here as much as
  // renaming it.
  EXPECT_THAT(keys, ::testing::ElementsAre("appVersion", "os", "arch", "cores", "totalRamBytes", "memoryBudgetBytes",
                                           "defaultWorkers", "dataDir", "logDir", "cacheDir", "cacheSizeBytes"));
  EXPECT_EQ(v.find("appVersion")->as_string(), "0.1.0");
  EXPECT_EQ(v.find("os")->as_string(), "linux");
  EXPECT_GE(v.find("cores")->as_uint(), 1u);
  // The budget depends on the machine, so only its range is fixed: 1 GiB to 6 GiB.
  EXPECT_GE(v.find("memoryBudgetBytes")->as_uint(), 1073741824u);
  EXPECT_LE(v.find("memoryBudgetBytes")->as_uint(), 6442450944u);
  EXPECT_EQ(v.find("dataDir")->as_string(), data);
  EXPECT_EQ(v.find("logDir")->as_string(), log);
  EXPECT_EQ(v.find("cacheDir")->as_string(), thumbs);
  EXPECT_EQ(v.find("cacheSizeBytes")->as_uint(), 0u);
}

// Output options of the given box: aspect kept, fitted inside, JPEG.
std::string opts(uint32_t width, uint32_t height) {
  // The result is a bare JSON object, to be placed after "options": without quotes. A side of 0
  // counts as not given: two zeros are refused with the request for a width or a height, while one
  // zero leaves that side to be computed.
  return R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) +
         R"(,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
         R"("padTransparent":false,"format":"jpeg","quality":85,"pngLevel":"balanced","nameSuffix":false})";
}

TEST(Ipc, AnswersHostTextsAndLogsPageEvents) {
  TempDir t;
  struct Case {
    std::string request;
    bool ok;
    std::string text;  // the error, or the value as JSON
  };
  // Command names must match exactly, so a capital or a trailing space is not found. Arguments are
  // checked in order: id 13 reports srcWidth although srcHeight is missing and the options are
  // wrong too. For id 11 the smaller of 1200/4000 and 1200/3000 is 0.3, giving 1200 by 900. For id
  // 15, 100 by 20000 widened to 20000 is 200 times larger, so the computed height is 4000000 and
  // over the limit.
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"Get_system_info","args":{}})", false, "Command Get_system_info not found"},
      {R"({"id":2,"cmd":"get_system_info ","args":{}})", false, "Command get_system_info  not found"},
      {R"({"id":3,"cmd":"log_event","args":[]})", false,
       "invalid args `level` for command `log_event`: command log_event missing required key level"},
      {R"({"id":4,"cmd":"log_event","args":{"level":"warn"}})", false,
       "invalid args `message` for command `log_event`: command log_event missing required key message"},
      {R"({"id":5,"cmd":"log_event","args":{"level":5,"message":"x"}})", false,
       "invalid args `level` for command `log_event`: invalid type: integer `5`, expected a string"},
      {R"({"id":6,"cmd":"test_output_dir","args":{"anything":[1,2]}})", true, "null"},
      {R"({"id":7,"cmd":"log_event","args":{"level":"warn","message":"w"}})", true, "null"},
      {R"({"id":8,"cmd":"log_event","args":{"level":"error","message":"e"}})", true, "null"},
      {R"({"id":9,"cmd":"log_event","args":{"level":"Error","message":"a\nb\r\nc"}})", true, "null"},
      {R"({"id":10,"cmd":"log_event","args":{"level":"","message":""}})", true, "null"},
      {R"({"id":11,"cmd":"output_size","args":{"srcWidth":4000,"srcHeight":3000,"options":)" + opts(1200, 1200) + "}}",
       true, "[1200,900]"},
      {R"({"id":12,"cmd":"output_size","args":{"srcWidth":4000,"srcHeight":3000,"options":)" + opts(0, 0) + "}}", false,
       "Enter a width, a height, or both"},
      {R"({"id":13,"cmd":"output_size","args":{"srcWidth":-1,"options":[]}})", false,
       "invalid args `srcWidth` for command `output_size`: invalid value: integer `-1`, expected u32"},
      {R"({"id":14,"cmd":"output_size","args":{"srcWidth":1,"srcHeight":1,"options":[]}})", false,
       "invalid args `options` for command `output_size`: invalid length 0, expected struct ResizeOptions with 11 "
       "elements"},
      // A size the options compute, not one typed, is held to the limit too.
      {R"({"id":15,"cmd":"output_size","args":{"srcWidth":100,"srcHeight":20000,"options":)" +
           std::regex_replace(opts(20000, 0), std::regex("\"allowUpscale\":false"), "\"allowUpscale\":true") + "}}",
       false, "Maximum output size is 20000 px per side"},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  IpcRun run = run_ipc(t.path(), requests);
  ASSERT_EQ(run.exit_code, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Answers are looked up by id, not by position, so the case at index i must carry id i + 1; a
    // case inserted in the middle means renumbering those after it.
    const json::Value a = answer(run, i + 1);
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a.find("ok")->as_bool(), cases[i].ok) << cases[i].request;
    if (cases[i].ok)
      EXPECT_EQ(json::to_text(*a.find("value")), cases[i].text) << cases[i].request;
    else
      EXPECT_EQ(error_of(a), cases[i].text) << cases[i].request;
  }
  const std::string log = read_file(t / "s/" + kId + "/logs/lumeto.log");
  // The pattern is tied to the end of the file, so these must be the last four lines, in the order
  // of the requests. "warn" and "error" are recognised only in lower case: "Error" is logged as
  // INFO. Each newline in a message becomes " | " while a carriage return stays, so one message is
  // always one line.
  EXPECT_TRUE(std::regex_search(log, std::regex("\n[0-9]+ WARN  \\[ui\\] w\n[0-9]+ ERROR \\[ui\\] e\n"
                                                "[0-9]+ INFO  \\[ui\\] a \\| b\r \\| c\n[0-9]+ INFO  \\[ui\\] \n$")))
      << log;
}

TEST(Ipc, ClearingThePreviewCacheEmptiesIt) {
  TempDir t;
  const std::string thumbs = t / "c/" + kId + "/thumbs";
  // The folder is made before the program starts, so the size in the first answer comes from a
  // file that was already there: five bytes.
  std::filesystem::create_directories(thumbs);
  { std::ofstream(thumbs + "/00000000000000ab.jpg") << "12345"; }
  IpcRun run = run_ipc(
      t.path(), {R"({"id":1,"cmd":"get_system_info","args":{}})", R"({"id":2,"cmd":"clear_thumb_cache","args":{}})",
                 R"({"id":3,"cmd":"get_system_info","args":{}})"});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(answer(run, 1).find("value")->find("cacheSizeBytes")->as_uint(), 5u);
  EXPECT_EQ(json::to_text(*answer(run, 2).find("value")), "null");
  EXPECT_EQ(answer(run, 3).find("value")->find("cacheSizeBytes")->as_uint(), 0u);
  // Clearing removes the contents but leaves the folder, so later previews still have a place to
  // go.
  EXPECT_TRUE(std::filesystem::is_directory(thumbs));
}

TEST(Ipc, StartRepairsRepeatedHistoryIdsAndListsTheHistory) {
  TempDir t;
  const std::string data = t / "d/" + kId;
  std::filesystem::create_directories(data);
  // The part both records share after id and start time. It leaves out aborted, inputBytes and
  // reportPath, so the two records listed below also show that a stored record without them is
  // still read.
  const std::string rec = R"(,"finishedAt":1,"total":1,"succeeded":1,"failed":0,"skipped":0,"cancelled":false,)"
                          R"("elapsedMs":1,"outputBytes":1,"outDir":"/o"})";
  {
    // The unnamed stream is destroyed at the end of the statement, which flushes the text to disk
    // before the host starts.
    std::ofstream(data + "/job-history.json")
        << R"([{"id":5,"startedAt":300)" + rec + R"(,{"id":5,"startedAt":200)" + rec + "]";
  }
  IpcRun run = run_ipc(t.path(), {R"({"id":1,"cmd":"list_history","args":{}})"});
  ASSERT_EQ(run.exit_code, 0);
  const json::Value reply = answer(run, 1);  // held: `list` points into it
  const json::Value& list = *reply.find("value");
  ASSERT_EQ(list.items().size(), 2u);
  // Starts 300 and 200 rank 2 and 1, and the records keep their places, so the front one becomes
  // 2.
  EXPECT_EQ(list.items()[0].find("id")->as_uint(), 2u);
  EXPECT_EQ(list.items()[1].find("id")->as_uint(), 1u);
  EXPECT_TRUE(std::filesystem::exists(data + "/job-history.json.bak"));
}

// A history that cannot be read is no reason to stop: start-up chooses id 1 and skips the repair,
// list_history answers an empty list, and an export still ends with its report and done event,
// while the name holding the history is never replaced.
TEST(Ipc, AnUnreadableHistoryIsListedEmptyAndNeverStopsTheProgram) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }},
      {"a link to itself", [](const std::string& p) { std::filesystem::create_symlink(p, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string data = t / "d/" + kId;
    std::filesystem::create_directories(data);
    c.make(data + "/job-history.json");
    // At 40 by 30 the picture is larger than the 20 by 20 box, so the export really scales it
    // down, to 20 by 15, and writes a JPEG named after the source.
    const std::string picture = t.put("in/a.png", testing::encode_png(testing::pattern_rgb(40, 30)));
    IpcRun run = run_ipc(t.path(), {R"({"id":1,"cmd":"list_history","args":{}})",
                                    R"({"id":2,"cmd":"start_batch","args":{"paths":[")" + picture + R"("],"options":)" +
                                        opts(20, 20) + R"(,"outDir":")" + (t / "out") + R"("}})",
                                    R"({"idle":true})", R"({"id":3,"cmd":"list_history","args":{}})",
                                    R"({"id":4,"cmd":"get_system_info","args":{}})"});
    ASSERT_EQ(run.exit_code, 0);
    // The whole answer is compared, so an unreadable history must be a success with an empty list,
    // not an error, both before and after the export.
    for (uint64_t id : {1u, 3u})
      EXPECT_EQ(json::to_text(answer(run, id)), R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":[]})");
    EXPECT_EQ(json::to_text(answer(run, 2)), R"({"id":2,"ok":true,"value":1})");
    EXPECT_TRUE(answer(run, 4).find("ok")->as_bool());
    std::optional<json::Value> done;
    for (const std::string& l : run.lines)
      if (auto v = json::parse_file(l); v && v->find("event") && v->find("event")->as_string() == "lumeto-batch-done")
        done = *v;
    // Stops here when the event never came, since the next line dereferences it.
    ASSERT_TRUE(done);
    const json::Value& payload = *done->find("payload");
    EXPECT_EQ(payload.find("summary")->find("succeeded")->as_uint(), 1u);
    ASSERT_TRUE(payload.find("reportPath")->is_string());
    EXPECT_TRUE(std::filesystem::is_regular_file(payload.find("reportPath")->as_string()));
    EXPECT_TRUE(std::filesystem::is_regular_file(t / "out/a.jpg"));
    // Asks about the name itself without following it, so the link to itself gives a type instead
    // of an error. A regular file would mean the history had been replaced.
    EXPECT_NE(std::filesystem::symlink_status(data + "/job-history.json").type(), std::filesystem::file_type::regular);
    EXPECT_FALSE(std::filesystem::exists(data + "/job-history.json.bak"));
    EXPECT_NE(read_file(t / "s/" + kId + "/logs/lumeto.log").find("job history cannot be read; job 1 not recorded"),
              std::string::npos);
  }
}

// A value an error text repeats is cut to its first 100 characters, whatever its size.
TEST(Ipc, ErrorTextsRepeatAtMostAHundredCharactersOfAValue) {
  // Ten MiB is well below kMaxMessageBytes, so these requests reach the argument checks instead of
  // being refused for their length.
  const std::string huge(10u << 20, 'x');
  // A value of exactly 100 characters is repeated whole; only a longer one is cut and gets the
  // ellipsis.
  const std::string hundred(100, 'y'), cut = std::string(100, 'x') + "\u2026";
  std::string thai;  // 101 characters of three bytes each
  for (int i = 0; i < 101; ++i) thai += "\u0E01";
  // The limit counts characters, not bytes: 100 characters of three bytes are 300 bytes. A cut at
  // 100 bytes would fall inside the 34th character and leave invalid UTF-8.
  const std::string thai_cut = thai.substr(0, 300) + "\u2026";
  const std::string wrap = "invalid args `srcWidth` for command `output_size`: invalid type: string ";
  struct Case {
    std::string request;
    std::string error;
  };
  // Between them the cases reach the cut by three routes: a value of the wrong type, an unknown
  // variant and an unknown command name. In id 4 the offset is found in a second, equal text from
  // opts, and 5 is the length of "fit" with its quotes.
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"output_size","args":{"srcWidth":")" + huge + R"("}})", wrap + "\"" + cut + "\", expected u32"},
      {R"({"id":2,"cmd":"output_size","args":{"srcWidth":")" + hundred + R"("}})",
       wrap + "\"" + hundred + "\", expected u32"},
      {R"({"id":3,"cmd":"output_size","args":{"srcWidth":")" + thai + R"("}})",
       wrap + "\"" + thai_cut + "\", expected u32"},
      {R"({"id":4,"cmd":"output_size","args":{"srcWidth":1,"srcHeight":1,"options":)" +
           std::string(opts(10, 10)).replace(opts(10, 10).find("\"fit\""), 5, "\"" + huge + "\"") + "}}",
       "invalid args `options` for command `output_size`: unknown variant `" + cut +
           "`, expected one of `fit`, `fill`, `pad`"},
      {R"({"id":5,"cmd":")" + huge + R"(","args":{}})", "Command " + cut + " not found"},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  TempDir t;
  IpcRun run = run_ipc(t.path(), requests);
  ASSERT_EQ(run.exit_code, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    const json::Value a = answer(run, i + 1);
    ASSERT_TRUE(a.is_object()) << i + 1;
    EXPECT_EQ(error_of(a), cases[i].error) << i + 1;
  }
}

// A 50 MB line of small integers once took 7.5 GB. The bound: the value's 32-byte nodes (16 bytes
// per byte of this text) plus the line itself and the host's own few MB.
TEST(Ipc, LargeMessagesStayWithinTheirMemoryAndLongerOnesAreRefused) {
  // Each element takes two bytes of text, a digit and a comma, so the line is about 50 MB and
  // still under the limit of 67108864 bytes.
  constexpr size_t kElements = 25'000'000;
  std::string big = R"({"id":1,"cmd":"get_system_info","args":{"pad":[)";
  // The elements add 2 * kElements - 1 characters and the closing brackets 3, so the reserved room
  // is enough and the string is not moved while it grows.
  big.reserve(big.size() + 2 * kElements + 8);
  for (size_t i = 0; i < kElements; ++i) big += i ? ",7" : "7";
  big += "]}}";
  // One byte over the limit and made of spaces only. It is no JSON at all, so the answer about its
  // size shows that the length is checked before parsing.
  std::string too_long(kMaxMessageBytes + 1, ' ');
  TempDir t;
  IpcRun run = run_ipc(t.path(), {big, too_long, R"({"id":3,"cmd":"get_system_info"})"});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_TRUE(answer(run, 1).find("ok")->as_bool()) << error_of(answer(run, 1));
  // The id is null because the message was refused unread, so this answer is found by its position
  // in the output.
  EXPECT_EQ(run.lines[1],
            R"j({"id":null,"ok":false,"error":"Message too large: 67108865 bytes (the limit is 67108864)"})j");
  // The refusal does not end the session: the next line is answered as usual, here even without an
  // "args" member.
  EXPECT_TRUE(answer(run, 3).find("ok")->as_bool());
  // Shadow memory would count towards the resident peak, so the bound means nothing in such
  // builds.
  if (!testing::kShadowMemory) {
    // In numbers: 800 MB of nodes, about 100 MB for two copies of the line and 67 MB for the host,
    // so about 967 MB.
    const uint64_t bound = 32 * kElements + 2 * big.size() + (64u << 20);
    EXPECT_LT(run.peak_rss_bytes, bound) << "peak " << (run.peak_rss_bytes >> 20) << " MiB";
  }
}

TEST(Ipc, StartFailsBeforeLoggingWhenTheLogFolderCannotBeMade) {
  TempDir t;
  { std::ofstream(t / "state-is-a-file") << "x"; }
  // The state folder is set to a regular file, so no log folder can be created below it; this
  // fails for root too, unlike a test built on permissions.
  IpcRun run = run_ipc(t.path(), {R"({"id":1,"cmd":"test_output_dir"})"},
                       {"XDG_STATE_HOME=" + (t / "state-is-a-file")});
  EXPECT_NE(run.exit_code, 0);
  // The request was already waiting on the input, yet nothing is answered: the start ends before
  // any command is served.
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(read_file(t / "state-is-a-file"), "x");
}

}  // namespace
}  // namespace lumeto
