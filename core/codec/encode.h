#pragma once
// Encoding of a finished picture into the bytes of an output file: baseline JPEG at a quality
// (transparency flattened onto a background colour), PNG at one of three compression efforts,
// lossless WebP that keeps the colour under transparent pixels, and the search for the highest JPEG
// quality whose file fits a target size.
// Every encoder reads the picture without changing it and takes any of the ten layouts; the
// returned bytes belong to the caller. Free functions without shared state: any thread may call
// them at once. Failures: internal for an encoder's failure, invalidOptions for a parameter the
// encoder refuses (such as a WebP side above 16383).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/image/pixels.h"
#include "core/records/options.h"

namespace lumeto {

inline constexpr uint8_t MIN_SEARCH_QUALITY = 20;

struct EncodeResult {
  std::vector<uint8_t> bytes;
  std::optional<uint8_t> qualityUsed;  // present exactly for JPEG
  bool targetMissed = false;
};

using Bytes = std::vector<uint8_t>;

// Of the recipe only compress.targetBytes is read: JPEG outputs search for a quality that meets it.
Result<EncodeResult> encode_image(const Image& picture, OutputFormat format, const ResizeOptions& options,
                                  const EditOptions& recipe);

// Quality 0 acts as 1, above 100 as 100. The output always has three channels.
Result<Bytes> encode_jpeg(const Image& picture, uint8_t quality, Rgb background);
Result<Bytes> encode_png(const Image& picture, PngLevel level);
Result<Bytes> encode_webp(const Image& picture);

// The target-size search over an encoder of one prepared picture: tries `quality` (clamped to
// 1..100) first, then min(it, MIN_SEARCH_QUALITY), then halves the range between them. The first
// encoder error ends the search.
using JpegAtQuality = std::function<Result<Bytes>(uint8_t quality)>;
Result<EncodeResult> search_jpeg_quality(uint8_t quality, uint64_t target_bytes, const JpegAtQuality& encode);

}  // namespace lumeto
