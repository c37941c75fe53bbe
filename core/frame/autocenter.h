#pragma once
// Auto-centring: finds the object of a picture by its alpha channel (connected components of
// horizontal runs, specks dropped, faint haze optionally ignored), scales it into the padded area
// of a fixed canvas and centres it there on a transparent, white or custom background.
// Takes any decoder layout and always gives 8-bit RGBA. Allocates the RGBA copy, the object's
// sub-picture, its resized copy and the canvas; the object search keeps at most 2,000,000 run
// records (about 56 MB) and falls back to a plain bounding box beyond that. Any thread; nothing is
// shared; `threads` is the resampler's band count (0: the compute executor's). Errors: the canvas
// size ("Source has zero size", corrupt; the 20000 px limit, invalidOptions), checked before any
// search; a buffer that disagrees with its size (internal); memory running out, also on a
// resampling band (tooLarge, core_error_from_exception). A missing object is a note, not an error.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/records/file_notes.h"
#include "core/records/look_sections.h"
#include "core/records/resize_options.h"

namespace lumeto {

enum class ObjectStatus : uint8_t { found, bounds_only, none };

struct ObjectBox {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  uint64_t kept = 0, dropped = 0;
  uint64_t background_pixels = 0;
  ObjectStatus status = ObjectStatus::none;
};

struct CanvasPlacement {
  uint32_t width = 0, height = 0, x = 0, y = 0;
  bool operator==(const CanvasPlacement&) const = default;
};

// The picture must be 8-bit RGBA.
ObjectBox object_box(const Image& rgba, uint8_t threshold);
uint8_t haze_threshold(const Image& rgba, uint8_t threshold);

// w, h >= 1; cw, ch > 0.
CanvasPlacement canvas_placement(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, const AutoCenterOptions& o);

struct CanvasSize {
  uint32_t width = 0, height = 0;
};
Result<CanvasSize> autocenter_canvas_size(uint32_t picture_width, uint32_t picture_height, const AutoCenterOptions& o);

struct AutoCentred {
  Image canvas;  // 8-bit RGBA
  std::optional<AutoCenterNote> note;
};
// keep_alpha: the output format can hold transparency. `threads` only speeds up the resampling.
Result<AutoCentred> autocenter_image(Image picture, const AutoCenterOptions& o, bool keep_alpha, unsigned threads = 1);

// The pipeline step in place of the plain resize: auto-centring when enabled (a transparent canvas
// turns a JPEG chosen by "source" into PNG so the transparency survives), else the resize of the
// output options. `threads` only speeds up the resampling.
struct FramedPicture {
  Image picture;
  OutputFormat format = OutputFormat::png;
  std::optional<AutoCenterNote> note;
};
Result<FramedPicture> autocenter_or_resize(Image picture, const ResizeOptions& resize, const AutoCenterOptions& o,
                                           OutputFormat format, unsigned threads = 1);

// The output size from the probed size, without decoding.
Result<CanvasSize> output_dimensions(uint32_t width, uint32_t height, const ResizeOptions& resize,
                                     const AutoCenterOptions& o);

}  // namespace lumeto
