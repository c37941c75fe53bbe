/*
 * Turns a path or a block of bytes into a checked header summary or a decoded picture. The file
 * operations start with open_source, which refuses empty and unrecognised files and leaves a
 * rewound reader and the detected format in a Source; the JPEG, PNG and WebP functions then work
 * through a BufReader over that reader. JPEG files also pass require_jpeg_eoi on a second reader:
 * before decoding in the open and stream paths, but last in probe_image. I/O failures and
 * exhausted memory come back as CoreError values.
 */
#include "core/codec/probe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/io/bufread.h"
#include "core/io/path.h"
#include "core/codec/decoders.h"
#include "core/image/exif.h"

namespace lumeto {
namespace {

// Both the search window and the size of the stack buffer in check_jpeg_eoi. With two bytes for
// the marker itself, up to 4094 bytes of other data may follow it.
constexpr uint64_t JPEG_TAIL_BYTES = 4096;
// Decoders pull whole buffers at a time; a larger one than the probe's saves system calls on the
// multi-megabyte files of an export.
constexpr size_t DECODE_BUFFER_BYTES = 65536;

// Only jpeg, png and webp go on to a decoder. The other formats are told apart so that probe_image
// can name what it turns down; none means that no signature matched.
enum class Detected : uint8_t {
  none,
  png,
  jpeg,
  gif,
  webp,
  tiff,
  dds,
  bmp,
  ico,
  hdr,
  avif,
  openexr,
  qoi,
  pnm,
  farbfeld
};

const char* detected_name(Detected d) {
  switch (d) {
    case Detected::png: return "Png";
    case Detected::jpeg: return "Jpeg";
    case Detected::gif: return "Gif";
    case Detected::webp: return "WebP";
    case Detected::tiff: return "Tiff";
    case Detected::dds: return "Dds";
    case Detected::bmp: return "Bmp";
    case Detected::ico: return "Ico";
    case Detected::hdr: return "Hdr";
    case Detected::avif: return "Avif";
    case Detected::openexr: return "OpenExr";
    case Detected::qoi: return "Qoi";
    case Detected::pnm: return "Pnm";
    case Detected::farbfeld: return "Farbfeld";
    default: return "";
  }
}

// The first match wins. The farthest byte a test looks at is the twelfth (WEBP at 8 and ftypavif
// at 4 both end there), so the 16 bytes from detect are enough; a new signature that reaches
// further needs a larger head there.
Detected match_signature(const uint8_t* b, size_t n) {
  auto at = [&](size_t off, const char* sig, size_t len) {
    // The length test comes first, so memcmp never reads past the end of a short file. Lengths are
    // passed by hand because several signatures contain zero bytes, where strlen would stop.
    return n >= off + len && std::memcmp(b + off, sig, len) == 0;
  };
  if (at(0, "\x89PNG\r\n\x1a\n", 8)) return Detected::png;
  if (at(0, "\xff\xd8\xff", 3)) return Detected::jpeg;
  if (at(0, "GIF89a", 6) || at(0, "GIF87a", 6)) return Detected::gif;
  if (at(0, "RIFF", 4) && at(8, "WEBP", 4)) return Detected::webp;
  if (at(0, "MM\x00\x2a", 4) || at(0, "II\x2a\x00", 4)) return Detected::tiff;
  if (at(0, "DDS ", 4)) return Detected::dds;
  if (at(0, "BM", 2)) return Detected::bmp;
  if (at(0, "\x00\x00\x01\x00", 4)) return Detected::ico;
  if (at(0, "#?RADIANCE", 10)) return Detected::hdr;
  if (at(0, "\x00\x00", 2) && at(4, "ftypavif", 8)) return Detected::avif;
  if (at(0, "\x76\x2f\x31\x01", 4)) return Detected::openexr;
  if (at(0, "qoif", 4)) return Detected::qoi;
  if (n >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return Detected::pnm;
  if (at(0, "farbfeld", 8)) return Detected::farbfeld;
  return Detected::none;
}

// Compares the first 16 bytes with the signature table and sets the reader back to the start.
IoResult<Detected> detect(FileReader& r) {
  uint8_t head[16];
  size_t got = 0;
  // A read may give fewer bytes than asked, so it repeats until head is full or a read gives 0,
  // the end of the file. A file shorter than 16 bytes is matched on what it has.
  while (got < sizeof head) {
    auto n = r.read(head + got, sizeof head - got);
    if (!n) return n.error();
    if (*n == 0) break;
    got += *n;
  }
  if (auto s = r.seek(0); !s) return s.error();
  return match_signature(head, got);
}

CoreError empty_file() { return core_error(CoreErrorKind::corrupt, "File is empty (0 bytes)"); }
CoreError not_an_image() { return core_error(CoreErrorKind::unsupported, "Not a recognised image file"); }

// Opens the file a second time for the end-marker test, as both operations do for JPEG.
Status<> require_jpeg_eoi(const FileSystem& fs, const std::string& path, uint64_t len) {
  auto reader = fs.open(path);
  if (!reader) return core_error_from_io(reader.error());
  auto found = check_jpeg_eoi(**reader, len);
  if (!found) return core_error_from_io(found.error());
  if (!*found) return core_error(CoreErrorKind::corrupt, "JPEG appears truncated (end-of-image marker missing)");
  return Ok{};
}

// The file opened and its format detected: the steps both operations begin with.
struct Source {
  uint64_t len = 0;
  uint64_t modified = 0;
  std::unique_ptr<FileReader> reader;
  Detected detected = Detected::none;
};

Result<Source> open_source(const FileSystem& fs, const std::string& path, bool want_modified) {
  Source src;
  auto len = fs.file_len(path);
  if (!len) return core_error_from_io(len.error());
  if (*len == 0) return empty_file();
  src.len = *len;
  if (want_modified) {
    auto modified = fs.modified_secs(path);
    src.modified = modified ? *modified : 0;
  }
  auto reader = fs.open(path);
  if (!reader) return core_error_from_io(reader.error());
  auto detected = detect(**reader);
  if (!detected) return core_error_from_io(detected.error());
  if (*detected == Detected::none) return not_an_image();
  src.reader = std::move(*reader);
  src.detected = *detected;
  return src;
}

}  // namespace

CoreError core_error_from_io(const IoError& e) {
  // A file that ends too early is bad content, not a failing disk, so it is reported as corrupt.
  return core_error(e.kind == IoError::Kind::unexpectedEof ? CoreErrorKind::corrupt : CoreErrorKind::io, e.message);
}

CoreError unsupported_format_error() {
  return core_error(CoreErrorKind::unsupported, "Unsupported format (JPG, PNG, WebP only)");
}

CoreError core_error_from_decoder(CodecFailure failure, std::string message) {
  CoreErrorKind kind = CoreErrorKind::corrupt;
  switch (failure) {
    case CodecFailure::malformed: kind = CoreErrorKind::corrupt; break;
    case CodecFailure::unsupported: kind = CoreErrorKind::unsupported; break;
    case CodecFailure::limit: kind = CoreErrorKind::tooLarge; break;
    case CodecFailure::parameter: kind = CoreErrorKind::invalidOptions; break;
    case CodecFailure::encoder: kind = CoreErrorKind::internal; break;
  }
  return core_error(kind, std::move(message));
}

Status<> admit_decode(uint32_t width, uint32_t height, uint64_t bytes, uint64_t alloc_limit) {
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. Exactly
  // 200000000 pixels are admitted, as is a byte count equal to alloc_limit.
  if (uint64_t(width) * height > MAX_INPUT_PIXELS) {
    return core_error(CoreErrorKind::tooLarge,
                      "Image too large: " + std::to_string(width) + "\u00d7" + std::to_string(height));
  }
  if (bytes > alloc_limit) return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  return Ok{};
}

IoResult<bool> check_jpeg_eoi(FileReader& reader, uint64_t len) {
  // Never more than len, so len - k cannot wrap: a 100-byte file gives k = 100 and a seek to 0.
  const size_t k = size_t(std::min(len, JPEG_TAIL_BYTES));
  if (auto s = reader.seek(len - k); !s) return s.error();
  uint8_t tail[JPEG_TAIL_BYTES];
  size_t got = 0;
  while (got < k) {
    auto n = reader.read(tail + got, k - got);
    if (!n) return n.error();
    if (*n == 0) return IoError::unexpected_eof();
    got += *n;
  }
  for (size_t i = 0; i + 1 < k; ++i) {
    if (tail[i] == 0xFF && tail[i + 1] == 0xD9) return true;
  }
  return false;
}

Result<ProbeInfo> probe_image(const FileSystem& fs, const std::string& path) {
  auto src = open_source(fs, path, true);
  if (!src) return src.error();
  OutputFormat format;
  switch (src->detected) {
    case Detected::jpeg: format = OutputFormat::jpeg; break;
    case Detected::png: format = OutputFormat::png; break;
    case Detected::webp: format = OutputFormat::webp; break;
    default:
      return core_error(CoreErrorKind::unsupported,
                        std::string("Unsupported format: ") + detected_name(src->detected) + " (JPG, PNG, WebP only)");
  }

  Result<StoredHeader> header = StoredHeader{};
  {
    // The inner block ends the BufReader before the reader under it is released.
    BufReader in(*src->reader);
    switch (format) {
      case OutputFormat::jpeg: header = jpeg_header(in); break;
      case OutputFormat::png: header = png_header(in); break;
      case OutputFormat::webp: header = webp_header(in, src->len); break;
    }
  }
  src->reader.reset();  // released before the end-marker test opens the file again
  // A bad header is reported before the end marker is looked for, so a JPEG with both faults names
  // the header here; open_file tests the marker first.
  if (!header) return header.error();

  uint32_t width = header->width, height = header->height;
  // A stored 5 by 3 picture with orientation 6 is reported as 3 by 5. The checks below use the
  // turned sides, so their message names the size as displayed.
  if (orientation_swaps_axes(header->orientation)) std::swap(width, height);
  if (width == 0 || height == 0) return core_error(CoreErrorKind::corrupt, "Image has zero size");
  if (uint64_t(width) * height > MAX_INPUT_PIXELS) {
    return core_error(CoreErrorKind::tooLarge, "Image too large: " + std::to_string(width) + "\u00d7" +
                                                   std::to_string(height) + " (limit 200 MP)");
  }
  if (format == OutputFormat::jpeg) {
    if (auto eoi = require_jpeg_eoi(fs, path, src->len); !eoi) return eoi.error();
  }
  ProbeInfo info;
  info.path = path_text(path);
  info.name = path_text(path_file_name(path));
  info.width = width;
  info.height = height;
  info.sizeBytes = src->len;
  info.format = format;
  info.modified = src->modified;
  return info;
}

namespace {

// `upright`: the orientation is applied; otherwise the picture comes as stored, with the
// orientation still to apply.
Result<StoredDecodedPicture> decode_detected(FileReader& reader, Detected detected, uint64_t len, uint64_t alloc_limit,
                                             bool upright = true,
                                             std::optional<DecodeAtLeast> at_least = std::nullopt) {
  // open_source lets any known signature through, so a GIF gets as far as this test. Unlike
  // probe_image's, the message does not name the format.
  if (detected != Detected::jpeg && detected != Detected::png && detected != Detected::webp) {
    return unsupported_format_error();
  }
  // A large picture can exhaust memory in a decoder or in the turn below; bad_alloc is caught here
  // so that it ends as an ordinary tooLarge error.
  try {
    BufReader in(reader, DECODE_BUFFER_BYTES);
    Result<StoredPicture> stored = StoredPicture{};
    StoredDecodedPicture out;
    switch (detected) {
      case Detected::jpeg:
        // Only the JPEG decoder is told of upright and at_least. PNG and WebP come back whole, and
        // their turn is made below.
        stored = jpeg_decode(in, alloc_limit, upright, at_least);
        out.format = OutputFormat::jpeg;
        break;
      case Detected::png:
        stored = png_decode(in, alloc_limit);
        out.format = OutputFormat::png;
        break;
      default:
        stored = webp_decode(in, len, alloc_limit);
        out.format = OutputFormat::webp;
        break;
    }
    if (!stored) return stored.error();
    if (!upright) {
      out.image = std::move(stored->image);
      out.orientation = stored->orientation;
      return out;
    }
    out.image = apply_orientation(std::move(stored->image), stored->orientation);
    return out;
  } catch (const std::bad_alloc&) {
    return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  }
}

// Drops the orientation field, so it may only be given results decoded with upright set; its three
// callers do so.
Result<DecodedPicture> upright_of(Result<StoredDecodedPicture> stored) {
  if (!stored) return std::move(stored).error();
  return DecodedPicture{std::move(stored->image), stored->format};
}

Result<StoredDecodedPicture> open_file(const FileSystem& fs, const std::string& path, bool upright,
                                       std::optional<DecodeAtLeast> at_least) {
  auto src = open_source(fs, path, false);
  if (!src) return src.error();
  if (src->detected == Detected::jpeg) {
    if (auto eoi = require_jpeg_eoi(fs, path, src->len); !eoi) return eoi.error();
  }
  return decode_detected(*src->reader, src->detected, src->len, DECODE_ALLOC_LIMIT, upright, at_least);
}

}  // namespace

Result<DecodedPicture> open_image(const FileSystem& fs, const std::string& path) {
  return upright_of(open_file(fs, path, true, std::nullopt));
}

Result<DecodedPicture> open_image(const FileSystem& fs, const std::string& path, DecodeAtLeast at_least) {
  return upright_of(open_file(fs, path, true, at_least));
}

Result<StoredDecodedPicture> open_image_as_stored(const FileSystem& fs, const std::string& path) {
  return open_file(fs, path, false, std::nullopt);
}

Result<bool> stream_jpeg_rows(const FileSystem& fs, const std::string& path, RowSink& sink) {
  auto src = open_source(fs, path, false);
  if (!src) return src.error();
  // The format test precedes the end-marker test, so that a PNG is answered with false and not
  // with a JPEG error.
  if (src->detected != Detected::jpeg) return false;
  if (auto eoi = require_jpeg_eoi(fs, path, src->len); !eoi) return eoi.error();
  try {
    BufReader in(*src->reader, DECODE_BUFFER_BYTES);
    if (auto done = jpeg_decode_rows(in, sink); !done) return done.error();
    return true;
  } catch (const std::bad_alloc&) {
    return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  }
}

Result<DecodedPicture> decode_image_bytes(std::span<const uint8_t> bytes, uint64_t alloc_limit) {
  if (bytes.empty()) return empty_file();
  const Detected detected = match_signature(bytes.data(), bytes.size());
  if (detected == Detected::none) return not_an_image();
  SpanReader reader(bytes);
  return upright_of(decode_detected(reader, detected, bytes.size(), alloc_limit));
}

bool has_transparency(const Image& image) {
  const size_t n = image.pixel_count();
  const unsigned ch = channel_count(image.layout);
  switch (image.layout) {
    case PixelLayout::La8:
    case PixelLayout::Rgba8:
      // Starts on the first alpha sample and steps by whole pixels: 1, 3, 5 for La8 and 3, 7, 11
      // for Rgba8. An empty picture runs no step and counts as opaque.
      for (size_t i = ch - 1; i < n * ch; i += ch) {
        if (image.data[i] < 255) return true;
      }
      return false;
    case PixelLayout::La16:
    case PixelLayout::Rgba16: {
      // (v + 128) / 257 is 255 from 65407 up.
      const auto* s = reinterpret_cast<const uint16_t*>(image.data.data());
      for (size_t i = ch - 1; i < n * ch; i += ch) {
        // The border follows the rounding to 8 bits: 65406 gives 65534 / 257 = 254, 65407 gives
        // 65535 / 257 = 255. So 65534 counts as opaque although it is not the highest value.
        if (s[i] < 65407) return true;
      }
      return false;
    }
    case PixelLayout::Rgba32F: {
      const auto* s = reinterpret_cast<const float*>(image.data.data());
      for (size_t i = 3; i < n * 4; i += 4) {
        const float v = s[i];
        // Opaque when it rounds to 255: 254.6 / 255 gives 255.1 and passes, 254.4 / 255 gives
        // 254.9 and does not. Both comparisons are negated so that a NaN, for which each is false,
        // counts as transparent.
        if (!(v >= 1.0f) && !(v * 255.0f + 0.5f >= 255.0f)) return true;
      }
      return false;
    }
    default: return false;
  }
}

}  // namespace lumeto
