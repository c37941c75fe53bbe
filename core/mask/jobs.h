#pragma once
// The mask editor's work on one picture: opening it for brush editing (a reduced copy, its starting
// mask at that size and the saved edit list), committing the page's edit list (replayed at full
// resolution over the starting mask and stored), importing a mask picture as the new starting
// mask, and telling which pictures have a stored mask.
//
// Open, commit and import decode the picture within a MemoryBudget permit, asked with a flag that is
// never set (they wait for memory as long as it takes) and given back on every path; the permit is
// taken before any picture or mask file is read whole. A commit holds the picture's RefineKeyLock
// from reading the stored group until its new group is written, so that a background-removal save or
// an import of the same picture lands wholly before or wholly after it; imports and clears write
// under the same lock. Each call owns its buffers; any number of threads may call these at once.
// Error texts are those of probing and decoding, of the brush engine and of the store, or the ones
// named below.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/io/fs.h"
#include "core/parallel/budget.h"
#include "core/records/mask_ops.h"
#include "core/records/mask_results.h"

namespace lumeto {

// The largest mask file an import reads.
inline constexpr uint64_t MASK_FILE_LIMIT = 268435456;

struct RefineProxy {
  std::vector<uint8_t> image;                    // the reduced copy, encoded
  std::string mime;                              // its MIME type
  std::optional<std::vector<uint8_t>> base_png;  // the starting mask at the copy's size, grey PNG
  std::optional<std::string> session_text;       // the saved edit list as stored
  uint32_t width = 0;                            // the picture as decoded
  uint32_t height = 0;
  uint32_t proxy_w = 0;
  uint32_t proxy_h = 0;
  bool stale = false;  // a group is stored, but for other picture content
};

// `max_edge` is the copy's largest side, already clamped by the caller. A stored starting mask
// shorter than the picture is "base mask size" (corrupt). Writes nothing.
Result<RefineProxy> open_refine_session(const FileSystem& fs, MemoryBudget& budget, std::string_view store_dir,
                                        const std::string& picture_path, uint32_t max_edge);

// Replays the first min(cursor, ops) operations over the stored starting mask (all kept when there
// is no usable one, which is then stored as the new starting mask) and stores the whole list with
// the cut cursor and the rebuilt mask. A bad operation anywhere in the list stores nothing.
Result<MaskStats, std::string> commit_refine_edits(const FileSystem& fs, MemoryBudget& budget,
                                                   std::string_view store_dir, const std::string& picture_path,
                                                   const std::vector<OpDto>& ops, uint64_t cursor);

// Stores the mask picture at `mask_path` as the picture's starting and edited mask with an empty edit
// list. Texts: "Cannot read the mask file: " + the system's text, "The mask file is empty or too
// large" (0 bytes or above MASK_FILE_LIMIT), the size text of decode_mask_image, "The picture size
// changed while importing; try again".
Result<MaskStats, std::string> import_refine_mask(const FileSystem& fs, MemoryBudget& budget,
                                                  std::string_view store_dir, const std::string& picture_path,
                                                  const std::string& mask_path);

// A mask picture of any format the picture decoder reads, recognised from its content, as width ×
// height bytes: its alpha when it has transparency, else its grey (Rec. 709 luma for colour). The
// size is checked from the header before any pixel is decoded: "Mask is MW×MH but the image is
// W×H; they must be the same size" (invalidOptions).
Result<std::vector<uint8_t>> decode_mask_image(std::span<const uint8_t> bytes, uint32_t width, uint32_t height);

// The percentages of values 0 and 255; both 0 for an empty mask.
MaskStats mask_stats(std::span<const uint8_t> mask, uint32_t width, uint32_t height);

// One entry per path, in order, duplicates kept; asks the operating system (refine_has_mask).
std::vector<RefineMaskEntry> collect_refine_status(const std::vector<std::string>& paths, std::string_view store_dir);

}  // namespace lumeto
