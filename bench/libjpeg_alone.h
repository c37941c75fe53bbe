#pragma once
// The peer the decoding benchmarks measure against: libjpeg-turbo decoding JPEG bytes straight from
// memory into one RGB buffer, with no file system, EXIF or layout work around it.
#include <cstdio>
#include <cstdint>
#include <vector>

#include <jpeglib.h>

namespace lumeto::bench {

inline void libjpeg_decode_rgb(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), bytes.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  out.resize(size_t(d.output_width) * d.output_height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + size_t(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

}  // namespace lumeto::bench
