/*
 * Pins the exact JSON text that batch and background-removal messages are written as, by comparing
 * whole strings rather than parsing them back. Two builders supply item outcomes, one rich and one
 * almost empty, which the payload tests wrap in events and summaries. Key order, nulls and number
 * forms are therefore part of what is checked, and a reordered or added key fails here.
 */
#include <gtest/gtest.h>

#include "core/records/batch_events.h"

namespace lumeto {
namespace {

// A success with most fields set. error, errorKind, autocenterNote and targetMissed keep their
// defaults, so the expected text also shows null and false beside real values.
ItemOutcome written_jpeg() {
  ItemOutcome o;
  o.index = 2;
  o.input = "C:\\in\\a.jpg";
  o.ok = true;
  o.output = "C:\\out\\a_2.jpg";
  o.inWidth = 4000;
  o.inHeight = 3000;
  o.inBytes = 5000000;
  o.outWidth = 1200;
  o.outHeight = 900;
  o.outBytes = 250000;
  o.renamed = true;
  o.qualityUsed = 85;
  o.refineNote = RefineNote::stale;
  o.elapsedMs = 431;
  return o;
}

// A failure that leaves sizes and output untouched: the unset numbers must be written as 0 and the
// unset optionals as null, never dropped.
ItemOutcome failed_before_probe() {
  ItemOutcome o;
  o.index = 0;
  o.input = "/in/empty.png";
  o.error = "File is empty";
  o.errorKind = CoreErrorKind::corrupt;
  o.elapsedMs = 1;
  return o;
}

TEST(BatchEventsText, ProgressPayloads) {
  struct Case {
    BatchEvent event;
    // The expected texts are raw literals, so a backslash in them belongs to the JSON: the input
    // /in/"q".jpg must come out with each quote escaped.
    std::string text;
  } cases[] = {
      {BatchStarted{12}, R"({"jobId":7,"event":{"type":"started","total":12}})"},
      {ItemStarted{3, "/in/\"q\".jpg"},
       R"({"jobId":7,"event":{"type":"itemStarted","index":3,"input":"/in/\"q\".jpg"}})"},
      {ItemFinished{written_jpeg()},
       R"({"jobId":7,"event":{"type":"itemFinished","outcome":{"index":2,"input":"C:\\in\\a.jpg","ok":true,)"
       R"("output":"C:\\out\\a_2.jpg","error":null,"errorKind":null,"inWidth":4000,"inHeight":3000,)"
       R"("inBytes":5000000,"outWidth":1200,"outHeight":900,"outBytes":250000,"renamed":true,"qualityUsed":85,)"
       R"("targetMissed":false,"refineNote":"refine-stale","autocenterNote":null,"elapsedMs":431}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_json(BatchProgressPayload{7, c.event}), c.text);
}

TEST(BatchEventsText, DonePayloadAndKindNames) {
  // Filled by position, so a field inserted into BatchSummary shifts the values after it: true is
  // cancelled, 900 is elapsedMs and the list at the end is failures.
  BatchSummary s{3, 1, 1, 1, 1, true, 900, 5000000, 250000, 1, 0, {failed_before_probe()}};
  EXPECT_EQ(json::to_json(BatchDonePayload{7, s, {}}),
            R"({"jobId":7,"summary":{"total":3,"succeeded":1,"failed":1,"skipped":1,"aborted":1,"cancelled":true,)"
            R"("elapsedMs":900,"inputBytes":5000000,"outputBytes":250000,"refineMissing":1,"autocenterWhole":0,)"
            R"("failures":[{"index":0,"input":"/in/empty.png","ok":false,"output":null,"error":"File is empty",)"
            R"("errorKind":"corrupt","inWidth":0,"inHeight":0,"inBytes":0,"outWidth":0,"outHeight":0,"outBytes":0,)"
            R"("renamed":false,"qualityUsed":null,"targetMissed":false,"refineNote":null,"autocenterNote":null,)"
            R"("elapsedMs":1}]},"reportPath":null})");
  // Only the tail is searched for: an empty failure list is written as [] and a present report
  // path as a string.
  EXPECT_NE(json::to_json(BatchDonePayload{7, BatchSummary{}, "/r/job-7.txt"})
                .find(R"("failures":[]},"reportPath":"/r/job-7.txt"})"),
            std::string::npos);
  // Compares the JSON word with core_error_kind_name for values 0 to 6, so the two spellings
  // cannot drift apart. The bound is a plain number: a kind numbered 7 or above is not covered
  // until it is raised.
  for (uint8_t k = 0; k < 7; ++k) {
    const auto kind = static_cast<CoreErrorKind>(k);
    EXPECT_EQ(json::to_json(kind), std::string("\"").append(core_error_kind_name(kind)).append("\""));
  }
}

TEST(AiEventsText, Payloads) {
  // An empty path stays "" while empty optionals become null, and a whole floating-point value
  // keeps its fraction, as 0.0.
  EXPECT_EQ(json::to_json(AiProgressPayload{4, AiPhase::loading, 0, 2, "", {}, {}, 0, 0, 0}),
            R"({"jobId":4,"phase":"loading","index":0,"total":2,"path":"","status":null,"message":null,)"
            R"("removedPct":0.0,"keptPct":0.0,"seconds":0.0})");
  // 61.25, 30.5 and 1.75 are exact in binary, so the expected digits do not depend on rounding.
  EXPECT_EQ(json::to_json(
                AiProgressPayload{4, AiPhase::end, 1, 2, "/p/a.png", BackgroundOutcome::done, {}, 61.25f, 30.5f, 1.75}),
            R"({"jobId":4,"phase":"end","index":1,"total":2,"path":"/p/a.png","status":"done","message":null,)"
            R"("removedPct":61.25,"keptPct":30.5,"seconds":1.75})");
  EXPECT_EQ(json::to_json(AiDonePayload{4, 2, 1, 0, 0, 1, false, "tflite: bad model", 2.5}),
            R"({"jobId":4,"total":2,"done":1,"skippedAlpha":0,"hasMask":0,"failed":1,"cancelled":false,)"
            R"("error":"tflite: bad model","seconds":2.5})");
}

// The page switches on these words; each value keeps its own.
TEST(AiEventsText, EveryCodeKeepsItsWord) {
  struct Case {
    std::string written, word;
  } cases[] = {
      {json::to_json(AiPhase::loading), "loading"},
      {json::to_json(AiPhase::start), "start"},
      {json::to_json(AiPhase::end), "end"},
      {json::to_json(BackgroundOutcome::done), "done"},
      {json::to_json(BackgroundOutcome::has_mask), "has-mask"},
      {json::to_json(BackgroundOutcome::skipped_alpha), "skipped-alpha"},
      {json::to_json(BackgroundOutcome::failed), "failed"},
      {json::to_json(BackgroundOutcome::cancelled), "cancelled"},
      {json::to_json(RefineNote::missing), "refine-missing"},
      {json::to_json(RefineNote::stale), "refine-stale"},
      {json::to_json(RefineNote::invalid), "refine-invalid"},
      {json::to_json(AutoCenterNote::whole_image), "ac-whole-image"},
      {json::to_json(AutoCenterNote::no_object), "ac-no-object"},
  };
  // The stored words carry no quotes, so they are added here; has_mask, for instance, must be
  // written as "has-mask", with a hyphen.
  for (const auto& c : cases) EXPECT_EQ(c.written, "\"" + c.word + "\"");
}

}  // namespace
}  // namespace lumeto
