#pragma once
// The entry points of watermarking: prepare once per export job or estimate, prepare through the
// preview's process-wide slot, stamp every picture, check the settings for the page, and read the
// facts of a chosen logo.
//
// Contract:
// - prepare_watermark gives none (a null pointer) when no mark would be drawn (watermark_is_active), otherwise a
//   watermark to share read-only between all workers of a job, or a CoreError: the logo's loading
//   errors unchanged, or "Watermark fonts: " + the font load error (internal). The logo is decoded
//   once here: given LogoMemory, within a memory budget, whose share the logo holds for as long as
//   the watermark lives; otherwise outside any. mark_memory_bound (marks.h) says what stamping a
//   picture adds.
// - PreparedWatermarkSlot keeps the last prepared watermark keyed by the normalised settings and
//   the logo file's size and modification time (0 where they cannot be read). Its lock is never held
//   while preparing; a failure or an inactive watermark leaves the slot alone.
// - apply_watermark never fails: 8-bit RGB and RGBA pictures are stamped in place; other layouts
//   become 8-bit RGBA (with alpha) or 8-bit RGB (without) first. An empty picture comes back as it
//   was. Any number of threads may stamp with one prepared watermark at once.
// - check_watermark never fails and gives at most one issue; load_watermark_logo and
//   read_logo_info read through the FileSystem and the core's decoders, so a hostile logo is a
//   CoreError, never a crash. These share no state.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/io/fs.h"
#include "core/parallel/budget.h"
#include "core/records/watermark_options.h"
#include "core/records/watermark_results.h"
#include "core/watermark/fonts.h"
#include "core/watermark/marks.h"

namespace lumeto {

// Where a logo's decoded pixels take their memory from: a budget of `total` bytes, and how the
// caller's jobs wait for a share of it (a permit, or the error that ends the wait).
struct LogoMemory {
  uint64_t total = 0;
  std::function<Result<BudgetPermit>(uint64_t bytes)> acquire;
};

// The share a logo asks for before it is decoded: 8 bytes a pixel (as a picture's decode is
// counted) and a 4 MiB margin. Once premultiplied it holds 4 bytes a pixel.
uint64_t logo_memory_bytes(uint32_t width, uint32_t height);

struct LogoImage {
  RgbaRaster raster;  // premultiplied
  bool hasAlpha = false;
  std::optional<BudgetPermit> memory;  // the raster's share of the budget, when loaded within one
};

// A null pointer is "no watermark".
using SharedWatermark = std::shared_ptr<const PreparedWatermark>;
Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options);
Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                          const LogoMemory& memory);

// The live preview's prepared watermark. Calls with a key not prepared yet prepare it once: the
// first prepares, the others wait for it and share its result, a failure too. Any thread may call.
class PreparedWatermarkSlot {
 public:
  Result<SharedWatermark> get(const FileSystem& fs, const WatermarkOptions& options, const LogoMemory& memory);
  // Lets the kept watermark go; its logo's memory returns when its last user ends.
  void drop();

 private:
  struct Preparation {
    bool done = false;
    Result<SharedWatermark> result = SharedWatermark{};
  };
  std::mutex lock_;
  std::condition_variable prepared_;
  std::string key_;
  SharedWatermark kept_;
  std::map<std::string, std::shared_ptr<Preparation>> preparing_;
};

Image apply_watermark(const PreparedWatermark& wm, Image picture);

std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options);

// The same two with the fonts given instead of the embedded ones (a failed load can be shown).
Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                          const EmbeddedFonts& fonts, const LogoMemory* memory = nullptr);
std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                            const EmbeddedFonts& fonts);

Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path);
// Within a budget: probed first, so that a JPEG, or a logo asking more than the whole budget
// ("Watermark logo is too large for the memory budget: ...", tooLarge), fails before anything is
// decoded; the share taken for the decode is cut to the raster's bytes once it is made.
Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path, const LogoMemory& memory);
Result<LogoInfo> read_logo_info(const FileSystem& fs, const std::string& path);

// The preview slot's key for these settings (exposed for tests).
std::string prepared_watermark_key(const FileSystem& fs, const WatermarkOptions& normalised);

}  // namespace lumeto
