#include "core/preview/preview.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "core/codec/encode.h"
#include "core/codec/probe.h"
#include "core/frame/autocenter.h"
#include "core/frame/geometry.h"
#include "core/image/exif.h"
#include "core/mask/apply.h"
#include "core/output/naming.h"
#include "core/pipeline/pipeline.h"
#include "core/preview/live.h"
#include "core/resample/resample.h"
#include "core/watermark/watermark.h"

namespace lumeto {

namespace {

// Widens before multiplying: 70000 × 70000 is 4,900,000,000, which would wrap in 32 bits.
uint64_t pixels(uint32_t w, uint32_t h) { return uint64_t(w) * h; }

// Gives left, top, width and height as fractions of the output. A 100 by 50 mark at (700, 500) on
// 800 by 600 gives 0.875, 0.833, 0.125, 0.083. A tiled mark covers the whole picture, a missing
// mark has zero size, and a zero side divides by 1.
std::array<float, 4> watermark_box(const PreparedWatermark& wm, uint32_t width, uint32_t height) {
  if (wm.tiled) return {0.0f, 0.0f, 1.0f, 1.0f};
  const MarkPlacement placed = mark_for_image(wm, width, height);
  const float w = float(width ? width : 1), h = float(height ? height : 1);
  const float mw = placed.mark ? float(placed.mark->width) : 0.0f;
  const float mh = placed.mark ? float(placed.mark->height) : 0.0f;
  return {float(placed.position.x) / w, float(placed.position.y) / h, mw / w, mh / h};
}

// What the edited preview and each estimate sample give: the source's facts and the export's stage
// order run on it.
struct EditedPicture {
  uint64_t original_bytes = 0;
  uint32_t src_width = 0, src_height = 0;  // upright
  ProcessedPicture processed;
};

std::pair<uint32_t, uint32_t> upright_size(const StoredDecodedPicture& p) {
  const bool swap = orientation_swaps_axes(p.orientation);
  return swap ? std::pair{p.image.height, p.image.width} : std::pair{p.image.width, p.image.height};
}

// A job's picture request, cut so that it can be granted beside the budget's share the job itself
// already holds (its logo, its kept source), which nothing else can give back while it waits.
uint64_t request_beside(const PreviewContext& c, uint64_t bytes, uint64_t own) {
  const uint64_t total = c.budget.total();
  return std::min(bytes, total - std::min(total, own));
}

// The logo a job's watermark holds: within the budget, as the previews prepare it.
uint64_t logo_bytes(const PictureRecipe& recipe) {
  return recipe.watermark && recipe.watermark->logo ? recipe.watermark->logo->byte_len() : 0;
}

LogoMemory logo_memory(const PreviewContext& c) {
  return LogoMemory{c.budget.total(),
                    [&c](uint64_t bytes) { return acquire_preview_budget(c.budget, c.waits, bytes); }};
}

// Probe, plan, memory, decode, and the stages.
Result<EditedPicture> run_recipe(const PreviewContext& c, const std::string& path, const PictureRecipe& recipe) {
  auto probe = probe_image(c.fs, path);
  if (!probe) return std::move(probe).error();
  auto plan = plan_picture(probe->width, probe->height, recipe);
  if (!plan) return std::move(plan).error();
  auto permit = acquire_preview_budget(c.budget, c.waits, request_beside(c, plan->memory_bytes, logo_bytes(recipe)));
  if (!permit) return std::move(permit).error();
  auto decoded = open_image(c.fs, path);
  if (!decoded) return std::move(decoded).error();
  EditedPicture out;
  out.original_bytes = probe->sizeBytes;
  out.src_width = decoded->image.width;
  out.src_height = decoded->image.height;
  auto processed = process_picture(c.fs, PictureSource{path, std::move(*decoded)}, recipe, CancelFlag{});
  if (!processed) return std::move(processed).error();
  out.processed = std::move(*processed);
  return out;
}

// The same on the active picture: its kept source when the file is unchanged (no probe, no
// decode), else the file decoded as stored and kept for the next recipe change. The kept source
// holds the decode's share of the plan, so a preview reading it in place asks only for the rest.
Result<EditedPicture> run_recipe_on_active(const PreviewContext& c, const std::string& path,
                                           const PictureRecipe& recipe) {
  const auto size = c.fs.file_len(path);
  const auto modified = c.fs.modified_secs(path);
  const SourceFile file{path, size ? *size : 0, modified ? *modified : 0};
  SharedSource source = size ? c.live.find(file) : nullptr;
  EditedPicture out;
  if (source) {
    out.original_bytes = file.size;
    std::tie(out.src_width, out.src_height) = upright_size(source->picture);
  } else {
    c.live.drop_source();
    auto probe = probe_image(c.fs, path);
    if (!probe) return std::move(probe).error();
    out.original_bytes = probe->sizeBytes;
    out.src_width = probe->width;
    out.src_height = probe->height;
  }
  auto plan = plan_picture(out.src_width, out.src_height, recipe);
  if (!plan) return std::move(plan).error();
  const uint64_t kept = source ? source->picture.image.data.size() : 0;
  const uint64_t counted = source && reads_kept_in_place(recipe.edit, source->picture.image.layout) ? kept : 0;
  auto permit = acquire_preview_budget(
      c.budget, c.waits,
      request_beside(c, plan->memory_bytes - std::min(plan->memory_bytes, counted), kept + logo_bytes(recipe)));
  if (!permit) return std::move(permit).error();
  if (!source) {
    auto decoded = open_image_as_stored(c.fs, path);
    if (!decoded) return std::move(decoded).error();
    const uint64_t bytes = decoded->image.data.size();
    // Read in place, the kept source is the decode the plan counted; a copy is counted apart.
    std::optional<BudgetPermit> memory = reads_kept_in_place(recipe.edit, decoded->image.layout) &&
                                                 bytes <= permit->bytes()
                                             ? std::optional<BudgetPermit>(permit->split(bytes))
                                             : c.budget.try_acquire(bytes);
    source = c.live.keep(file, std::move(*decoded), std::move(memory));
    std::tie(out.src_width, out.src_height) = upright_size(source->picture);
  }
  // The page waits for this one picture: its stages take the compute executor's threads (0), which
  // gives the bytes of one thread.
  auto processed = process_picture(c.fs, PictureSource{path, std::nullopt, &source->picture}, recipe, CancelFlag{}, 0);
  if (!processed) return std::move(processed).error();
  out.processed = std::move(*processed);
  return out;
}

}  // namespace

// Takes a waiting place only while the count is under the limit. A failed exchange reloads n and
// the limit is tested again: with a limit of 2 and two threads that both read 1, one moves the
// count to 2 and the other then sees 2 and gets false. A true result must be paired with leave().
bool BudgetWaits::try_enter() {
  unsigned n = waiting_.load();
  while (n < limit_) {
    if (waiting_.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

// estimate_batch_job recognises this error by its message, so no other error may use the same
// text.
CoreError busy_error() {
  return core_error(CoreErrorKind::tooLarge, "Busy: too many previews are waiting for memory; try again in a moment");
}

// Tries without waiting first, so only callers that would block count against the limit on
// waiters. When that limit is reached the caller gets busy_error at once instead of joining the
// queue.
Result<BudgetPermit> acquire_preview_budget(MemoryBudget& budget, BudgetWaits& waits, uint64_t bytes) {
  if (auto now = budget.try_acquire(bytes)) return std::move(*now);
  if (!waits.try_enter()) return busy_error();
  std::optional<BudgetPermit> permit = acquire_budget(budget, bytes, CancelFlag{});
  // Runs before the permit is checked, so the place is given back whether or not the wait
  // succeeded.
  waits.leave();
  if (!permit) return core_error(CoreErrorKind::internal, "Internal error while processing");
  return std::move(*permit);
}

Result<EncodedPreview> get_thumbnail_job(const PreviewContext& c, const PreviewCache& cache, const std::string& path,
                                         uint32_t edge) {
  auto size = c.fs.file_len(path);
  if (!size) return core_error_from_io(size.error());
  auto mtime = c.fs.modified_secs(path);
  // Size and modification time are part of the key, so an edited file misses its old entry. When
  // the time cannot be read, 0 stands in and only the size tells versions apart. A hit returns
  // before any probing or memory request.
  const std::string key = preview_cache_key(path, *size, mtime ? *mtime : 0, edge);
  if (auto hit = lookup_preview(cache, key)) return EncodedPreview{std::move(hit->bytes), std::move(hit->mime)};

  auto probe = probe_image(c.fs, path);
  if (!probe) return std::move(probe).error();
  // Asks for the full source size even though the decode may be reduced. For 6000 by 4000 and an
  // edge of 200 that is 8 × 24,040,000 + 4,194,304 = 196,514,304 bytes.
  auto permit = acquire_preview_budget(
      c.budget, c.waits, 8 * (pixels(probe->width, probe->height) + pixels(edge, edge)) + PICTURE_MEMORY_MARGIN);
  if (!permit) return std::move(permit).error();
  // Only the thumbnail may come from a reduced decode: previews must show what the export writes.
  // Twice the thumbnail's size keeps the one-pass area average an average of two to four pixels a
  // side; from less, some thumbnail pixels would take one and others two, and fine detail aliases.
  const PreviewSize shown = preview_size(probe->width, probe->height, edge);
  auto picture = open_image(c.fs, path, DecodeAtLeast{2 * shown.width, 2 * shown.height});
  if (!picture) return std::move(picture).error();
  auto encoded = encode_preview_sized(picture->image, shown, THUMBNAIL_QUALITY, true);
  if (!encoded) return std::move(encoded).error();
  // Reached only after a successful encode, so failures are not cached. Nothing is moved here
  // because the same encoding is returned next.
  store_preview(cache, key, encoded->bytes, encoded->mime);
  return encoded;
}

Result<PreviewImageResult> get_preview_job(const PreviewContext& c, const std::string& path, uint32_t max_edge) {
  auto probe = probe_image(c.fs, path);
  if (!probe) return std::move(probe).error();
  auto permit = acquire_preview_budget(
      c.budget, c.waits,
      8 * (pixels(probe->width, probe->height) + pixels(max_edge, max_edge)) + PICTURE_MEMORY_MARGIN);
  if (!permit) return std::move(permit).error();
  auto picture = open_image(c.fs, path);
  if (!picture) return std::move(picture).error();
  auto encoded = encode_preview(picture->image, max_edge, PREVIEW_QUALITY, false);
  if (!encoded) return std::move(encoded).error();
  const uint32_t w = picture->image.width, h = picture->image.height;
  return PreviewImageResult{std::move(*encoded), w, h, w, h};
}

Result<PreviewImageResult> preview_resize_job(const PreviewContext& c, const std::string& path,
                                              const ResizeOptions& options, uint32_t max_edge) {
  auto probe = probe_image(c.fs, path);
  if (!probe) return std::move(probe).error();
  auto target = resize_target(probe->width, probe->height, options);
  if (!target) return std::move(target).error();
  auto permit = acquire_preview_budget(
      c.budget, c.waits,
      8 * (pixels(probe->width, probe->height) + pixels(target->width, target->height)) + PICTURE_MEMORY_MARGIN);
  if (!permit) return std::move(permit).error();
  auto picture = open_image(c.fs, path);
  if (!picture) return std::move(picture).error();
  const uint32_t sw = picture->image.width, sh = picture->image.height;
  auto decoded_target = resize_target(sw, sh, options);
  if (!decoded_target) return std::move(decoded_target).error();
  auto resized = apply_resize(std::move(picture->image), *decoded_target, options,
                              chosen_output_format(options, RefineOptions{}, picture->format, false));
  if (!resized) return std::move(resized).error();
  auto encoded = encode_preview(*resized, max_edge, PREVIEW_QUALITY, false);
  if (!encoded) return std::move(encoded).error();
  return PreviewImageResult{std::move(*encoded), sw, sh, resized->width, resized->height};
}

Result<PreviewEditFacts> preview_edit_job(const PreviewContext& c, const std::string& path,
                                          const ResizeOptions& options, const EditOptions& edit, uint32_t max_edge) {
  auto prepared = c.live.watermark().get(c.fs, edit.watermark, logo_memory(c));
  if (!prepared) return std::move(prepared).error();
  const PictureRecipe recipe{options, edit, prepared->get(), true, c.masks};
  auto edited = run_recipe_on_active(c, path, recipe);
  if (!edited) return std::move(edited).error();
  ProcessedPicture& done = edited->processed;

  PreviewEditFacts facts;
  facts.srcWidth = edited->src_width;
  facts.srcHeight = edited->src_height;
  facts.outWidth = done.width;
  facts.outHeight = done.height;
  facts.originalBytes = edited->original_bytes;
  facts.encodedBytes = done.encoded.bytes.size();
  facts.format = std::string(format_extension(done.format));
  facts.qualityUsed = done.encoded.qualityUsed;
  facts.targetMissed = done.encoded.targetMissed;
  if (*prepared) facts.wmBox = watermark_box(**prepared, done.width, done.height);
  facts.refineNote = done.refine_note;
  facts.autocenterNote = done.autocenter_note;

  // A JPEG is shown as decoded again, with its compression; when that fails, as it was encoded.
  std::optional<Image> redecoded;
  if (done.format == OutputFormat::jpeg) {
    std::vector<uint8_t> bytes = std::move(done.encoded.bytes);
    if (auto again = decode_image_bytes(bytes, RESULT_DECODE_LIMIT)) redecoded = std::move(again->image);
  }
  const Image& shown = redecoded ? *redecoded : *done.picture;
  auto preview = encode_preview(shown, max_edge, EDIT_PREVIEW_QUALITY, false);
  if (!preview) return std::move(preview).error();
  facts.preview = std::move(*preview);
  return facts;
}

// Spreads k samples evenly from the first file on: 10 files and 4 samples give 0, 2, 5 and 7. As k
// never exceeds the file count, the indices are distinct and in range. A request for 0 counts as
// 1, and no files give no indices.
std::vector<uint64_t> estimate_sample_indices(uint64_t files, uint64_t requested) {
  const uint64_t k = requested == 0 ? 1 : std::min({requested, std::max<uint64_t>(files, 1), ESTIMATE_MAX_SAMPLES});
  std::vector<uint64_t> out;
  if (files == 0) return out;
  for (uint64_t j = 0; j < k; ++j) out.push_back(files * j / k);
  return out;
}

// Scales by the sample's ratio: 300 bytes out of 1000, applied to 5000, gives 1500. An empty
// sample gives 0.
uint64_t scale_estimate(uint64_t sample_output, uint64_t sample_input, uint64_t all_input) {
  if (sample_input == 0) return 0;
  const double v = std::round(double(sample_output) / double(sample_input) * double(all_input));
  if (!(v > 0)) return 0;
  // The bound is 2^64. Converting a double that large to uint64_t is undefined, so the result is
  // capped first.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return uint64_t(v);
}

Result<BatchEstimate> estimate_batch_job(const PreviewContext& c, const std::vector<std::string>& paths,
                                         const ResizeOptions& options, const EditOptions& edit, uint64_t requested) {
  BatchEstimate out;
  out.files = paths.size();
  for (const std::string& p : paths) {
    if (auto len = c.fs.file_len(p)) out.inputBytes += *len;
  }
  auto prepared = prepare_watermark(c.fs, edit.watermark, logo_memory(c));
  if (!prepared) return std::move(prepared).error();
  const PictureRecipe recipe{options, edit, prepared->get(), false, c.masks};

  uint64_t sample_in = 0, sample_out = 0;
  for (uint64_t index : estimate_sample_indices(out.files, requested)) {
    auto edited = run_recipe(c, paths[index], recipe);
    if (!edited) {
      // Only a full queue of waiters fails the estimate: a guess from fewer samples would pass as true.
      if (edited.error().message == busy_error().message) return std::move(edited).error();
      continue;
    }
    ++out.sampled;
    sample_in += edited->original_bytes;
    sample_out += edited->processed.encoded.bytes.size();
    if (edited->processed.encoded.targetMissed) ++out.missedInSample;
  }
  out.estimatedBytes = scale_estimate(sample_out, sample_in, out.inputBytes);
  return out;
}

}  // namespace lumeto
