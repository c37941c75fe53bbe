// JPEG through the libjpeg API (libjpeg-turbo). Errors leave libjpeg by longjmp to the one setjmp
// in run_jpeg; every C++ object with a destructor lives outside the jump (in JpegJob or above it).
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include "core/codec/decoders.h"
#include "core/image/exif.h"
#include "core/image/scratch.h"
#include "core/codec/probe.h"

namespace lumeto {
namespace {

// Progressive files may carry any number of scans; a few hundred is already absurd, and each
// scan re-walks the whole coefficient buffer, so a hostile file could spin for minutes.
constexpr int MAX_SCANS = 1000;

struct JpegJob {
  jpeg_error_mgr err;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  BufReader* in = nullptr;
  // The failure that ended the run: a read error or a libjpeg message.
  bool io_failed = false;
  IoError io;
  int code = 0;
  // The size from the frame header, kept when libjpeg refuses it for its own 65500 px limit: a
  // picture over the pixel limit is then refused with the size, like any other too large picture.
  uint32_t refused_width = 0, refused_height = 0;
  char message[JMSG_LENGTH_MAX] = {};
  // The first APP1 block that starts with "Exif\0\0", copied into a fixed buffer (marker
  // payloads are at most 65533 bytes), so reading markers never allocates.
  std::vector<uint8_t> exif_buf = std::vector<uint8_t>(65536);
  size_t exif_len = 0;
};

JpegJob& job_of(j_common_ptr cinfo) { return *static_cast<JpegJob*>(cinfo->client_data); }

[[noreturn]] void fail_jump(j_common_ptr cinfo) { std::longjmp(job_of(cinfo).jump, 1); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
  JpegJob& job = job_of(cinfo);
  job.code = cinfo->err->msg_code;
  cinfo->err->format_message(cinfo, job.message);
  fail_jump(cinfo);
}

void on_message(j_common_ptr cinfo, int level) {
  // Corrupt-data warnings are common in camera files that every viewer shows; libjpeg repairs
  // them. Running out of data is not repairable: the rest of the picture would be grey.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > MAX_SCANS) {
    JpegJob& job = job_of(cinfo);
    job.code = JERR_BAD_PROGRESSION;
    std::snprintf(job.message, sizeof job.message, "JPEG has more than %d scans", MAX_SCANS);
    fail_jump(cinfo);
  }
}

void src_init(j_decompress_ptr) {}
void src_term(j_decompress_ptr) {}

boolean src_fill(j_decompress_ptr cinfo) {
  JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  bool ok = true;
  {
    auto chunk = job.in->take();
    if (!chunk) {
      job.io = chunk.error();
      ok = false;
    } else if (chunk->empty()) {
      job.io = IoError::unexpected_eof();
      ok = false;
    } else {
      job.src.next_input_byte = chunk->data();
      job.src.bytes_in_buffer = chunk->size();
    }
  }
  if (!ok) {
    job.io_failed = true;
    fail_jump(reinterpret_cast<j_common_ptr>(cinfo));
  }
  return TRUE;
}

void src_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  size_t left = size_t(count);
  while (left > src->bytes_in_buffer) {
    left -= src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    src_fill(cinfo);
  }
  src->next_input_byte += left;
  src->bytes_in_buffer -= left;
}

uint8_t next_byte(j_decompress_ptr cinfo) {
  if (cinfo->src->bytes_in_buffer == 0) src_fill(cinfo);
  --cinfo->src->bytes_in_buffer;
  return *cinfo->src->next_input_byte++;
}

boolean read_app1(j_decompress_ptr cinfo) {
  JpegJob& job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
  unsigned len = unsigned(next_byte(cinfo)) << 8;
  len |= next_byte(cinfo);
  if (len < 2) on_error(reinterpret_cast<j_common_ptr>(cinfo));
  len -= 2;
  if (job.exif_len != 0) {
    src_skip(cinfo, long(len));
    return TRUE;
  }
  jpeg_source_mgr* src = cinfo->src;
  size_t got = 0;
  while (got < len) {
    if (src->bytes_in_buffer == 0) src_fill(cinfo);
    size_t k = std::min<size_t>(len - got, src->bytes_in_buffer);
    std::memcpy(job.exif_buf.data() + got, src->next_input_byte, k);
    src->next_input_byte += k;
    src->bytes_in_buffer -= k;
    got += k;
  }
  if (len >= 6 && std::memcmp(job.exif_buf.data(), "Exif\0\0", 6) == 0) job.exif_len = len;
  return TRUE;
}

CodecFailure failure_class(int code) {
  switch (code) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return CodecFailure::limit;
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_CCIR601_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NO_ARITH_TABLE:
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:
    case JERR_FRACT_SAMPLE_NOTIMPL:
    case JERR_ARITH_NOTIMPL: return CodecFailure::unsupported;
    default: return CodecFailure::malformed;
  }
}

CoreError job_error(const JpegJob& job) {
  if (job.io_failed) return core_error_from_io(job.io);
  if (job.code == JERR_NO_BACKING_STORE || job.code == JERR_OUT_OF_MEMORY) {
    return core_error_from_decoder(CodecFailure::limit, "Memory limit exceeded");
  }
  return core_error_from_decoder(failure_class(job.code), job.message);
}

// CMYK as Adobe writes it (inverted) or plain; turned into RGB by the usual multiplication.
void cmyk_row_to_rgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    rgb[0] = uint8_t((c * k + 127) / 255);
    rgb[1] = uint8_t((m * k + 127) / 255);
    rgb[2] = uint8_t((y * k + 127) / 255);
  }
}

struct Run {
  bool decode = false;
  StoredHeader header;
  Image* image = nullptr;
  std::vector<uint8_t>* band = nullptr;  // rows on their way to the picture (CMYK or turned)
  Status<>* admitted = nullptr;
  uint64_t alloc_limit = DECODE_ALLOC_LIMIT;
  RowSink* sink = nullptr;  // when set, the rows go there as they come and no picture is made
  bool turn = true;         // a quarter turn may be applied while decoding
  std::optional<DecodeAtLeast> at_least;
  bool turned = false;  // the quarter turn was applied while decoding
};

// Returns false after a libjpeg failure (described in `job`) or a refused size (in run.admitted).
bool run_jpeg(JpegJob& job, Run& run) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = on_error;
  job.err.emit_message = on_message;
  cinfo.client_data = &job;
  if (setjmp(job.jump)) {
    if (job.code == JERR_IMAGE_TOO_BIG) {
      job.refused_width = cinfo.image_width;
      job.refused_height = cinfo.image_height;
    }
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.client_data = &job;
  cinfo.mem->max_memory_to_use = long(run.decode ? run.alloc_limit : PROBE_ALLOC_LIMIT);
  job.src.init_source = src_init;
  job.src.fill_input_buffer = src_fill;
  job.src.skip_input_data = src_skip;
  job.src.resync_to_restart = jpeg_resync_to_restart;
  job.src.term_source = src_term;
  job.src.bytes_in_buffer = 0;
  job.src.next_input_byte = nullptr;
  cinfo.src = &job.src;
  job.progress.progress_monitor = on_progress;
  cinfo.progress = &job.progress;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, read_app1);

  jpeg_read_header(&cinfo, TRUE);
  run.header.width = cinfo.image_width;
  run.header.height = cinfo.image_height;
  run.header.orientation = job.exif_len ? exif_orientation(job.exif_buf.data(), job.exif_len) : 1;
  if (!run.decode) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
  const PixelLayout layout = grey ? PixelLayout::L8 : PixelLayout::Rgb8;
  if (run.at_least) {
    cinfo.scale_num = jpeg_scale_eighths(cinfo.image_width, cinfo.image_height, run.header.orientation, *run.at_least);
    cinfo.scale_denom = 8;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const uint64_t pixels = uint64_t(cinfo.output_width) * cinfo.output_height;
  *run.admitted = admit_decode(cinfo.image_width, cinfo.image_height, pixels * bytes_per_pixel(layout),
                               run.alloc_limit);
  if (!run.admitted->ok()) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The output buffer is ours; libjpeg may use what is left of the limit for its own buffers
  // (the coefficients of a progressive file).
  cinfo.mem->max_memory_to_use = long(run.alloc_limit - pixels * bytes_per_pixel(layout));
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  const unsigned bpp = bytes_per_pixel(layout);
  // A quarter turn is applied band by band as the rows arrive: no second full-size buffer and
  // no extra pass over memory for the many portrait photos stored on their side.
  const uint8_t orientation = run.header.orientation;
  run.turned = run.turn && !run.sink && orientation_swaps_axes(orientation);
  if (run.sink) {
    *run.admitted = run.sink->begin(w, h, layout, orientation);
    if (!run.admitted->ok()) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  } else {
    // The frame may be a kept buffer holding an earlier picture: every sample is written below.
    *run.image = run.turned ? scratch_image(h, w, layout) : scratch_image(w, h, layout);
  }
  // Turned bands are as tall as the turn's tiles are wide, so every written cache line of the
  // result is filled whole within one band.
  const JDIMENSION BAND = run.turned ? 64 : RowSink::MAX_BAND;
  const size_t decoded_row = size_t(w) * (cmyk ? 4 : bpp), rgb_row = size_t(w) * bpp;
  if (cmyk || run.turned) run.band->resize(BAND * decoded_row + (cmyk && run.turned ? BAND * rgb_row : 0));

  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != w || cinfo.output_height != h ||
      cinfo.output_components != int(cmyk ? 4 : channel_count(layout))) {
    job.code = JERR_CONVERSION_NOTIMPL;
    std::snprintf(job.message, sizeof job.message, "Unsupported JPEG colour layout");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  JSAMPROW rows[64];
  uint8_t* band = run.band->data();
  uint8_t* rgb_band = cmyk && run.turned ? band + BAND * decoded_row : nullptr;
  while (cinfo.output_scanline < h) {
    const JDIMENSION y = cinfo.output_scanline;
    // Several rows per call let libjpeg-turbo run its upsampling on whole row groups, straight
    // into the picture when nothing else is to be done with them.
    const JDIMENSION want = std::min<JDIMENSION>(BAND, h - y);
    uint8_t* sink_rows = run.sink && !cmyk ? run.sink->room(want) : nullptr;
    for (JDIMENSION i = 0; i < want; ++i) {
      rows[i] = cmyk || run.turned ? band + i * decoded_row
                : sink_rows        ? sink_rows + i * rgb_row
                                   : run.image->row(y + i);
    }
    JDIMENSION got = 0;
    while (got < want) {
      const JDIMENSION n = jpeg_read_scanlines(&cinfo, rows + got, want - got);
      if (n == 0) break;
      got += n;
    }
    if (got == 0) break;
    const uint8_t* ready = band;
    if (cmyk) {
      if (run.sink) sink_rows = run.sink->room(got);
      for (JDIMENSION i = 0; i < got; ++i) {
        uint8_t* to = run.turned ? rgb_band + i * rgb_row : sink_rows ? sink_rows + i * rgb_row : run.image->row(y + i);
        cmyk_row_to_rgb(band + i * decoded_row, to, w, cinfo.saw_Adobe_marker);
      }
      ready = rgb_band;
    }
    if (run.turned) place_turned_rows(*run.image, ready, y, got, orientation);
    if (run.sink) run.sink->add(got);
  }
  // Rows libjpeg never gave are black, as in a fresh frame, never what the buffer held before.
  if (const JDIMENSION y = cinfo.output_scanline; y < h) {
    if (run.sink) {
      for (JDIMENSION r = y; r < h; r += BAND) {
        const JDIMENSION n = std::min<JDIMENSION>(BAND, h - r);
        std::memset(run.sink->room(n), 0, n * rgb_row);
        run.sink->add(n);
      }
    } else if (!run.turned) {
      std::memset(run.image->row(y), 0, size_t(h - y) * rgb_row);
    } else {
      std::memset(band, 0, BAND * rgb_row);
      for (JDIMENSION r = y; r < h; r += BAND)
        place_turned_rows(*run.image, band, r, std::min<JDIMENSION>(BAND, h - r), orientation);
    }
  }
  // The rest of the file (trailing markers) is not needed.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Result<StoredHeader> jpeg_header(BufReader& in) {
  JpegJob job;
  job.in = &in;
  Run run;
  if (!run_jpeg(job, run)) {
    if (uint64_t(job.refused_width) * job.refused_height > MAX_INPUT_PIXELS) {
      const uint8_t orientation = job.exif_len ? exif_orientation(job.exif_buf.data(), job.exif_len) : 1;
      return StoredHeader{job.refused_width, job.refused_height, orientation};
    }
    return job_error(job);
  }
  return run.header;
}

unsigned jpeg_scale_eighths(uint32_t width, uint32_t height, uint8_t orientation, DecodeAtLeast at_least) {
  if (orientation_swaps_axes(orientation)) std::swap(at_least.width, at_least.height);
  for (unsigned n = 1; n < 8; ++n) {
    if ((uint64_t(width) * n + 7) / 8 >= at_least.width && (uint64_t(height) * n + 7) / 8 >= at_least.height) return n;
  }
  return 8;
}

namespace {

// A decoding run (into run.image or run.sink), its failure as the decoders report it.
Status<> run_decode(BufReader& in, Run& run) {
  JpegJob job;
  job.in = &in;
  std::vector<uint8_t> band;
  Status<> admitted = Ok{};
  run.decode = true;
  run.band = &band;
  run.admitted = &admitted;
  if (!run_jpeg(job, run)) {
    if (!admitted.ok()) return admitted.error();
    if (auto size = admit_decode(job.refused_width, job.refused_height, 0, run.alloc_limit); !size) return size.error();
    return job_error(job);
  }
  return Ok{};
}

}  // namespace

Result<StoredPicture> jpeg_decode(BufReader& in, uint64_t alloc_limit, bool turn,
                                  std::optional<DecodeAtLeast> at_least) {
  StoredPicture out;
  Run run;
  run.image = &out.image;
  run.alloc_limit = alloc_limit;
  run.turn = turn;
  run.at_least = at_least;
  if (auto done = run_decode(in, run); !done) return done.error();
  out.orientation = run.turned ? 1 : run.header.orientation;
  return out;
}

Status<> jpeg_decode_rows(BufReader& in, RowSink& sink, uint64_t alloc_limit) {
  Run run;
  run.sink = &sink;
  run.alloc_limit = alloc_limit;
  return run_decode(in, run);
}

}  // namespace lumeto
