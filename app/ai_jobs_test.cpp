// Background-removal jobs in this process, where a test must reach into the runtime: a job
// cancelled on its way, one waiting for its memory reserve, the buffers its pictures share, a model
// that fails to load.
#include "app/ai_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/app_state.h"
#include "app/testing/recording_host.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "core/mask/kept_buffers.h"
#include "core/mask/store.h"
#include "core/model/background.h"
#include "core/model/embedded_model_data.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::TempDir;

// A runtime of our own in this process; the host records the events, "phase:index[:status]" for
// "lumeto-ai" and the payload for "lumeto-ai-done".
struct InProcess {
  TempDir t;
  testing::RecordingHost host;
  App app{&host};
  std::shared_ptr<AppState> state;
  AiRuntime rt;
  explicit InProcess(uint64_t budget = uint64_t{1} << 30) : state(std::make_shared<AppState>(budget)) {
    state->data_dir = t / "data";
    state->mask_store = MaskStore{refine_store_dir(state->data_dir)};
    state->log_dir = t / "logs";
    std::filesystem::create_directories(state->log_dir);
  }
  std::string photo(const std::string& name) { return t.put(name, testing::encode_jpeg(testing::pattern_rgb(40, 30))); }
  void cancel() {
    std::lock_guard lock(rt.current->mu);
    if (rt.current->job) rt.current->job->cancel->store(1);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(host.mu);
    std::vector<std::string> out;
    for (const auto& e : host.sent) {
      auto p = json::parse_file(e.payload);
      if (e.name != "lumeto-ai") {
        out.push_back(e.name);
        continue;
      }
      const json::Value* st = p->find("status");
      out.push_back(p->find("phase")->as_string() + ":" + std::to_string(p->find("index")->as_uint()) +
                    (st->is_string() ? ":" + st->as_string() : ""));
    }
    return out;
  }
  json::Value done_payload() {
    std::lock_guard lock(host.mu);
    return *json::parse_file(host.sent.back().payload);
  }
  std::string log() {
    std::ifstream in(state->log_dir + "/lumeto.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST(AiJobs, ACancelEndsTheJobAtThePictureItMeets) {
  // The third picture is decoded while the second one's mask is made: cancelled at its start, it
  // ends as cancelled; cancelled after the second one's end, it is dropped without an event.
  struct Case {
    const char* cancel_on;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {R"("phase":"start","index":3,)",
       {"loading:0", "start:1", "end:1:done", "start:2", "end:2:done", "start:3", "end:3:cancelled", "lumeto-ai-done"}},
      {R"("phase":"end","index":2,)",
       {"loading:0", "start:1", "end:1:done", "start:2", "end:2:done", "lumeto-ai-done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel_on);
    InProcess p;
    const std::vector<std::string> paths{p.photo("1.jpg"), p.photo("2.jpg"), p.photo("3.jpg"), p.photo("4.jpg")};
    // Sent on the job's thread, so the flag is set before the next step.
    p.host.on_emit = [&](std::string_view name, const std::string& payload) {
      if (name == "lumeto-ai" && payload.find(c.cancel_on) != std::string::npos) p.cancel();
    };
    ASSERT_TRUE(start_ai_job(p.app, p.state, p.rt, paths, false));
    p.app.activity.wait_idle();
    EXPECT_EQ(p.events(), c.events);
    const json::Value done = p.done_payload();
    EXPECT_EQ(done.find("done")->as_uint(), 2u);
    EXPECT_EQ(done.find("total")->as_uint(), 4u);
    EXPECT_TRUE(done.find("cancelled")->as_bool());
    EXPECT_FALSE(p.rt.busy->load());
    EXPECT_EQ(p.state->memory_budget.snapshot().used, 0u);
    // The third picture got no mask.
    EXPECT_TRUE(refine_has_mask(refine_store_dir(p.state->data_dir), paths[1]));
    EXPECT_FALSE(refine_has_mask(refine_store_dir(p.state->data_dir), paths[2]));
  }
}

TEST(AiJobs, AJobWaitsForItsMemoryReserve) {
  // The reserve is half of a budget this small; while another job holds all of it, nothing starts.
  const uint64_t budget = uint64_t{96} << 20;
  InProcess p(budget);
  const std::vector<std::string> paths{p.photo("a.jpg")};
  auto held = acquire_budget(p.state->memory_budget, budget, make_cancel_flag());
  ASSERT_TRUE(start_ai_job(p.app, p.state, p.rt, paths, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(p.events().empty());
  held.reset();
  p.app.activity.wait_idle();
  EXPECT_EQ(p.events(), (std::vector<std::string>{"loading:0", "start:1", "end:1:done", "lumeto-ai-done"}));

  // Room for one picture at a time: none is decoded ahead, each waits for the one before.
  p.host.sent.clear();
  const std::vector<std::string> three{p.photo("b.jpg"), p.photo("c.jpg"), p.photo("d.jpg")};
  ASSERT_TRUE(start_ai_job(p.app, p.state, p.rt, three, false));
  p.app.activity.wait_idle();
  EXPECT_EQ(p.events(), (std::vector<std::string>{"start:1", "end:1:done", "start:2", "end:2:done", "start:3",
                                                  "end:3:done", "lumeto-ai-done"}));
  EXPECT_EQ(p.state->memory_budget.snapshot().used, 0u);

  // Cancelled while it waits: the done event alone.
  p.host.sent.clear();
  held = acquire_budget(p.state->memory_budget, budget, make_cancel_flag());
  ASSERT_TRUE(start_ai_job(p.app, p.state, p.rt, paths, true));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  p.cancel();
  p.app.activity.wait_idle();
  EXPECT_EQ(p.events(), std::vector<std::string>{"lumeto-ai-done"});
  EXPECT_TRUE(p.done_payload().find("cancelled")->as_bool());
  EXPECT_EQ(p.state->memory_budget.snapshot().used, budget);
}

TEST(AiJobs, PicturesOfOneSizeShareTheirFramesAndMasks) {
  // A frame for the picture and one for the next, opened meanwhile, and a mask: the same for two
  // pictures as for five, and all of it given back to the budget when the job ends. Each picture's
  // shares of removed and kept pixels are those of its stored mask.
  InProcess p;
  Image picture(1000, 750, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const bool person = (x - 500) * (x - 500) + (y - 300) * (y - 300) < 150 * 150 || (y > 430 && x > 250 && x < 750);
      uint8_t* px = picture.row(y) + x * 3;
      px[0] = person ? 205 : 140, px[1] = person ? 160 : 150, px[2] = person ? 135 : 170;
    }
  const std::string jpeg = testing::encode_jpeg(picture);
  const auto allocated_by_job = [&](size_t pictures) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < pictures; ++i)
      paths.push_back(p.t.put(std::to_string(pictures) + "-" + std::to_string(i) + ".jpg", jpeg));
    p.host.sent.clear();
    // As the second picture starts, the first one's frame and mask are kept, and counted beside the
    // model reserve and the second picture's permit (it was opened while the first was masked).
    std::optional<uint64_t> used_at_second;
    p.host.on_emit = [&](std::string_view name, const std::string& payload) {
      if (name == "lumeto-ai" && payload.find(R"("phase":"start","index":2,)") != std::string::npos)
        used_at_second = p.state->memory_budget.snapshot().used;
    };
    const uint64_t before = kept_buffers_allocated();
    EXPECT_TRUE(start_ai_job(p.app, p.state, p.rt, paths, true));
    p.app.activity.wait_idle();
    p.host.on_emit = nullptr;
    const uint64_t reserve = 64 << 20, permit = 21 * 750000 + 1024 * 1000 + 3072 * 750 + 46137344;
    EXPECT_EQ(used_at_second, reserve + permit + 1000 * 750 * 3 + 1000 * 750);
    EXPECT_EQ(p.done_payload().find("done")->as_uint(), pictures);
    EXPECT_EQ(p.state->memory_budget.snapshot().used, 0u);
    const uint64_t allocated = kept_buffers_allocated() - before;
    std::lock_guard lock(p.host.mu);
    for (const auto& e : p.host.sent) {
      auto v = json::parse_file(e.payload);
      if (e.name != "lumeto-ai" || v->find("phase")->as_string() != "end") continue;
      auto saved = load_saved_mask(LocalFs(), refine_store_dir(p.state->data_dir), v->find("path")->as_string());
      EXPECT_TRUE(saved && *saved);
      if (!saved || !*saved) continue;
      const std::vector<uint8_t>& mask = (*saved)->mask;
      const auto share = [&](uint8_t value) {
        return float(std::count(mask.begin(), mask.end(), value)) * 100.0f / float(mask.size());
      };
      EXPECT_FLOAT_EQ(float(v->find("removedPct")->as_double()), share(0));
      EXPECT_FLOAT_EQ(float(v->find("keptPct")->as_double()), share(255));
    }
    return allocated;
  };
  const uint64_t two = allocated_by_job(2);
  EXPECT_EQ(two, 3u);
  EXPECT_EQ(allocated_by_job(5), two);
}

std::atomic<int> damaged_loads{0};
Result<TfliteModel> load_damaged_model() {
  ++damaged_loads;
  std::vector<uint8_t> bytes(embedded_model_file().begin(), embedded_model_file().end());
  bytes[4096] ^= 0x20;
  return load_model_bytes(bytes, EMBEDDED_MODEL_SHA256);
}

TEST(AiJobs, AModelThatFailsToLoadEndsTheJobAndIsTriedAgain) {
  InProcess p;
  p.rt.model_slot = std::make_shared<ModelSlot>(&load_damaged_model);
  damaged_loads = 0;
  const std::vector<std::string> paths{p.photo("a.jpg")};
  for (int job = 1; job <= 2; ++job) {
    p.host.sent.clear();
    ASSERT_TRUE(start_ai_job(p.app, p.state, p.rt, paths, false));
    p.app.activity.wait_idle();
    EXPECT_EQ(p.events(), (std::vector<std::string>{"loading:0", "lumeto-ai-done"}));
    const json::Value done = p.done_payload();
    EXPECT_EQ(done.find("error")->as_string(), "embedded model SHA-256 mismatch; the model was NOT loaded");
    EXPECT_EQ(done.find("done")->as_uint() + done.find("failed")->as_uint(), 0u);
    EXPECT_FALSE(done.find("cancelled")->as_bool());
    EXPECT_FALSE(p.rt.model_slot->loaded());
  }
  EXPECT_EQ(damaged_loads, 2);
  EXPECT_NE(p.log().find(" end: done=0 skipped_alpha=0 has_mask=0 failed=0 cancelled=false error=embedded model "
                         "SHA-256 mismatch; the model was NOT loaded"),
            std::string::npos);
  EXPECT_EQ(p.state->memory_budget.snapshot().used, 0u);
}

}  // namespace
}  // namespace lumeto
