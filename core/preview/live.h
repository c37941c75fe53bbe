#pragma once
// What the live preview keeps from one preview_edit to the next, so that a recipe change runs only
// the stages after the decode: the active picture's source, decoded as stored, and the prepared
// watermark. One per memory budget (the application state holds it beside its budget).
//
// Contract:
// - A kept source is found only for the path, size and modification time it was decoded from; a
//   preview of another picture, or of the file changed, lets it go before decoding anew.
// - Everything kept holds its bytes under a permit of the budget, and is let go whenever a request
//   of that budget does not fit (a reclaimer): the memory returns once the last preview reading it
//   ends. A picture whose bytes do not fit at once is used for its own preview and not kept.
// - Kept pictures are shared read-only (const): any number of previews on any threads read one at
//   once; a stage that writes works on its own copy (process_picture, core/pipeline/pipeline.h).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/codec/probe.h"
#include "core/parallel/budget.h"
#include "core/watermark/watermark.h"

namespace lumeto {

// A decoded source with its share of the budget (none when it is not kept).
struct KeptSource {
  StoredDecodedPicture picture;
  std::optional<BudgetPermit> memory;
};
using SharedSource = std::shared_ptr<const KeptSource>;

// Which file a source was decoded from.
struct SourceFile {
  std::string path;
  uint64_t size = 0;
  uint64_t modified = 0;
  bool operator==(const SourceFile&) const = default;
};

class LivePreview {
 public:
  explicit LivePreview(MemoryBudget& budget);
  ~LivePreview();
  LivePreview(const LivePreview&) = delete;
  LivePreview& operator=(const LivePreview&) = delete;

  // The kept source of exactly this file, or none.
  SharedSource find(const SourceFile& file) const;
  // `picture`, shared for the caller's preview; kept as the active source when `memory` holds its
  // bytes, replacing the one kept before.
  SharedSource keep(const SourceFile& file, StoredDecodedPicture picture, std::optional<BudgetPermit> memory);
  // Lets the kept source go (not the watermark).
  void drop_source();
  // Lets everything kept go.
  void drop();

  PreparedWatermarkSlot& watermark() { return watermark_; }

 private:
  MemoryBudget& budget_;
  uint64_t reclaimer_ = 0;
  mutable std::mutex lock_;
  SourceFile file_;
  SharedSource source_;
  PreparedWatermarkSlot watermark_;
};

}  // namespace lumeto
