#include "core/codec/encode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include "core/image/pixels.h"
#include "core/codec/png.h"
#include "core/codec/probe.h"

namespace lumeto {

namespace {

// A picture whose buffer disagrees with its size would make the conversions read past it.
Status<> check_buffer(const Image& picture) {
  if (picture.data.size() != picture.pixel_count() * bytes_per_pixel(picture.layout))
    return core_error(CoreErrorKind::internal, "Picture buffer does not match its size");
  return Ok{};
}

// The PNG and WebP pixel form: RGBA only when something is actually transparent.
Image lossless_form(const Image& picture) {
  return has_transparency(picture) ? to_rgba8(picture) : to_rgb8(picture);
}

// libjpeg reports fatal errors through error_exit; jump back to the caller's setjmp instead of
// letting it call exit().
struct JpegErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

// Kept free of objects with destructors: a longjmp out of libjpeg must not skip one.
bool jpeg_compress_rgb(const uint8_t* rgb, uint32_t w, uint32_t h, int quality, unsigned char** out,
                       unsigned long* out_len, char* message) {
  jpeg_compress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.text[0] = 0;
  if (setjmp(err.jump)) {
    std::strncpy(message, err.text, JMSG_LENGTH_MAX);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_len);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(w) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

Result<Bytes> jpeg_from_rgb8(const Image& rgb, uint8_t quality) {
  if (rgb.width == 0 || rgb.height == 0 || rgb.width > JPEG_MAX_DIMENSION || rgb.height > JPEG_MAX_DIMENSION)
    return core_error_from_decoder(CodecFailure::parameter, "JPEG cannot hold a picture of " + std::to_string(rgb.width) +
                                                         " x " + std::to_string(rgb.height) + " pixels");
  const int q = std::clamp<int>(quality, 1, 100);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = jpeg_compress_rgb(rgb.data.data(), rgb.width, rgb.height, q, &buf, &len, message);
  Bytes out;
  if (ok) out.assign(buf, buf + len);
  std::free(buf);
  if (!ok) return core_error_from_decoder(CodecFailure::encoder, std::string("JPEG encoding failed: ") + message);
  return out;
}

struct PngSink {
  Bytes bytes;
  char message[200] = {};
};

void png_write_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes.insert(sink->bytes.end(), data, data + len);
}
void png_flush_nothing(png_structp) {}
void png_fail(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}
void png_warn_nothing(png_structp, png_const_charp) {}

// How rows are filtered and deflated; every choice gives a standard PNG that decodes to the same
// samples.
struct PngSettings {
  int zlevel;
  int filters;   // PNG_FILTER_* bits libpng picks from per row
  int strategy;  // Z_DEFAULT_STRATEGY, Z_RLE, ...
};

// Rows of `row_bytes` bytes each, 8-bit samples of the given PNG colour type.
bool png_compress(const uint8_t* rows, size_t row_bytes, uint32_t width, uint32_t height, int colour,
                  PngSettings settings, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_fail, png_warn_nothing);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, sink, png_write_bytes, png_flush_nothing);
  // libpng's default limit of a million pixels per side is its own, not the format's.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, width, height, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  png_set_compression_level(png, settings.zlevel);
  png_set_compression_strategy(png, settings.strategy);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + y * row_bytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

PngSettings picture_png(PngLevel level) {
  return {level == PngLevel::fast ? 1 : level == PngLevel::smallest ? 9 : 6, PNG_ALL_FILTERS, Z_DEFAULT_STRATEGY};
}

// Grey masks are long runs of 0 and 255 with short soft edges. The Up filter turns a row that
// repeats the one above into zeros, and run-length matching codes those runs about five times
// faster than the default search (and trying every filter per row) for files about 7% larger.
constexpr PngSettings GREY_MASK_PNG{1, PNG_FILTER_UP, Z_RLE};

}  // namespace

Result<Bytes> encode_jpeg(const Image& picture, uint8_t quality, Rgb background) {
  if (auto ok = check_buffer(picture); !ok) return std::move(ok.error());
  return jpeg_from_rgb8(flatten_onto(picture, background), quality);
}

Result<Bytes> encode_png(const Image& picture, PngLevel level) {
  if (auto ok = check_buffer(picture); !ok) return std::move(ok.error());
  if (picture.width == 0 || picture.height == 0)
    return core_error_from_decoder(CodecFailure::parameter, "PNG cannot hold an empty picture");
  const Image px = lossless_form(picture);
  PngSink sink;
  const int colour = px.layout == PixelLayout::Rgba8 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  if (!png_compress(px.data.data(), px.row_bytes(), px.width, px.height, colour, picture_png(level), &sink))
    return core_error_from_decoder(CodecFailure::encoder, std::string("PNG encoding failed: ") + sink.message);
  return std::move(sink.bytes);
}

Result<Bytes> encode_grey_png(std::span<const uint8_t> samples, uint32_t width, uint32_t height) {
  if (samples.size() != uint64_t(width) * height)
    return core_error_from_decoder(CodecFailure::parameter, "Grey samples do not match the picture size");
  if (width == 0 || height == 0)
    return core_error_from_decoder(CodecFailure::parameter, "PNG cannot hold an empty picture");
  PngSink sink;
  if (!png_compress(samples.data(), width, width, height, PNG_COLOR_TYPE_GRAY, GREY_MASK_PNG, &sink))
    return core_error_from_decoder(CodecFailure::encoder, std::string("PNG encoding failed: ") + sink.message);
  return std::move(sink.bytes);
}

Result<Bytes> encode_webp(const Image& picture) {
  if (auto ok = check_buffer(picture); !ok) return std::move(ok.error());
  if (picture.width == 0 || picture.height == 0 || picture.width > WEBP_MAX_DIMENSION ||
      picture.height > WEBP_MAX_DIMENSION)
    return core_error_from_decoder(CodecFailure::parameter, "WebP cannot hold a picture of " +
                                                         std::to_string(picture.width) + " x " +
                                                         std::to_string(picture.height) + " pixels");
  const Image px = lossless_form(picture);
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic))
    return core_error_from_decoder(CodecFailure::encoder, "WebP encoder version mismatch");
  config.lossless = 1;
  config.exact = 1;  // keep the colour of transparent pixels: the output must be lossless
  pic.use_argb = 1;
  pic.width = int(px.width);
  pic.height = int(px.height);
  const int stride = int(px.row_bytes());
  const int imported = px.layout == PixelLayout::Rgba8 ? WebPPictureImportRGBA(&pic, px.data.data(), stride)
                                                       : WebPPictureImportRGB(&pic, px.data.data(), stride);
  if (!imported) {
    WebPPictureFree(&pic);
    return core_error_from_decoder(CodecFailure::encoder, "WebP encoding failed: out of memory");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &pic);
  const int code = pic.error_code;
  WebPPictureFree(&pic);
  Bytes out;
  if (ok) out.assign(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  if (!ok) return core_error_from_decoder(CodecFailure::encoder, "WebP encoding failed (code " + std::to_string(code) + ")");
  return out;
}

Result<EncodeResult> search_jpeg_quality(uint8_t quality, uint64_t target, const JpegAtQuality& encode) {
  uint8_t hi = std::clamp<uint8_t>(quality, 1, 100);
  auto top = encode(hi);
  if (!top) return std::move(top.error());
  if (top->size() <= target) return EncodeResult{std::move(top.value()), hi, false};
  top = Bytes{};  // only the best so far and the one being made are held
  uint8_t lo = std::min(hi, MIN_SEARCH_QUALITY);
  auto best = encode(lo);
  if (!best) return std::move(best.error());
  if (best->size() > target) return EncodeResult{std::move(best.value()), lo, true};
  while (hi - lo >= 2) {
    const uint8_t mid = uint8_t(lo + (hi - lo) / 2);
    auto tried = encode(mid);
    if (!tried) return std::move(tried.error());
    if (tried->size() <= target) {
      best = std::move(tried);
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return EncodeResult{std::move(best.value()), lo, false};
}

Result<EncodeResult> encode_image(const Image& picture, OutputFormat format, const ResizeOptions& options,
                                  const EditOptions& recipe) {
  if (auto ok = check_buffer(picture); !ok) return std::move(ok.error());
  if (format == OutputFormat::png) {
    auto bytes = encode_png(picture, options.pngLevel);
    if (!bytes) return std::move(bytes.error());
    return EncodeResult{std::move(bytes.value()), std::nullopt, false};
  }
  if (format == OutputFormat::webp) {
    auto bytes = encode_webp(picture);
    if (!bytes) return std::move(bytes.error());
    return EncodeResult{std::move(bytes.value()), std::nullopt, false};
  }
  const Rgb background = options.mode == FitMode::pad ? options.padColor : Rgb{255, 255, 255};
  // Flattened once: every try of the search encodes the same pixels.
  const Image rgb = flatten_onto(picture, background);
  const uint64_t target = recipe.compress.targetBytes.value_or(0);
  if (target == 0) {
    auto bytes = jpeg_from_rgb8(rgb, options.quality);
    if (!bytes) return std::move(bytes.error());
    return EncodeResult{std::move(bytes.value()), options.quality, false};
  }
  return search_jpeg_quality(options.quality, target, [&rgb](uint8_t q) { return jpeg_from_rgb8(rgb, q); });
}

}  // namespace lumeto
