#pragma once
// Probing and decoding of JPEG, PNG and WebP pictures, always through the FileSystem.
// probe_image reads headers only (under a 512 MiB allocation limit); open_image decodes the whole
// picture (under 1600 MiB) and applies the EXIF orientation, so every picture arrives upright; given
// a DecodeAtLeast, it may decode a JPEG reduced instead.
// Both are safe on hostile files: a bad file is a CoreError, never a crash. Any thread may call them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/io/fs.h"
#include "core/image/image.h"
#include "core/json/record.h"

namespace lumeto {

inline constexpr uint64_t MAX_INPUT_PIXELS = 200000000;
inline constexpr uint64_t PROBE_ALLOC_LIMIT = 536870912;
inline constexpr uint64_t DECODE_ALLOC_LIMIT = 1677721600;

// A probed picture; also the scan's `InputItem` record.
struct ProbeInfo {
  std::string path;    // whole path as text, invalid UTF-8 replaced by U+FFFD
  std::string name;    // final component, converted the same way; empty when there is none
  uint32_t width = 0;  // as displayed, after the EXIF orientation
  uint32_t height = 0;
  uint64_t sizeBytes = 0;
  OutputFormat format = OutputFormat::jpeg;  // from the content, never the file name
  uint64_t modified = 0;                     // seconds since 1970, 0 when unreadable

  bool operator==(const ProbeInfo&) const = default;
};

struct DecodedPicture {
  Image image;
  OutputFormat format = OutputFormat::jpeg;
};

// Takes a picture's stored rows in order, a band at a time, instead of a whole frame
// (stream_jpeg_rows). Called on the decoding thread only.
class RowSink {
 public:
  static constexpr uint32_t MAX_BAND = 16;
  virtual ~RowSink() = default;
  // Before any row: the stored size, the layout (8-bit grey or RGB) and the EXIF orientation. An
  // error ends the decoding and is its result.
  virtual Status<> begin(uint32_t width, uint32_t height, PixelLayout layout, uint8_t orientation) = 0;
  // Room for the next n (1 to MAX_BAND) packed rows, filled before add(n). Neither may throw.
  virtual uint8_t* room(uint32_t n) = 0;
  virtual void add(uint32_t n) = 0;
};

// A picture as its file stores it, with the EXIF orientation that turns it upright (1: none).
struct StoredDecodedPicture {
  Image image;
  OutputFormat format = OutputFormat::jpeg;
  uint8_t orientation = 1;
};

Result<ProbeInfo> probe_image(const FileSystem& fs, const std::string& path);
Result<DecodedPicture> open_image(const FileSystem& fs, const std::string& path);
// open_image without the turn: for callers that turn only the smaller picture they make from it
// (resample_region_oriented, core/resample/resample.h). The same checks and errors.
Result<StoredDecodedPicture> open_image_as_stored(const FileSystem& fs, const std::string& path);
// A JPEG's rows as stored, from the decoder straight into `sink`: no frame is allocated, and the
// checks and errors are open_image's (rows the file does not give arrive black, as there). False,
// with the sink untouched, when the file is of another format (its caller decodes it whole).
Result<bool> stream_jpeg_rows(const FileSystem& fs, const std::string& path, RowSink& sink);

// The size, upright, a picture is about to be reduced to. open_image then decodes a JPEG reduced by
// n/8 with libjpeg-turbo's DCT scaling (n from 1 to 8, the smallest that still covers this size on
// both axes; 8, the whole picture, when none smaller does), which skips most of the inverse DCT,
// upsampling and colour conversion (the entropy decoding stays). PNG and WebP decode whole. The pixels differ slightly from a reduction of the whole picture: only
// pictures that are shown and never exported (gallery thumbnails) are decoded this way.
struct DecodeAtLeast {
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<DecodedPicture> open_image(const FileSystem& fs, const std::string& path, DecodeAtLeast at_least);

// A whole encoded picture held in memory (the format found from the content, the orientation
// applied), decoded under `alloc_limit` bytes: for pictures the program encoded itself.
Result<DecodedPicture> decode_image_bytes(std::span<const uint8_t> bytes, uint64_t alloc_limit);

// True when the picture's layout has alpha and at least one pixel is not fully opaque.
bool has_transparency(const Image& image);

CoreError core_error_from_io(const IoError& e);
CoreError unsupported_format_error();

// How a decoder or encoder failed; each class has its CoreErrorKind.
enum class CodecFailure : uint8_t { malformed, unsupported, limit, parameter, encoder };
CoreError core_error_from_decoder(CodecFailure failure, std::string message);

// True when the FF D9 end-of-image marker lies within the last 4096 bytes of the file of length
// `len`; reads those bytes only.
IoResult<bool> check_jpeg_eoi(FileReader& reader, uint64_t len);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<OutputFormat> {
  static constexpr std::string_view name = "OutputFormat";
  static constexpr std::array<std::string_view, 3> names{"jpeg", "png", "webp"};
};
// Written for each scanned picture as `InputItem`.
template <>
struct Record<ProbeInfo> {
  static constexpr std::string_view name = "InputItem";
  static constexpr auto fields = std::make_tuple(
      required("path", &ProbeInfo::path), required("name", &ProbeInfo::name), required("width", &ProbeInfo::width),
      required("height", &ProbeInfo::height), required("sizeBytes", &ProbeInfo::sizeBytes),
      required("format", &ProbeInfo::format), required("modified", &ProbeInfo::modified));
};

}  // namespace lumeto::json
