#pragma once
// The background-removal engine: one job's pictures, in order, each probed, admitted to the memory
// budget, decoded, masked by the segmentation model and stored in the mask store (core/mask/store.h)
// under the picture's RefineKeyLock, held from the look at the stored group to the save so that
// the editor cannot interleave. While one picture's mask is made, the next one is decoded beside it
// when the budget has room for both at once (it never waits for memory the current one holds).
//
// Memory: the job first holds the model's reserve (background_model_reserve) through its own
// permit; every picture then asks for its estimate, cut to the budget less that reserve. The
// run's frames and masks are kept from picture to picture inside the budget (KeptBuffers), let go
// before a picture waits for memory, and given back when the run ends.
//
// A BackgroundRemovalRun belongs to the job's thread; it uses the compute executor for the work
// beside a picture. Every failure is the picture's outcome, never an exception.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/fs.h"
#include "core/mask/kept_buffers.h"
#include "core/parallel/budget.h"
#include "core/records/batch_events.h"

namespace lumeto {

class ModelSlot;  // core/model/background.h

struct PictureRemoval {
  BackgroundOutcome outcome = BackgroundOutcome::failed;
  std::optional<std::string> message;  // failed only
  float removed_pct = 0;               // done only: the mask's values 0 and 255, in percent
  float kept_pct = 0;
  // The picture's own work: the time its opening took when it was opened ahead, not the wait
  // for the next one's decode.
  double seconds = 0;
};

// What a job holds for the model while it runs: half the budget, at most 64 MiB.
uint64_t background_model_reserve(uint64_t budget_total);

class BackgroundRemovalRun {
 public:
  // `paths` and the others outlive the run. `overwrite` false: a picture whose stored mask is
  // usable is left as it is (has_mask).
  BackgroundRemovalRun(const FileSystem& fs, MemoryBudget& budget, std::string store_dir, ModelSlot& model,
                       CancelFlag cancel, bool overwrite, const std::vector<std::string>& paths);
  ~BackgroundRemovalRun();
  BackgroundRemovalRun(const BackgroundRemovalRun&) = delete;
  BackgroundRemovalRun& operator=(const BackgroundRemovalRun&) = delete;

  // Picture i; call for i = 0, 1, ... in order.
  PictureRemoval picture(size_t i);

 private:
  struct Opening;  // a picture decoded with its permit, or how its opening ended

  // Null, at once, when `wait` is false and the picture's memory is not free now.
  std::unique_ptr<Opening> open(const std::string& path, bool wait);
  PictureRemoval finish(const std::string& path, Opening& opened);

  const FileSystem& fs_;
  MemoryBudget& budget_;
  std::string store_dir_;
  ModelSlot& model_;
  CancelFlag cancel_;
  bool overwrite_;
  const std::vector<std::string>& paths_;
  uint64_t picture_cap_;
  KeptBuffers kept_;
  std::unique_ptr<Opening> ahead_;  // picture i + 1, opened while picture i was masked
};

}  // namespace lumeto
