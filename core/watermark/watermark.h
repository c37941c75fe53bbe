#pragma once
// The entry points of watermarking: prepare once per export job or estimate, prepare through the
// preview's process-wide slot, stamp every picture, check the settings for the page, and read the
// facts of a chosen logo.
//
// Contract:
// - prepare_watermark gives none (a null pointer) when no mark would be drawn (watermark_is_active), otherwise a
//   watermark to share read-only between all workers of a job, or a CoreError: the logo's loading
//   errors unchanged, or "Watermark fonts: " + the font load error (internal). The logo is decoded
//   once here, outside any memory budget; mark_memory_bound (marks.h) says what stamping a picture
//   adds.
// - prepare_watermark_cached keeps the last prepared watermark in one slot keyed by the normalised
//   settings and the logo file's size and modification time (0 where they cannot be read). The slot
//   lock is never held while preparing; a failure or an inactive watermark leaves the slot alone.
// - apply_watermark never fails: 8-bit RGB and RGBA pictures are stamped in place; other layouts
//   become 8-bit RGBA (with alpha) or 8-bit RGB (without) first. An empty picture comes back as it
//   was. Any number of threads may stamp with one prepared watermark at once.
// - check_watermark never fails and gives at most one issue; load_watermark_logo and
//   read_logo_info read through the FileSystem and the core's decoders, so a hostile logo is a
//   CoreError, never a crash. These share no state.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/io/fs.h"
#include "core/records/watermark_options.h"
#include "core/records/watermark_results.h"
#include "core/watermark/fonts.h"
#include "core/watermark/marks.h"

namespace lumeto {

struct LogoImage {
  RgbaRaster raster;  // premultiplied
  bool hasAlpha = false;
};

// A null pointer is "no watermark".
using SharedWatermark = std::shared_ptr<const PreparedWatermark>;
Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options);
Result<SharedWatermark> prepare_watermark_cached(const FileSystem& fs, const WatermarkOptions& options);

Image apply_watermark(const PreparedWatermark& wm, Image picture);

std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options);

// The same two with the fonts given instead of the embedded ones (a failed load can be shown).
Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                          const EmbeddedFonts& fonts);
std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                            const EmbeddedFonts& fonts);

Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path);
Result<LogoInfo> read_logo_info(const FileSystem& fs, const std::string& path);

// The preview slot's key for these settings (exposed for tests).
std::string prepared_watermark_key(const FileSystem& fs, const WatermarkOptions& normalised);

}  // namespace lumeto
