#pragma once
// The three decoders behind probe_image and open_image (core/codec/probe.h), for their use only.
//
// Each reads through a BufReader positioned at the start of the file. *_header reads no pixels and
// gives the stored size and the EXIF orientation (1 when absent or unreadable); *_decode checks the
// size with admit_decode before it allocates the picture, then gives the pixels as stored (not yet
// turned upright) in the layout the format gives. Failures are CoreErrors made by
// core_error_from_decoder or core_error_from_io. Any thread may call them; nothing is shared.
#include <cstdint>
#include <optional>

#include "core/io/bufread.h"
#include "core/base/error.h"
#include "core/codec/probe.h"
#include "core/image/image.h"

namespace lumeto {

struct StoredHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t orientation = 1;
};

struct StoredPicture {
  Image image;
  uint8_t orientation = 1;
};

// The decode-time checks on a picture about to be allocated: the pixel count first ("Image too
// large: WxH"), then the bytes the decoder will hold against the allocation limit.
Status<> admit_decode(uint32_t width, uint32_t height, uint64_t bytes, uint64_t alloc_limit = DECODE_ALLOC_LIMIT);

// Readers of the EXIF payload take at most this many bytes of it; IFD0 sits at its start.
inline constexpr size_t EXIF_READ_LIMIT = 65536;

Result<StoredHeader> jpeg_header(BufReader& in);
// `turn`: a quarter turn of the EXIF orientation is applied band by band while decoding (the
// result's orientation is then 1); without it the picture comes as stored. Given `at_least`, the
// picture comes reduced by jpeg_scale_eighths of it (the size check still counts the stored size
// against the pixel limit, and the reduced picture's bytes).
Result<StoredPicture> jpeg_decode(BufReader& in, uint64_t alloc_limit = DECODE_ALLOC_LIMIT, bool turn = true,
                                  std::optional<DecodeAtLeast> at_least = std::nullopt);
// The eighths n (1 to 8) of a stored width × height picture with `orientation` that libjpeg-turbo's
// DCT scaling keeps, ceil(width·n/8) × ceil(height·n/8), so that it covers `at_least` once upright:
// the smallest such n, 8 when no smaller one does.
unsigned jpeg_scale_eighths(uint32_t width, uint32_t height, uint8_t orientation, DecodeAtLeast at_least);
// The rows as stored, into `sink` (core/codec/probe.h), after the same checks as jpeg_decode.
Status<> jpeg_decode_rows(BufReader& in, RowSink& sink, uint64_t alloc_limit = DECODE_ALLOC_LIMIT);
Result<StoredHeader> png_header(BufReader& in);
Result<StoredPicture> png_decode(BufReader& in, uint64_t alloc_limit = DECODE_ALLOC_LIMIT);
// WebP needs the file's length: the header walk seeks from chunk to chunk, and decoding holds the
// whole file in memory.
Result<StoredHeader> webp_header(BufReader& in, uint64_t file_len);
Result<StoredPicture> webp_decode(BufReader& in, uint64_t file_len, uint64_t alloc_limit = DECODE_ALLOC_LIMIT);

}  // namespace lumeto
