#pragma once
// The jobs behind the page's pictures before an export: the gallery thumbnail (cached on disk), the
// source within a maximum side, the picture after the output options' resize alone, the picture
// after the whole recipe with the facts of the file an export would write, and the estimate of an
// export's total size from a few sample pictures.
//
// The edited preview and the estimate run the export's own stage order (process_picture), so the
// facts shown are those of the file the export writes. Each job probes before it decodes, asks the
// memory budget for its bytes first and gives them back when it ends, whatever the outcome. The
// edited preview keeps its picture's decoded source and its prepared watermark in LivePreview
// (core/preview/live.h), within the budget, so that a recipe change decodes nothing; a logo's
// memory, for it and for the estimate, comes from the budget too. Jobs
// wait for memory with no cancel flag; BudgetWaits bounds how many may wait at once, so that
// previews queued behind a large export cannot take every thread of the pool that serves the other
// commands: a job beyond the bound answers busy_error at once.
//
// Any number of jobs may run at once on any threads; they share only the budget, BudgetWaits, the
// preview cache and LivePreview. Failures are the stages' CoreErrors, unchanged.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/cache/preview_cache.h"
#include "core/codec/preview.h"  // encode_preview, EncodedPreview
#include "core/image/image.h"
#include "core/io/fs.h"
#include "core/parallel/budget.h"
#include "core/records/options.h"
#include "core/records/preview_results.h"
#include "core/records/resize_options.h"

namespace lumeto {

struct MaskStore;  // core/mask/store.h

inline constexpr uint8_t THUMBNAIL_QUALITY = 78;
inline constexpr uint8_t PREVIEW_QUALITY = 90;
inline constexpr uint8_t EDIT_PREVIEW_QUALITY = 92;
// The re-decode of the JPEG an edited preview encoded, to show its compression.
inline constexpr uint64_t RESULT_DECODE_LIMIT = 536870912;
inline constexpr uint64_t ESTIMATE_MAX_SAMPLES = 8;
inline constexpr unsigned PREVIEW_BUDGET_WAITS = 8;

// How many jobs may wait for memory at once. Taking a place never blocks.
class BudgetWaits {
 public:
  explicit BudgetWaits(unsigned limit) : limit_(limit) {}
  bool try_enter();
  void leave() { waiting_.fetch_sub(1); }
  unsigned waiting() const { return waiting_.load(); }

 private:
  const unsigned limit_;
  std::atomic<unsigned> waiting_{0};
};

// "Busy: too many previews are waiting for memory; try again in a moment" (tooLarge).
CoreError busy_error();

// The permit at once when the request fits; otherwise a place among the waiters and a wait with no
// cancel flag, or busy_error when every place is taken.
Result<BudgetPermit> acquire_preview_budget(MemoryBudget& budget, BudgetWaits& waits, uint64_t bytes);

class LivePreview;  // core/preview/live.h

struct PreviewContext {
  const FileSystem& fs;
  MemoryBudget& budget;
  BudgetWaits& waits;
  LivePreview& live;                 // of this budget
  const MaskStore* masks = nullptr;  // where the refine section finds masks; none: no mask is applied
};

struct PreviewImageResult {
  EncodedPreview preview;
  uint32_t srcWidth = 0, srcHeight = 0;
  uint32_t outWidth = 0, outHeight = 0;
};

// The facts preview_edit answers, all but the data URL, which the command makes of `preview`:
// source size decoded and upright, output size before encoding, the output's bytes as the export
// encodes it, and the mark's box as fractions of the output.
struct PreviewEditFacts : PreviewEditResult {
  EncodedPreview preview;
};

// `edge` already clamped by the caller; a cached entry is answered without decoding. A JPEG is
// decoded reduced (DecodeAtLeast) to no less than twice the thumbnail's size; the thumbnail's size is
// always that of the whole picture fitted within `edge`. Entries stored before reduced decoding stay valid: the same
// size and format, pixels a few levels apart.
Result<EncodedPreview> get_thumbnail_job(const PreviewContext& c, const PreviewCache& cache, const std::string& path,
                                         uint32_t edge);
Result<PreviewImageResult> get_preview_job(const PreviewContext& c, const std::string& path, uint32_t max_edge);
Result<PreviewImageResult> preview_resize_job(const PreviewContext& c, const std::string& path,
                                              const ResizeOptions& options, uint32_t max_edge);
// `edit` carries the mask-store folder in its refine section.
Result<PreviewEditFacts> preview_edit_job(const PreviewContext& c, const std::string& path,
                                          const ResizeOptions& options, const EditOptions& edit, uint32_t max_edge);

// The paths sampled for `files` paths and `requested` samples: k = 1 for 0 requested, else at most
// the requested, the files and ESTIMATE_MAX_SAMPLES; sample j is path files * j / k.
std::vector<uint64_t> estimate_sample_indices(uint64_t files, uint64_t requested);
// round(output / input * all), held within uint64; 0 when input is 0.
uint64_t scale_estimate(uint64_t sample_output, uint64_t sample_input, uint64_t all_input);

// Fails only when the recipe's watermark cannot be prepared; a sample that fails is skipped.
Result<BatchEstimate> estimate_batch_job(const PreviewContext& c, const std::vector<std::string>& paths,
                                         const ResizeOptions& options, const EditOptions& edit, uint64_t requested);

}  // namespace lumeto
