#pragma once
// The mask step of the pipeline: right after a picture is decoded, and before any other step, its
// saved person mask (core/mask/store.h) makes the removed areas transparent or fills them with a
// colour, optionally recolouring the fringe along the cut. Exports, edited previews and size
// estimates call it alike.
//
// The step never fails the picture: without a mask, with one sealed for another size or other
// pixels, or with one that cannot be read, the picture goes through unchanged with a note, and the
// export goes on. A mask that applies gives 8-bit RGBA (transparent) or 8-bit RGB (filled) and no
// note; so does nothing when the refine section is off.
// Reads the mask store through the FileSystem on every call (no cache). Allocates the RGBA form of
// the picture (unless it already is 8-bit RGBA), a copy of it when decontaminating, the decoded
// mask and the RGB result when filling: the pipeline reserves 6 bytes per source pixel for it.
// Any number of threads may call it at once, each with its own picture.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/image/image.h"
#include "core/io/fs.h"
#include "core/records/file_notes.h"
#include "core/records/look_sections.h"

namespace lumeto {

struct MaskStore;  // core/mask/store.h

struct RefineResult {
  Image image;
  std::optional<RefineNote> note;
};

// The picture's saved mask from `store`; without a store no mask is looked for (missing).
RefineResult apply_refine_mask(const FileSystem& fs, const MaskStore* store, std::string_view picture_path,
                               Image picture, const RefineOptions& options);

// Each alpha becomes (alpha × m + 127) / 255 for the first min(pixels, mask length) pixels, m being
// the mask byte; then the fringe is decontaminated when asked, and the picture flattened onto `bg`
// unless `transparent` is set.
Image apply_mask_to_image(Image picture, std::span<const uint8_t> mask, const RefineOptions& options);

// Recolours every partly transparent pixel of `masked` (8-bit RGBA) towards the mean colour of the
// fully opaque pixels of its 7 × 7 neighbourhood, when there are more than 3 of them, their colour
// is calm (no channel's deviation above 24) and differs from the pixel's by 8 or more; the shift
// grows with the transparency and is at most 48 per channel. Colours are read from `before`, the
// pixels as they were before masking; alphas from `masked`, which is changed in place.
void decontaminate_edges(Image& masked, std::span<const uint8_t> before);

// Byte 3 of every 4-byte pixel, in order.
std::vector<uint8_t> alpha_plane(std::span<const uint8_t> rgba);

}  // namespace lumeto
