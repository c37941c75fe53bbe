#include "core/pipeline/pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/enhance/enhance.h"
#include "core/frame/geometry.h"
#include "core/image/exif.h"
#include "core/image/scratch.h"
#include "core/resample/resample.h"

namespace lumeto {

Result<PicturePlan> plan_picture(uint32_t width, uint32_t height, const PictureRecipe& recipe) {
  const EditOptions& edit = recipe.edit;
  const PixelRect crop = crop_rect(width, height, edit.crop);
  auto size = output_dimensions(crop.w, crop.h, recipe.options, edit.autocenter);
  if (!size) return std::move(size).error();
  const uint64_t src = uint64_t(width) * height, dst = uint64_t(size->width) * size->height;
  uint64_t extra = 0;
  if (plan_enhance(edit.enhance)) {
    const EnhanceOptions e = normalize_enhance_options(edit.enhance);
    if (e.sharpen.enabled && e.sharpen.amount > 0) extra = 20 * dst;
    if (e.deblur.enabled && e.deblur.strength > 0) extra = std::max(extra, 40 * dst);
  }
  const uint64_t mask = edit.refine.enabled ? 6 * src : 0;
  const uint64_t centring = edit.autocenter.enabled ? 4 * src + 8 * dst : 0;
  return PicturePlan{size->width, size->height, 8 * (src + dst) + extra + mask + centring + PICTURE_MEMORY_MARGIN};
}

OutputFormat chosen_output_format(const ResizeOptions& options, const RefineOptions& refine, OutputFormat source,
                                  bool mask_applied) {
  switch (options.format) {
    case FormatChoice::jpeg: return OutputFormat::jpeg;
    case FormatChoice::png: return OutputFormat::png;
    case FormatChoice::webp: return OutputFormat::webp;
    case FormatChoice::source: break;
  }
  if (source == OutputFormat::jpeg && refine.enabled && refine.transparent && mask_applied) return OutputFormat::png;
  return source;
}

CoreError cancelled_error() { return core_error(CoreErrorKind::cancelled, "Cancelled"); }

namespace {

// The saved mask and auto-centring need the upright picture whole; every other stage before the
// resize works as well on the picture as stored, and the resize can then turn its small result
// instead of the whole frame.
bool turns_after_resize(const EditOptions& edit) { return !edit.refine.enabled && !edit.autocenter.enabled; }

// autocenter_or_resize with auto-centring off, for a picture still as stored.
Result<FramedPicture> resize_stored(Image picture, uint8_t orientation, const ResizeOptions& options,
                                    OutputFormat format, unsigned threads) {
  const bool swap = orientation_swaps_axes(orientation);
  auto target = resize_target(swap ? picture.height : picture.width, swap ? picture.width : picture.height, options);
  if (!target) return std::move(target).error();
  Result<Image> resized = apply_resize(std::move(picture), *target, options, format, threads, orientation);
  if (!resized) return std::move(resized).error();
  return FramedPicture{std::move(*resized), format, std::nullopt};
}

// The rows of a JPEG's decoder, or of a kept picture, straight into the resize: the frame is never
// made whole. The crop
// and the output size come from the stored size and orientation, as the whole-frame road finds
// them from the upright picture.
class ResizeSink final : public RowSink {
 public:
  ResizeSink(const ResizeOptions& options, const CropOptions& crop) : options_(options), crop_(crop) {}

  Status<> begin(uint32_t width, uint32_t height, PixelLayout layout, uint8_t orientation) override {
    const bool swap = orientation_swaps_axes(orientation);
    const PixelRect rect = crop_rect(swap ? height : width, swap ? width : height, crop_);
    auto target = resize_target(rect.w, rect.h, options_);
    if (!target) return std::move(target).error();
    target_ = *target;
    const StoredRect cut = stored_rect(width, height, orientation, rect.x, rect.y, rect.w, rect.h);
    const PixelRect keep = resized_window(target_);
    auto stream = StreamingResample::start(width, height, layout, orientation, cut, target_.scaled_width,
                                           target_.scaled_height, keep.x, keep.y, keep.w, keep.h,
                                           ResampleFilter::lanczos3);
    if (!stream) return std::move(stream).error();
    stream_.emplace(std::move(*stream));
    return Ok{};
  }
  uint8_t* room(uint32_t n) override { return stream_->room(n); }
  void add(uint32_t n) override { stream_->add(n); }

  // The fill's centre as made; a fit kept and a pad padded by apply_resize, as on the whole road.
  Result<Image> finish(OutputFormat format) {
    Image resized = stream_->finish();
    if (target_.mode == FitMode::fill) return resized;
    return apply_resize(std::move(resized), target_, options_, format);
  }

 private:
  const ResizeOptions& options_;
  const CropOptions& crop_;
  ResizeTarget target_;
  std::optional<StreamingResample> stream_;
};

// A kept picture's rows, handed to the sink in bands as the JPEG decoder hands its own: still as
// stored, the turn left to the resize.
Status<> replay_rows(const StoredDecodedPicture& kept, RowSink& sink) {
  const Image& image = kept.image;
  auto begun = sink.begin(image.width, image.height, image.layout, kept.orientation);
  if (!begun) return begun;
  const size_t row_bytes = size_t(image.width) * bytes_per_pixel(image.layout);
  for (uint32_t y = 0; y < image.height; y += RowSink::MAX_BAND) {
    const uint32_t n = std::min(RowSink::MAX_BAND, image.height - y);
    std::memcpy(sink.room(n), image.row(y), row_bytes * n);
    sink.add(n);
  }
  return Ok{};
}

// Decoding, crop and resize with rows streamed from a JPEG's decoder or from a kept picture of
// any format: none when the file is not a JPEG. Only for recipes without a saved mask or
// auto-centring (turns_after_resize), which need the whole upright frame.
Result<std::optional<FramedPicture>> stream_and_resize(const FileSystem& fs, const PictureSource& source,
                                                       const PictureRecipe& recipe) {
  ResizeSink sink(recipe.options, recipe.edit.crop);
  OutputFormat source_format = OutputFormat::jpeg;
  if (source.kept) {
    auto replayed = replay_rows(*source.kept, sink);
    if (!replayed) return std::move(replayed).error();
    source_format = source.kept->format;
  } else {
    auto streamed = stream_jpeg_rows(fs, source.path, sink);
    if (!streamed) return std::move(streamed).error();
    if (!*streamed) return std::optional<FramedPicture>();
  }
  const OutputFormat format = chosen_output_format(recipe.options, recipe.edit.refine, source_format, true);
  auto resized = sink.finish(format);
  if (!resized) return std::move(resized).error();
  return std::optional<FramedPicture>(FramedPicture{std::move(*resized), format, std::nullopt});
}

// The same stages on the whole decoded frame.
Result<FramedPicture> frame_whole(const FileSystem& fs, PictureSource source, const PictureRecipe& recipe,
                                  const CancelFlag& cancel, unsigned threads, std::optional<RefineNote>& refine_note) {
  const EditOptions& edit = recipe.edit;
  StoredDecodedPicture decoded;  // orientation 1 unless the turn is left to the resize
  if (source.decoded) {
    decoded.image = std::move(source.decoded->image);
    decoded.format = source.decoded->format;
  } else if (turns_after_resize(edit)) {
    auto opened = open_image_as_stored(fs, source.path);
    if (!opened) return std::move(opened).error();
    decoded = std::move(*opened);
    // Only 8-bit samples resize the same along either axis order (resample_region_oriented).
    if (bytes_per_sample(decoded.image.layout) != 1) {
      decoded.image = apply_orientation(std::move(decoded.image), decoded.orientation);
      decoded.orientation = 1;
    }
  } else {
    auto opened = open_image(fs, source.path);
    if (!opened) return std::move(opened).error();
    decoded.image = std::move(opened->image);
    decoded.format = opened->format;
  }
  if (is_cancelled(cancel)) return cancelled_error();

  const uint8_t orientation = decoded.orientation;
  RefineResult refined = apply_refine_mask(fs, recipe.masks, source.path, std::move(decoded.image), edit.refine);
  refine_note = refined.note;
  Image picture = std::move(refined.image);
  const bool swap = orientation_swaps_axes(orientation);
  const uint32_t upright_w = swap ? picture.height : picture.width, upright_h = swap ? picture.width : picture.height;
  const PixelRect rect = crop_rect(upright_w, upright_h, edit.crop);
  if (rect != PixelRect{0, 0, upright_w, upright_h}) {
    const StoredRect s = stored_rect(picture.width, picture.height, orientation, rect.x, rect.y, rect.w, rect.h);
    Image cropped = crop_image(picture, PixelRect{s.x, s.y, s.w, s.h});
    keep_scratch(std::move(picture.data));
    picture = std::move(cropped);
  }
  if (is_cancelled(cancel)) return cancelled_error();

  const OutputFormat format = chosen_output_format(recipe.options, edit.refine, decoded.format, !refined.note);
  return orientation == 1 ? autocenter_or_resize(std::move(picture), recipe.options, edit.autocenter, format, threads)
                          : resize_stored(std::move(picture), orientation, recipe.options, format, threads);
}

}  // namespace

bool reads_kept_in_place(const EditOptions& edit, PixelLayout layout) {
  return turns_after_resize(edit) && bytes_per_sample(layout) == 1;
}

Result<ProcessedPicture> process_picture(const FileSystem& fs, PictureSource source, const PictureRecipe& recipe,
                                         const CancelFlag& cancel, unsigned threads) {
  const EditOptions& edit = recipe.edit;
  ProcessedPicture out;
  if (source.kept && !reads_kept_in_place(edit, source.kept->image.layout)) {
    source.decoded = DecodedPicture{apply_orientation(Image(source.kept->image), source.kept->orientation),
                                    source.kept->format};
    source.kept = nullptr;
  }
  std::optional<FramedPicture> streamed;
  // One thread streams; a caller that asks for more gets the banded passes on the whole frame. A
  // kept picture streams on any count: the bytes are the same.
  if (source.kept || (!source.decoded && turns_after_resize(edit) && threads == 1)) {
    auto done = stream_and_resize(fs, source, recipe);
    if (!done) return std::move(done).error();
    streamed = std::move(*done);
  }
  auto framed = streamed ? Result<FramedPicture>(std::move(*streamed))
                         : frame_whole(fs, std::move(source), recipe, cancel, threads, out.refine_note);
  if (!framed) return std::move(framed).error();
  out.format = framed->format;
  out.autocenter_note = framed->note;
  Image picture = std::move(framed->picture);
  if (is_cancelled(cancel)) return cancelled_error();

  auto enhanced = enhance_image(std::move(picture), edit.enhance, threads);
  if (!enhanced) return std::move(enhanced).error();
  picture = std::move(*enhanced);
  if (is_cancelled(cancel)) return cancelled_error();

  if (recipe.watermark) {
    picture = apply_watermark(*recipe.watermark, std::move(picture));
    if (is_cancelled(cancel)) return cancelled_error();
  }

  out.width = picture.width;
  out.height = picture.height;
  auto encoded = encode_image(picture, out.format, recipe.options, edit);
  // A kept picture goes back whole; only a picture nobody keeps gives its buffer to the pool.
  if (recipe.keep_picture)
    out.picture = std::move(picture);
  else
    keep_scratch(std::move(picture.data));
  if (!encoded) return std::move(encoded).error();
  out.encoded = std::move(*encoded);
  return out;
}

}  // namespace lumeto
