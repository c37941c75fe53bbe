// WebP through libwebp: still pictures decode straight into the picture's buffer; animations give
// their first frame as composed on the canvas (WebPAnimDecoder).
#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "core/codec/decoders.h"
#include "core/image/exif.h"
#include "core/codec/probe.h"

namespace lumeto {
namespace {

constexpr uint32_t VP8X_EXIF_FLAG = 0x08;
// Enough for a thousand-frame animation's chunk walk; a file with more chunks before its EXIF is
// read as if it had none.
constexpr int MAX_CHUNKS_WALKED = 100000;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

CoreError status_error(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
    case VP8_STATUS_INVALID_PARAM:
      return core_error_from_decoder(CodecFailure::parameter, "Invalid WebP decoding parameter");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return core_error_from_decoder(CodecFailure::unsupported, "Unsupported WebP feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return core_error_from_decoder(CodecFailure::malformed, "WebP data is truncated");
    default: return core_error_from_decoder(CodecFailure::malformed, "Invalid WebP data");
  }
}

// The orientation from the EXIF chunk, found by stepping from chunk header to chunk header.
// Probing (which seeks in the file) and decoding (which holds the file) walk the same way, so
// both always agree on the picture's orientation.
template <class ReadAt>
uint8_t walk_for_exif(ReadAt read_at, uint64_t file_len, uint64_t riff_end) {
  const uint64_t end = std::min(file_len, riff_end);
  uint64_t at = 12;
  for (int i = 0; i < MAX_CHUNKS_WALKED && at + 8 <= end; ++i) {
    uint8_t head[8];
    if (!read_at(at, head, 8)) return 1;
    const uint64_t size = le32(head + 4);
    if (std::memcmp(head, "EXIF", 4) == 0) {
      std::vector<uint8_t> exif(std::min<uint64_t>({size, EXIF_READ_LIMIT, end - at - 8}));
      // An empty chunk holds no orientation, and an empty vector has no buffer to read into.
      if (exif.empty() || !read_at(at + 8, exif.data(), exif.size())) return 1;
      return exif_orientation(exif.data(), exif.size());
    }
    at += 8 + size + (size & 1);
  }
  return 1;
}

// The EXIF flag of an extended file's VP8X chunk, and where its RIFF data ends.
bool has_exif_flag(const uint8_t* head, size_t n) {
  return n >= 30 && std::memcmp(head + 12, "VP8X", 4) == 0 && (le32(head + 20) & VP8X_EXIF_FLAG);
}
uint64_t riff_end(const uint8_t* head) { return uint64_t(le32(head + 4)) + 8; }

}  // namespace

Result<StoredHeader> webp_header(BufReader& in, uint64_t file_len) {
  // The RIFF header, the first chunk and (for extended files) the VP8X fields all sit in the
  // first few dozen bytes; one buffer is plenty.
  uint8_t head[READ_BUFFER_BYTES];
  auto got = in.read(head, sizeof head);
  if (!got) return core_error_from_io(got.error());
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(head, *got, &features);
  if (status != VP8_STATUS_OK) return status_error(status);
  StoredHeader h;
  h.width = uint32_t(features.width);
  h.height = uint32_t(features.height);
  if (has_exif_flag(head, *got)) {
    auto read_at = [&](uint64_t at, void* dst, size_t n) { return in.seek(at).ok() && in.read_exact(dst, n).ok(); };
    h.orientation = walk_for_exif(read_at, file_len, riff_end(head));
  }
  return h;
}

Result<StoredPicture> webp_decode(BufReader& in, uint64_t file_len, uint64_t alloc_limit) {
  if (file_len > alloc_limit) return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  std::vector<uint8_t> data(file_len);
  if (auto r = in.read_exact(data.data(), data.size()); !r) return core_error_from_io(r.error());

  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) return status_error(status);
  const uint32_t width = uint32_t(features.width), height = uint32_t(features.height);
  const bool alpha = features.has_alpha != 0;
  const uint64_t pixels = uint64_t(width) * height;
  // The animation decoder holds its canvas and the previous one besides our copy.
  const uint64_t held = data.size() + pixels * (features.has_animation ? 12 : alpha ? 4 : 3);
  if (auto ok = admit_decode(width, height, held, alloc_limit); !ok) return ok.error();

  StoredPicture out;
  if (has_exif_flag(data.data(), data.size())) {
    auto read_at = [&](uint64_t at, void* dst, size_t n) {
      if (at > data.size() || n > data.size() - at) return false;
      std::memcpy(dst, data.data() + at, n);
      return true;
    };
    out.orientation = walk_for_exif(read_at, data.size(), riff_end(data.data()));
  }
  WebPData whole{data.data(), data.size()};

  if (features.has_animation) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return status_error(VP8_STATUS_INVALID_PARAM);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&whole, &options);
    if (!dec) return status_error(VP8_STATUS_BITSTREAM_ERROR);
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetInfo(dec, &info) || info.canvas_width != width || info.canvas_height != height ||
        !WebPAnimDecoderGetNext(dec, &frame, &timestamp)) {
      WebPAnimDecoderDelete(dec);
      return status_error(VP8_STATUS_BITSTREAM_ERROR);
    }
    Image rgba(width, height, PixelLayout::Rgba8);
    std::memcpy(rgba.data.data(), frame, rgba.data.size());
    WebPAnimDecoderDelete(dec);
    // A frame smaller than the canvas leaves transparent canvas around it, even in a file
    // without the alpha flag.
    bool opaque = !alpha;
    for (size_t i = 3; opaque && i < rgba.data.size(); i += 4) opaque = rgba.data[i] == 255;
    if (alpha || !opaque) {
      out.image = std::move(rgba);
    } else {
      out.image = Image(width, height, PixelLayout::Rgb8);
      const uint8_t* s = rgba.data.data();
      uint8_t* d = out.image.data.data();
      for (size_t i = 0; i < pixels; ++i, s += 4, d += 3) std::memcpy(d, s, 3);
    }
    return out;
  }

  out.image = Image(width, height, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return status_error(VP8_STATUS_INVALID_PARAM);
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.image.data.data();
  config.output.u.RGBA.stride = int(out.image.row_bytes());
  config.output.u.RGBA.size = out.image.data.size();
  const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return status_error(decoded);
  return out;
}

}  // namespace lumeto
