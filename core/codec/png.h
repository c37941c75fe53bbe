#pragma once
// PNG in memory, for the program's own small files (stored masks): decoding bytes already read
// whole, under an allocation limit the caller chooses, and writing 8-bit grey samples.
//
// decode_png_bytes gives the samples in the layout PNG stores (see core/codec/decoders.h), without
// the EXIF turn: these files are written by the program and carry none. It refuses a picture above
// MAX_INPUT_PIXELS ("Image too large: WxH", tooLarge) or one whose decoded samples would take more
// than `alloc_limit` bytes ("Memory limit exceeded", tooLarge) before allocating it; a damaged or
// cut-off file is a CoreError (corrupt), never a crash. Bytes that are not a PNG are refused
// (unsupported) without guessing another format.
// encode_grey_png writes width × height samples, one per pixel in row order, as an 8-bit greyscale
// PNG without alpha, filtered and compressed for masks (fast on long runs of equal values). Strips
// of about 256 KiB of rows are deflated at once on the compute executor (core/parallel/executor.h),
// the calling thread taking part; a picture of one strip is written on the calling thread alone.
// The strips are cut by the picture's size only, so the bytes depend only on the samples, width and
// height, never on the thread count. It allocates the output, every strip's compressed bytes until
// they are joined (about the output's size again), and per strip being deflated 64 KiB of filtered
// rows and zlib's state (about 270 KiB).
// Pure functions: any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"

namespace lumeto {

Result<Image> decode_png_bytes(std::span<const uint8_t> bytes, uint64_t alloc_limit);

// `samples` must hold exactly width × height bytes (invalidOptions otherwise); a side of 0 is
// refused as PNG cannot hold it (invalidOptions).
Result<std::vector<uint8_t>> encode_grey_png(std::span<const uint8_t> samples, uint32_t width, uint32_t height);

}  // namespace lumeto
