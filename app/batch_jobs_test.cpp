/*
 * Calls the export job functions directly inside the test process. A fixture supplies an App over
 * a host that records what is sent, and an AppState whose folders lie in a temporary directory.
 * Tests whose job really runs first wait on the App's activity counter, which the job's thread
 * releases after its done event, and then lock the recording host's mutex to read the events. The
 * thread start can be replaced by a function that refuses, which shows the clean-up path.
 */
#include "app/batch_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/app.h"
#include "app/app_state.h"
#include "app/log.h"
#include "app/testing/recording_host.h"
#include "core/mask/store.h"
#include "core/testing/pictures.h"
#include "core/testing/tempdir.h"

namespace lumeto {
namespace {

using testing::RecordingHost;
using testing::TempDir;

// Members are destroyed in reverse order: the App goes before the host it points to, and the
// temporary folder goes last.
struct Fixture {
  TempDir t;
  RecordingHost host;
  App app{&host};
  std::shared_ptr<AppState> state = std::make_shared<AppState>(uint64_t(1) << 30);
  Fixture() {
    state->data_dir = t / "data";
    // Derived from data_dir, so data_dir must be set first.
    state->mask_store = MaskStore{refine_store_dir(state->data_dir)};
    state->log_dir = t / "logs";
  }
  BatchRequest request() {
    BatchRequest r;
    r.paths = {t.put("in/a.png", testing::encode_png(testing::pattern_rgb(6, 4)))};
    r.options.width = 3;
    r.options.height = 3;
    r.out_dir = t / "out";
    return r;
  }
};

TEST(BatchJobs, AJobWhoseThreadCannotStartIsForgottenAgain) {
  Fixture f;
  // Drops the body without calling it. The activity count of zero below shows that a refused start
  // keeps no token; one left behind would make wait_idle block forever.
  const ThreadStarter refuse = [](const std::string&, std::function<void()>) -> Status<std::string> {
    return fail(std::string("Resource temporarily unavailable"));
  };
  auto id = start_batch(f.app, f.state, f.request(), refuse);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Resource temporarily unavailable");
  EXPECT_TRUE(f.state->running_jobs.empty());
  EXPECT_FALSE(cancel_batch(*f.state, 1));
  EXPECT_EQ(f.app.activity.count(), 0u);
}

TEST(BatchJobs, TheJobRunsOnItsNamedThreadAndEndsWithTheDoneEvent) {
  Fixture f;
  // A chosen id can be followed through the answer, the payload's jobId and the thread's name.
  f.state->next_job_id = 12;
  auto id = start_batch(f.app, f.state, f.request());
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 12u);
  f.app.activity.wait_idle();
  std::lock_guard lock(f.host.mu);
  // One picture gives at least started, itemStarted, itemFinished and the done event.
  ASSERT_GE(f.host.sent.size(), 4u);
  EXPECT_EQ(f.host.sent.front().payload, R"({"jobId":12,"event":{"type":"started","total":1}})");
  EXPECT_EQ(f.host.sent.front().thread, "lumeto-batch-12");
  EXPECT_EQ(f.host.sent.back().name, "lumeto-batch-done");
  EXPECT_NE(f.host.sent.back().payload.find(R"("succeeded":1,)"), std::string::npos);
  EXPECT_TRUE(f.state->running_jobs.empty());
  EXPECT_FALSE(cancel_batch(*f.state, 12));
}

// The export finds the masks where the editor and background removal store them: the picture with
// a saved mask is cut out, the one without is counted as missing its mask.
TEST(BatchJobs, AnExportAppliesTheMasksOfTheStore) {
  Fixture f;
  BatchRequest r = f.request();
  const Image picture = testing::pattern_rgb(6, 4);
  // One byte for each of the 6 x 4 pixels.
  const std::vector<uint8_t> mask(24, 0);
  ASSERT_TRUE(
      save_refine_session(f.state->mask_store.dir, r.paths[0], 6, 4, image_fingerprint(picture), mask, mask, {}, true));
  // The same pixels as a.png under another path: its mask still counts as missing, and the picture
  // is exported all the same.
  r.paths.push_back(f.t.put("in/b.png", testing::encode_png(picture)));
  r.edit = EditOptions{};
  r.edit->refine.enabled = true;
  ASSERT_TRUE(start_batch(f.app, f.state, r));
  f.app.activity.wait_idle();
  std::lock_guard lock(f.host.mu);
  ASSERT_EQ(f.host.sent.back().name, "lumeto-batch-done");
  EXPECT_NE(f.host.sent.back().payload.find(R"("succeeded":2,)"), std::string::npos);
  EXPECT_NE(f.host.sent.back().payload.find(R"("refineMissing":1,)"), std::string::npos) << f.host.sent.back().payload;
}

// Left to std::thread, the exception would end the whole process.
TEST(BatchJobs, AnExceptionLeavingAThreadIsItsPanicAlone) {
  TempDir t;
  install_panic_logger(t.path());
  ASSERT_TRUE(start_detached_thread("lumeto-test-7", [] { throw std::runtime_error("lost its way"); }));
  const std::string line = "PANIC thread 'lumeto-test-7' panicked at thread lumeto-test-7: | lost its way\n";
  std::string log;
  // A detached thread cannot be joined, so the log is polled, for about 5 seconds at most (500 x
  // 10 ms).
  for (int i = 0; i < 500 && log.find(line) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log = testing::read_file(t / "lumeto.log");
  }
  EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST(BatchJobs, WorkerCount) {
  const struct {
    std::optional<uint64_t> requested;
    uint64_t want;
  } cases[] = {{0, 1}, {3, 3}, {64, 8}, {std::nullopt, 5}};
  for (const auto& c : cases) EXPECT_EQ(export_worker_count(c.requested, 5), c.want);
}

}  // namespace
}  // namespace lumeto
