// PNG through libpng. Errors leave libpng by longjmp to the setjmp in run_png; every C++ object
// with a destructor lives outside the jump (in PngJob or above it).
#include <csetjmp>
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>

#include <png.h>

#include "core/codec/decoders.h"
#include "core/codec/png.h"
#include "core/image/exif.h"
#include "core/codec/probe.h"

namespace lumeto {
namespace {

struct PngJob {
  BufReader* in = nullptr;
  bool io_failed = false;
  IoError io;
  std::string message;
  bool decode = false;
  StoredHeader header;
  Image* image = nullptr;
  Status<>* admitted = nullptr;
  uint64_t alloc_limit = DECODE_ALLOC_LIMIT;
};

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (!job->io_failed) job->message = msg ? msg : "PNG decoding failed";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  bool ok = true;
  {
    auto got = job->in->read_exact(data, n);
    if (!got) {
      job->io = got.error();
      ok = false;
    }
  }
  if (!ok) {
    job->io_failed = true;
    png_error(png, "read failed");
  }
}

CoreError job_error(const PngJob& job) {
  if (job.io_failed) return core_error_from_io(job.io);
  const std::string& m = job.message;
  auto has = [&](const char* word) { return m.find(word) != std::string::npos; };
  if (has("memory") || has("exceeds") || has("too large") || has("limit")) {
    return core_error_from_decoder(CodecFailure::limit, m);
  }
  if (has("nknown") || has("nsupported") || has("not supported")) {
    return core_error_from_decoder(CodecFailure::unsupported, m);
  }
  return core_error_from_decoder(CodecFailure::malformed, m);
}

PixelLayout layout_for(int channels, int depth) {
  static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
  static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
  return depth == 16 ? k16[channels - 1] : k8[channels - 1];
}

bool run_png(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!png) {
    job.message = "Memory limit exceeded";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job.message = "Memory limit exceeded";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &job, on_read);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Mutated files would almost never get past the checksums to the code behind them.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  // Sizes are judged by the caller's pixel limit, not by libpng's default of 1,000,000 per side.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  job.header.width = width;
  job.header.height = height;
  png_uint_32 exif_len = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_len, &exif) != 0 && exif) {
    job.header.orientation = exif_orientation(exif, exif_len);
  }
  if (!job.decode) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }

  // The layout the transforms below give, known before libpng allocates its row buffers (two
  // rows of the widened samples), so that a header claiming a huge size is refused first.
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const int want_channels = colour == PNG_COLOR_TYPE_PALETTE || colour == PNG_COLOR_TYPE_RGB ? (trns ? 4 : 3)
                            : colour == PNG_COLOR_TYPE_RGB_ALPHA                             ? 4
                            : colour == PNG_COLOR_TYPE_GRAY_ALPHA                            ? 2
                                                                                             : (trns ? 2 : 1);
  const PixelLayout layout = layout_for(want_channels, depth == 16 ? 16 : 8);
  const uint64_t row_bytes = uint64_t(width) * bytes_per_pixel(layout);
  *job.admitted = admit_decode(width, height, row_bytes * height + 2 * (row_bytes + 1), job.alloc_limit);
  if (!job.admitted->ok()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  // PNG stores 16-bit samples big-endian; pictures hold them in native order.
  if constexpr (std::endian::native == std::endian::little) {
    if (depth == 16) png_set_swap(png);
  }
  int passes = 1;
  if (interlace != PNG_INTERLACE_NONE) passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != want_channels || png_get_bit_depth(png, info) != (depth == 16 ? 16 : 8) ||
      png_get_rowbytes(png, info) != row_bytes) {
    job.message = "Unsupported PNG sample layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  *job.image = Image(width, height, layout);
  // Row by row, as png_read_image does, but without its table of row pointers: 8 bytes a row on
  // top of the picture is eight times the picture itself for a one-pixel-wide strip.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, job.image->row(y), nullptr);
  }
  // Nothing after the picture data is needed: the file may end without IEND.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<Image> decode_png_bytes(std::span<const uint8_t> bytes, uint64_t alloc_limit) {
  static constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.empty()) return core_error(CoreErrorKind::corrupt, "File is empty (0 bytes)");
  if (bytes.size() < sizeof SIGNATURE || std::memcmp(bytes.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
    return core_error(CoreErrorKind::unsupported, "Not a PNG file");
  }
  SpanReader reader(bytes);
  BufReader in(reader);
  try {
    auto stored = png_decode(in, alloc_limit);
    if (!stored) return std::move(stored.error());
    return std::move(stored->image);
  } catch (const std::bad_alloc&) {
    return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  }
}

Result<StoredHeader> png_header(BufReader& in) {
  PngJob job;
  job.in = &in;
  if (!run_png(job)) return job_error(job);
  return job.header;
}

Result<StoredPicture> png_decode(BufReader& in, uint64_t alloc_limit) {
  PngJob job;
  job.alloc_limit = alloc_limit;
  StoredPicture out;
  Status<> admitted = Ok{};
  job.in = &in;
  job.decode = true;
  job.image = &out.image;
  job.admitted = &admitted;
  if (!run_png(job)) {
    if (!admitted.ok()) return admitted.error();
    return job_error(job);
  }
  out.orientation = job.header.orientation;
  return out;
}

}  // namespace lumeto
