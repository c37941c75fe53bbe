#include "core/codec/encode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <emmintrin.h>
#include <zlib.h>

#include "core/image/pixels.h"
#include "core/codec/png.h"
#include "core/codec/probe.h"
#include "core/parallel/executor.h"

namespace lumeto {

namespace {

// A picture whose buffer disagrees with its size would make the conversions read past it.
Status<> check_buffer(const Image& picture) {
  if (picture.data.size() != picture.pixel_count() * bytes_per_pixel(picture.layout))
    return core_error(CoreErrorKind::internal, "Picture buffer does not match its size");
  return Ok{};
}

// The PNG and WebP pixel form: RGBA only when something is actually transparent.
Image lossless_form(const Image& picture) { return has_transparency(picture) ? to_rgba8(picture) : to_rgb8(picture); }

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
    return core_error_from_decoder(
        CodecFailure::parameter,
        "JPEG cannot hold a picture of " + std::to_string(rgb.width) + " x " + std::to_string(rgb.height) + " pixels");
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

// ---- Grey masks: our own writer, deflating strips of rows in parallel into one zlib stream ----
//
// Masks are long runs of 0 and 255 with short soft edges. Every row is filtered with Up (a row that
// repeats the one above becomes zeros) and deflated with run-length matching at level 1. Each strip
// is its own raw deflate stream, so strips compress independently; all but the last end on a byte
// boundary (Z_SYNC_FLUSH) without the final-block bit, so their concatenation is one deflate stream,
// closed by the last strip's Z_FINISH. The strips' Adler-32 values combine in order into the zlib
// trailer.

// Filtered bytes per strip: big enough that handing a strip out and starting its stream cost little
// next to deflating it (about 0.7 ms here), small enough that a 2 MP mask already keeps 8 threads
// busy (1 MiB strips took three times as long for it). The cut depends only on the picture's size,
// so the bytes written do not depend on the machine.
constexpr size_t kGreyStripBytes = size_t(256) << 10;
// Filtered bytes given to deflate at once: a strip of one very long row needs no copy of it.
constexpr size_t kGreyFeedBytes = size_t(64) << 10;
// The format allows 2^31 - 1 bytes of data per chunk.
constexpr size_t kMaxChunkData = size_t(1) << 30;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kUpFilter = 2;
// Deflate with a 32 KiB window, fastest level (FCHECK makes the pair a multiple of 31).
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

void put_be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void put_chunk(Bytes& out, const char (&type)[5], std::span<const uint8_t> data) {
  put_be32(out, uint32_t(data.size()));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, uint32_t(crc32(0, out.data() + from, uInt(out.size() - from))));
}

std::string zlib_failure(int code, const z_stream& z) { return z.msg ? z.msg : zError(code); }

// Deflate output laid out as whole IDAT chunks, each closed (length and CRC) when it is full or at
// the end.
class IdatWriter {
 public:
  IdatWriter() { open(); }

  void append(std::span<const uint8_t> data) {
    bytes_.resize(filled_ + data.size());
    std::memcpy(bytes_.data() + filled_, data.data(), data.size());
    filled_ = bytes_.size();
  }

  // deflate(flush) until it has taken all input and, for Z_FINISH, ended the stream. Z_OK or
  // deflate's failure code.
  int deflate_into(z_stream& z, int flush) {
    for (;;) {
      if (filled_ - start_ - 8 == kMaxChunkData) {
        close();
        open();
      }
      if (filled_ == bytes_.size()) {
        const size_t room = start_ + 8 + kMaxChunkData - filled_;
        bytes_.resize(filled_ + std::min(std::max<size_t>(filled_, 4096), room));
      }
      z.next_out = bytes_.data() + filled_;
      z.avail_out = uInt(bytes_.size() - filled_);
      const int r = deflate(&z, flush);
      filled_ = bytes_.size() - z.avail_out;
      if (r != Z_OK && r != Z_STREAM_END) return r;
      if (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0) return Z_OK;
    }
  }

  Bytes finish() && {
    close();
    return std::move(bytes_);
  }

 private:
  void open() {
    start_ = filled_;
    bytes_.resize(start_ + 8);
    std::memcpy(bytes_.data() + start_ + 4, "IDAT", 4);
    filled_ = bytes_.size();
  }

  void close() {
    bytes_.resize(filled_);
    const size_t length = filled_ - start_ - 8;
    for (size_t i = 0; i < 4; ++i) bytes_[start_ + i] = uint8_t(length >> (24 - 8 * i));
    put_be32(bytes_, uint32_t(crc32(0, bytes_.data() + start_ + 4, uInt(length + 4))));
    filled_ = bytes_.size();
  }

  Bytes bytes_;
  size_t start_ = 0;   // where the open chunk's length goes
  size_t filled_ = 0;  // bytes_ beyond this are room for deflate, not output
};

// zlib's adler32(adler, bytes, n), sixteen bytes at a time (zlib adds one byte after another, each
// waiting for the one before). Over k rows of 16 bytes b[r][j] the sums gain s1 += Σ b and
// s2 += 16k·s1 + Σ_r 16(k − 1 − r)·Σ_j b[r][j] + Σ_r Σ_j (16 − j)·b[r][j]: the row sums and the
// sums of the sums before each row in 64-bit lanes (psadbw), the weighted sums in 32-bit lanes
// (pmaddwd), reduced modulo 65521 every ADLER_ROWS rows, long before a lane could wrap.
uLong adler32_of(uLong adler, const uint8_t* p, size_t n) {
  constexpr uint64_t MOD = 65521;
  constexpr size_t ADLER_ROWS = 256;
  uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t rows = std::min(ADLER_ROWS, n / 16);
    __m128i sums = zero, sums_before = zero, weighted = zero;
    for (size_t r = 0; r < rows; ++r, p += 16) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sums_before = _mm_add_epi64(sums_before, sums);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(row, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(row, zero), weights_low));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(row, zero), weights_high));
    }
    uint64_t lanes64[2], before64[2];
    uint32_t lanes32[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes64), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(before64), sums_before);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes32), weighted);
    const uint64_t bytes = lanes64[0] + lanes64[1];
    const uint64_t inside = uint64_t{lanes32[0]} + lanes32[1] + lanes32[2] + lanes32[3];
    s2 = (s2 + rows * 16 * s1 + 16 * (before64[0] + before64[1]) + inside) % MOD;
    s1 = (s1 + bytes) % MOD;
    n -= rows * 16;
  }
  for (; n > 0; --n, ++p) {
    s1 = (s1 + *p) % MOD;
    s2 = (s2 + s1) % MOD;
  }
  return uLong(s2 << 16 | s1);
}

struct GreyStrip {
  Bytes chunks;
  uLong adler = 1;  // of the strip's filtered bytes
  std::string failure;
};

// Rows [first, end) of `samples`, Up-filtered, as one raw deflate stream in IDAT chunks; the first
// strip starts with the zlib header.
void deflate_grey_strip(const uint8_t* samples, size_t width, size_t first, size_t end, bool last, GreyStrip& out) {
  z_stream z{};
  if (const int r = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE); r != Z_OK) {
    out.failure = zlib_failure(r, z);
    return;
  }
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end_stream{&z};
  IdatWriter writer;
  if (first == 0) writer.append(kZlibHeader);
  std::vector<uint8_t> feed(std::min(kGreyFeedBytes, (end - first) * (width + 1)));
  size_t used = 0;
  const auto give = [&](int flush) {
    out.adler = adler32_of(out.adler, feed.data(), used);
    z.next_in = feed.data();
    z.avail_in = uInt(used);
    used = 0;
    const int r = writer.deflate_into(z, flush);
    if (r != Z_OK) out.failure = zlib_failure(r, z);
    return r == Z_OK;
  };
  for (size_t y = first; y < end; ++y) {
    const uint8_t* row = samples + y * width;
    feed[used++] = kUpFilter;
    if (used == feed.size() && !give(Z_NO_FLUSH)) return;
    for (size_t x = 0; x < width;) {
      const size_t n = std::min(width - x, feed.size() - used);
      uint8_t* to = feed.data() + used;
      if (y == 0) {
        std::memcpy(to, row + x, n);  // the row above the first is zeros
      } else {
        const uint8_t* cur = row + x;
        const uint8_t* up = cur - width;
        for (size_t i = 0; i < n; ++i) to[i] = uint8_t(cur[i] - up[i]);
      }
      used += n;
      x += n;
      if (used == feed.size() && !give(Z_NO_FLUSH)) return;
    }
  }
  if (give(last ? Z_FINISH : Z_SYNC_FLUSH)) out.chunks = std::move(writer).finish();
}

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
  if (width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
    return core_error_from_decoder(CodecFailure::encoder, "PNG encoding failed: Invalid IHDR data");
  const size_t row_bytes = size_t(width) + 1;
  const size_t rows_per_strip = std::max<size_t>(1, kGreyStripBytes / row_bytes);
  const size_t strip_count = (size_t(height) + rows_per_strip - 1) / rows_per_strip;
  return catch_as_error([&]() -> Result<Bytes> {
    std::vector<GreyStrip> strips(strip_count);
    // One strip runs on the calling thread alone: for_each hands nothing out for a single part.
    const Status<> ran = compute_executor().for_each(strip_count, [&](size_t i) {
      const size_t first = i * rows_per_strip;
      deflate_grey_strip(samples.data(), width, first, std::min<size_t>(first + rows_per_strip, height),
                         i + 1 == strip_count, strips[i]);
    });
    if (!ran) return ran.error();
    size_t total = 8 + 25 + 16 + 12;  // signature, IHDR, the Adler-32's IDAT, IEND
    uLong adler = 1;
    for (size_t i = 0; i < strip_count; ++i) {
      if (!strips[i].failure.empty())
        return core_error_from_decoder(CodecFailure::encoder, "PNG encoding failed: " + strips[i].failure);
      total += strips[i].chunks.size();
      const size_t rows = std::min<size_t>(rows_per_strip, height - i * rows_per_strip);
      adler = adler32_combine(adler, strips[i].adler, z_off_t(rows * row_bytes));
    }
    Bytes out;
    out.reserve(total);
    out.insert(out.end(), std::begin(kPngSignature), std::end(kPngSignature));
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});  // depth, deflate, filters, no interlace
    put_chunk(out, "IHDR", header);
    for (const GreyStrip& strip : strips) out.insert(out.end(), strip.chunks.begin(), strip.chunks.end());
    Bytes trailer;
    put_be32(trailer, uint32_t(adler));
    put_chunk(out, "IDAT", trailer);
    put_chunk(out, "IEND", {});
    return out;
  });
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
  if (!ok)
    return core_error_from_decoder(CodecFailure::encoder, "WebP encoding failed (code " + std::to_string(code) + ")");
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
