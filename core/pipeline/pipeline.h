#pragma once
// The stage order of one picture, as code: decode, saved mask, crop, output format, auto-centring
// or resize, enhancement, watermark, encode. Exports, previews and size estimates all call
// process_picture, so a preview can never drift from the export it stands for.
//
// Before decoding, plan_picture works on the probed size alone: the output size (with its limit of
// 20000 px per side) and the bytes to ask of the memory budget. Nothing is decoded for a picture
// whose plan fails.
//
// process_picture takes a path to decode, a picture already decoded (upright, with its source
// format), or a picture kept as stored that it only reads (a preview's kept source; several calls
// may read one at once), and gives the encoded bytes with the facts an outcome reports; the bytes
// are the same from each. It holds one picture at a time, releasing it once encoded (a preview
// asks to keep it, to show it beside the facts). Every stage runs on the calling thread unless
// `threads` asks the resampler and the enhancement for more; the result is the same for any count.
// Between stages it reads the job's CancelFlag and answers a cancelled CoreError once the flag is set. Failures are
// the stages' own CoreErrors. Any number of threads may call it at once; the prepared watermark is
// shared read-only. Its large buffers come from and go back to the calling thread's ScratchScope
// when one is open (core/image/scratch.h), so a worker running picture after picture maps no fresh
// frame; the bytes are the same either way.
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/codec/encode.h"
#include "core/codec/probe.h"
#include "core/frame/autocenter.h"
#include "core/io/fs.h"
#include "core/mask/apply.h"
#include "core/parallel/budget.h"
#include "core/records/options.h"
#include "core/records/resize_options.h"
#include "core/watermark/watermark.h"

namespace lumeto {

// The fixed margin every picture's memory request carries.
inline constexpr uint64_t PICTURE_MEMORY_MARGIN = 4194304;

// One job's recipe: the output options, the edit recipe, the watermark prepared once for the job,
// or none, and the mask store its refine section reads, or none (no mask is then applied).
struct PictureRecipe {
  const ResizeOptions& options;
  const EditOptions& edit;
  const PreparedWatermark* watermark = nullptr;
  bool keep_picture = false;  // hand back the picture that was encoded, in ProcessedPicture::picture
  const MaskStore* masks = nullptr;
};

struct PicturePlan {
  uint32_t out_width = 0;
  uint32_t out_height = 0;
  uint64_t memory_bytes = 0;  // to ask of the budget before decoding
};

// From the probed (upright) size: the output size after the recipe's crop, by the auto-centring
// canvas when it is on, else by the output options; and the memory request, 8 bytes per source and
// output pixel, 20 (sharpening) or 40 (deblurring) more per output pixel, 6 per source pixel for the
// saved mask, 4 per source and 8 per output pixel for auto-centring, plus PICTURE_MEMORY_MARGIN.
Result<PicturePlan> plan_picture(uint32_t width, uint32_t height, const PictureRecipe& recipe);

// The output format before auto-centring: the chosen one, or the source's, where a JPEG source
// whose saved mask was applied transparently becomes PNG.
OutputFormat chosen_output_format(const ResizeOptions& options, const RefineOptions& refine, OutputFormat source,
                                  bool mask_applied);

struct PictureSource {
  std::string path;                            // read for decoding and for the saved mask
  std::optional<DecodedPicture> decoded;       // when set, used instead of decoding `path`
  const StoredDecodedPicture* kept = nullptr;  // when set, read instead of decoding; never changed
};

// Whether process_picture reads a kept picture of this layout in place for this recipe. Otherwise it
// works on an upright copy: the saved mask and auto-centring change the whole picture, and samples
// wider than 8 bits are turned before the resize.
bool reads_kept_in_place(const EditOptions& edit, PixelLayout layout);

struct ProcessedPicture {
  EncodeResult encoded;
  OutputFormat format = OutputFormat::jpeg;
  uint32_t width = 0;  // of the encoded picture
  uint32_t height = 0;
  std::optional<RefineNote> refine_note;
  std::optional<AutoCenterNote> autocenter_note;
  std::optional<Image> picture;  // the encoded picture, when the recipe keeps it
};

CoreError cancelled_error();

Result<ProcessedPicture> process_picture(const FileSystem& fs, PictureSource source, const PictureRecipe& recipe,
                                         const CancelFlag& cancel, unsigned threads = 1);

}  // namespace lumeto
