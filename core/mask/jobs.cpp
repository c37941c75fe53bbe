/*
 * Carries out the refine-mask jobs: opening a session for editing, committing edits, importing a
 * mask file and listing which pictures have a mask. The first three probe the picture's header,
 * wait for a memory permit sized from it, and only then decode the picture together with its
 * fingerprint. That fingerprint accompanies the path and size whenever stored state is loaded or
 * saved. The two jobs that write hold a RefineKeyLock for the picture while saving. Helpers decode
 * mask pictures from memory and count how much of a mask is removed or kept.
 */
#include "core/mask/jobs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/codec/preview.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/mask/apply.h"
#include "core/mask/brush.h"
#include "core/mask/decode.h"
#include "core/mask/store.h"
#include "core/resample/resample.h"

namespace lumeto {
namespace {

// 4 MiB, added to every job's estimate on top of the part that grows with the pixel count.
constexpr uint64_t MEMORY_MARGIN = 4194304;
constexpr uint8_t PROXY_QUALITY = 92;

// The permit of one job; a flag that is never set, so it waits for as long as it takes.
BudgetPermit wait_for_memory(MemoryBudget& budget, uint64_t bytes) {
  static const CancelFlag never = make_cancel_flag();
  return std::move(*budget.acquire(bytes, never));
}

// Widened before multiplying: 70000 × 70000 is 4900000000, which would wrap in 32 bits.
uint64_t pixels(uint32_t w, uint32_t h) { return uint64_t(w) * h; }

// One file held in memory, so that the picture decoder reads a mask picture's bytes as it reads a
// file: format from the content, header first, its own limits.
class OneFileFs final : public FileSystem {
 public:
  static constexpr const char* kName = "mask";
  // Holds only a view, so the caller's bytes must outlive this object and the readers it opens.
  explicit OneFileFs(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  IoResult<std::unique_ptr<FileReader>> open(const std::string& path) const override {
    if (path != kName) return missing();
    return std::unique_ptr<FileReader>(new SpanReader(bytes_));
  }
  IoResult<uint64_t> file_len(const std::string& path) const override {
    if (path != kName) return missing();
    return uint64_t(bytes_.size());
  }
  IoResult<uint64_t> modified_secs(const std::string&) const override { return uint64_t(0); }
  IoResult<std::vector<FsEntry>> read_dir(const std::string&) const override { return missing(); }
  IoResult<bool> is_dir(const std::string&) const override { return false; }
  // Writes fail as on a read-only file system, while an unknown name fails as a missing file.
  IoResult<Ok> create_dir_all(const std::string&) const override { return refused(); }
  IoResult<Ok> write_new(const std::string&, const void*, size_t) const override { return refused(); }

 private:
  static IoError missing() { return IoError::from_errno(ENOENT); }
  static IoError refused() { return IoError::from_errno(EROFS); }
  std::span<const uint8_t> bytes_;
};

std::string cannot_read_mask(const IoError& e) { return "Cannot read the mask file: " + e.message; }

// The whole mask file, stopping at the limit should it grow after its size was read.
Result<std::vector<uint8_t>, std::string> read_mask_file(const FileSystem& fs, const std::string& path) {
  auto bytes = read_whole_file(fs, path, MASK_FILE_LIMIT);
  // Other read errors leave here with their own text, so a failure reaching the next line can only
  // be tooLarge, which shares its message with the empty file.
  if (!bytes && bytes.error().kind != IoError::Kind::tooLarge) return fail(cannot_read_mask(bytes.error()));
  if (!bytes || bytes->empty()) return fail(std::string("The mask file is empty or too large"));
  return std::move(*bytes);
}

}  // namespace

namespace {

// The mask values equal to 0 (removed) and to 255 (kept), in one pass that the compiler turns into
// vector compares: per-lane byte counters, emptied before they can wrap.
std::pair<size_t, size_t> count_removed_and_kept(std::span<const uint8_t> mask) {
  // A byte counter gains at most 1 a round, so 255 rounds just fit. For 20000 values the first
  // batch covers 255 × 64 = 16320, the second 57 rounds or 3648, and the tail loop the last 32.
  constexpr size_t LANES = 64, ROUNDS = 255;
  size_t removed = 0, kept = 0, i = 0;
  // i never passes mask.size(), so the unsigned difference cannot wrap.
  while (mask.size() - i >= LANES) {
    uint8_t zeros[LANES] = {}, fulls[LANES] = {};
    for (size_t r = 0; r < ROUNDS && mask.size() - i >= LANES; ++r, i += LANES)
      for (size_t k = 0; k < LANES; ++k) {
        zeros[k] += mask[i + k] == 0;
        fulls[k] += mask[i + k] == 255;
      }
    for (size_t k = 0; k < LANES; ++k) removed += zeros[k], kept += fulls[k];
  }
  for (; i < mask.size(); ++i) removed += mask[i] == 0, kept += mask[i] == 255;
  return {removed, kept};
}

}  // namespace

// Percentages are of the values in the mask, not of width × height. Values strictly between 0 and
// 255 count in neither: with 50 zeros and 100 full values among 200, the result is 25 removed and
// 50 kept.
MaskStats mask_stats(std::span<const uint8_t> mask, uint32_t width, uint32_t height) {
  MaskStats s{width, height, 0, 0};
  // An empty mask reports 0 for both and avoids dividing by zero.
  if (mask.empty()) return s;
  const auto [removed, kept] = count_removed_and_kept(mask);
  s.removedPct = float(100.0 * double(removed) / double(mask.size()));
  s.keptPct = float(100.0 * double(kept) / double(mask.size()));
  return s;
}

// Turns an encoded picture into one mask byte per pixel. The size is checked from the header
// first, so a mask of the wrong size is refused before its pixels are decoded.
Result<std::vector<uint8_t>> decode_mask_image(std::span<const uint8_t> bytes, uint32_t width, uint32_t height) {
  const OneFileFs fs(bytes);
  auto header = probe_image(fs, OneFileFs::kName);
  if (!header) return std::move(header.error());
  const auto other_size = [&](uint32_t mw, uint32_t mh) {
    return core_error(CoreErrorKind::invalidOptions, "Mask is " + std::to_string(mw) + "\u00d7" + std::to_string(mh) +
                                                         " but the image is " + std::to_string(width) + "\u00d7" +
                                                         std::to_string(height) + "; they must be the same size");
  };
  if (header->width != width || header->height != height) return other_size(header->width, header->height);
  auto decoded = open_image(fs, OneFileFs::kName);
  if (!decoded) return std::move(decoded.error());
  Image picture = std::move(decoded->image);
  // The header read again by the decoder; a file that changes its mind is refused all the same.
  if (picture.width != width || picture.height != height) return other_size(picture.width, picture.height);
  if (has_alpha(picture.layout)) {
    Image rgba = to_rgba8(std::move(picture));
    // Alpha serves as the mask only if some pixel is actually transparent. A fully opaque alpha
    // channel carries no selection, so such a picture falls through to its grey values like one
    // without alpha.
    if (has_transparency(rgba)) return alpha_plane(rgba.data);
    picture = std::move(rgba);
  }
  return std::move(to_l8(std::move(picture)).data);
}

// Builds what an editor needs to start: a reduced picture, the stored session text and the base
// mask at the same reduced size. A picture with no usable stored state still yields its preview.
Result<RefineProxy> open_refine_session(const FileSystem& fs, MemoryBudget& budget, std::string_view store_dir,
                                        const std::string& picture_path, uint32_t max_edge) {
  auto probed = probe_image(fs, picture_path);
  if (!probed) return std::move(probed.error());
  const uint32_t pw = probed->width, ph = probed->height;
  // The proxy is bounded by a box of max_edge a side, cut to the picture. For 4000×3000 and
  // max_edge 1000 that is (12000000 + 1000000) × 8 + 12000000 × 6 + 4194304 = 180194304 bytes,
  // held until the function returns.
  const BudgetPermit permit = wait_for_memory(
      budget, (pixels(pw, ph) + pixels(std::min(max_edge, pw), std::min(max_edge, ph))) * 8 + pixels(pw, ph) * 6 +
                  MEMORY_MARGIN);

  auto opened = open_image_fingerprinted(fs, picture_path);
  if (!opened) return std::move(opened.error());
  const Image& picture = opened->decoded.image;
  const uint32_t w = picture.width, h = picture.height;
  // Size and fingerprint come from the decoded picture, not from the earlier probe, so the stored
  // state is looked up for the very pixels shown.
  auto state = load_refine_state(fs, store_dir, picture_path, w, h, opened->fingerprint.finish(picture));
  if (!state) return std::move(state.error());

  RefineProxy out;
  out.width = w;
  out.height = h;
  const PreviewSize size = preview_size(w, h, max_edge);
  out.proxy_w = size.width;
  out.proxy_h = size.height;
  auto encoded = encode_preview(picture, max_edge, PROXY_QUALITY, false);
  if (!encoded) return std::move(encoded.error());
  out.image = std::move(encoded->bytes);
  out.mime = std::move(encoded->mime);

  // A stale state sets only this flag; no session text or base goes with it.
  if (std::holds_alternative<RefineStale>(*state)) out.stale = true;
  if (auto* loaded = std::get_if<RefineLoaded>(&*state)) {
    out.session_text = std::move(loaded->session_text);
    if (loaded->base) {
      std::vector<uint8_t>& base = *loaded->base;
      // The copy below reads w × h values, so a shorter base must be refused first.
      if (base.size() < pixels(w, h)) return core_error(CoreErrorKind::corrupt, "base mask size");
      Image mask(w, h, PixelLayout::L8);
      std::copy_n(base.begin(), mask.data.size(), mask.data.begin());
      // Brings the base to the proxy's dimensions so that the two line up pixel for pixel; at
      // equal size the mask goes out unfiltered.
      if (size.width != w || size.height != h) {
        auto r = resample(mask, size.width, size.height, ResampleFilter::triangle, 0);
        if (!r) return std::move(r.error());
        mask = std::move(*r);
      }
      auto png = encode_mask_png(mask.data, size.width, size.height);
      if (!png) return std::move(png.error());
      out.base_png = std::move(*png);
    }
  }
  return out;
}

// Rebuilds the mask from its base and the full list of operations rather than from the previous
// result, then saves base, mask and session together. Errors from the steps are passed on as plain
// text.
Result<MaskStats, std::string> commit_refine_edits(const FileSystem& fs, MemoryBudget& budget,
                                                   std::string_view store_dir, const std::string& picture_path,
                                                   const std::vector<OpDto>& ops, uint64_t cursor) {
  auto probed = probe_image(fs, picture_path);
  if (!probed) return fail(std::move(probed.error().message));
  // 20 bytes a pixel: a 4000×3000 picture waits for 240000000 + 4194304 bytes.
  const BudgetPermit permit = wait_for_memory(budget, pixels(probed->width, probed->height) * 20 + MEMORY_MARGIN);

  uint32_t w = 0, h = 0;
  uint64_t fingerprint = 0;
  {
    auto opened = open_image_fingerprinted(fs, picture_path);
    if (!opened) return fail(std::move(opened.error().message));
    const Image& picture = opened->decoded.image;
    w = picture.width;
    h = picture.height;
    fingerprint = opened->fingerprint.finish(picture);
  }

  // From reading the group to writing the new one: another writer's group is either the one this
  // commit builds on or one that replaces it whole, never half of each.
  const RefineKeyLock lock(store_dir, picture_path);
  auto state = load_refine_state(fs, store_dir, picture_path, w, h, fingerprint);
  if (!state) return fail(std::move(state.error().message));
  std::vector<uint8_t> start;
  bool write_base = true;
  // A loaded base is reused and need not be written again. In every other case, a stale state
  // included, editing starts from a mask that keeps everything, and that new base has to be
  // stored.
  if (auto* loaded = std::get_if<RefineLoaded>(&*state); loaded && loaded->base) {
    start = std::move(*loaded->base);
    write_base = false;
  } else {
    start.assign(size_t(pixels(w, h)), 255);
  }
  // A cursor beyond the list is pulled back to its end: 9 with 5 operations becomes 5.
  const uint64_t in_effect = std::min<uint64_t>(cursor, ops.size());
  auto mask = rebuild_mask(w, h, start, ops, in_effect);
  if (!mask) return fail(std::move(mask.error().message));
  // All operations are stored, also those past the cursor, though only the first in_effect of them
  // shaped the mask.
  const RefineSession session{ops, in_effect};
  if (auto saved = save_refine_session(store_dir, picture_path, w, h, fingerprint, start, *mask, session, write_base);
      !saved) {
    return fail(std::move(saved.error()));
  }
  return mask_stats(*mask, w, h);
}

// Replaces the picture's stored mask with one read from a file. The cheap length check comes
// first, so an empty or oversized file is refused without waiting for memory.
Result<MaskStats, std::string> import_refine_mask(const FileSystem& fs, MemoryBudget& budget,
                                                  std::string_view store_dir, const std::string& picture_path,
                                                  const std::string& mask_path) {
  auto len = fs.file_len(mask_path);
  if (!len) return fail(cannot_read_mask(len.error()));
  if (*len == 0 || *len > MASK_FILE_LIMIT) return fail(std::string("The mask file is empty or too large"));
  auto probed = probe_image(fs, picture_path);
  if (!probed) return fail(std::move(probed.error().message));
  const uint32_t pw = probed->width, ph = probed->height;
  // Taken before the mask file is read and decoded: those bytes are part of what it admits.
  const BudgetPermit permit = wait_for_memory(budget, pixels(pw, ph) * 20 + MEMORY_MARGIN);

  std::vector<uint8_t> mask;
  {
    auto bytes = read_mask_file(fs, mask_path);
    if (!bytes) return fail(std::move(bytes.error()));
    auto decoded = decode_mask_image(*bytes, pw, ph);
    if (!decoded) return fail(std::move(decoded.error().message));
    mask = std::move(*decoded);
  }
  uint64_t fingerprint = 0;
  {
    auto opened = open_image_fingerprinted(fs, picture_path);
    if (!opened) return fail(std::move(opened.error().message));
    const Image& picture = opened->decoded.image;
    // The mask was matched against the probed size, and the picture file may have been replaced
    // since; without this check a mask of another size could be saved for it.
    if (picture.width != pw || picture.height != ph) {
      return fail(std::string("The picture size changed while importing; try again"));
    }
    fingerprint = opened->fingerprint.finish(picture);
  }
  // Locked only for the save, since nothing from the existing group is read or built on here.
  const RefineKeyLock lock(store_dir, picture_path);
  // The imported mask is both base and result, with an empty session: earlier edits do not carry
  // over, and write_base is true because the base is new.
  if (auto saved = save_refine_session(store_dir, picture_path, pw, ph, fingerprint, mask, mask, RefineSession{}, true);
      !saved) {
    return fail(std::move(saved.error()));
  }
  return mask_stats(mask, pw, ph);
}

// Gives one entry per path in the order received, repeated paths included, and decodes no picture
// itself.
std::vector<RefineMaskEntry> collect_refine_status(const std::vector<std::string>& paths, std::string_view store_dir) {
  std::vector<RefineMaskEntry> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) out.push_back({path, refine_has_mask(store_dir, path)});
  return out;
}

}  // namespace lumeto
