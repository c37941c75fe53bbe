#pragma once
// Test helper: tiny pictures encoded on the spot with libjpeg, libpng and libwebp, and the EXIF
// block that carries an orientation. Failures of the encoders abort the test program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "core/image/image.h"

namespace lumeto::testing {

// "Exif\0\0", a little- or big-endian TIFF header and IFD0 holding only the orientation.
inline std::string exif_block(uint16_t orientation, bool big_endian = false, bool with_prefix = true) {
  std::string t = big_endian ? std::string("MM\0*", 4) : std::string("II*\0", 4);
  auto u16 = [&](uint16_t v) {
    if (big_endian) {
      t += char(v >> 8);
      t += char(v & 255);
    } else {
      t += char(v & 255);
      t += char(v >> 8);
    }
  };
  auto u32 = [&](uint32_t v) {
    if (big_endian) {
      u16(uint16_t(v >> 16));
      u16(uint16_t(v));
    } else {
      u16(uint16_t(v));
      u16(uint16_t(v >> 16));
    }
  };
  u32(8);
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(orientation);
  u16(0);
  u32(0);
  return with_prefix ? std::string("Exif\0\0", 6) + t : t;
}

// A W x H picture whose every pixel differs: R = 40x + 1, G = 40y + 2, B = 7 (x, y below 6).
inline Image pattern_rgb(uint32_t w, uint32_t h) {
  Image img(w, h, PixelLayout::Rgb8);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + x * 3;
      p[0] = uint8_t(40 * x + 1);
      p[1] = uint8_t(40 * y + 2);
      p[2] = 7;
    }
  }
  return img;
}

// Full-resolution chroma keeps tiny test pictures close to their pixels; 4:2:0 is what cameras
// write, for pictures that stand for theirs (the benchmarks').
enum class JpegChroma { full, subsampled420 };

// `img` may also hold CMYK samples, as 4-channel Rgba8 with `cmyk` set (written with the Adobe
// marker, so readers take the values as inverted, as Photoshop writes them).
inline std::string encode_jpeg(const Image& img, int quality = 95, const std::string& exif = {},
                               bool progressive = false, bool cmyk = false, JpegChroma chroma = JpegChroma::full) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = int(channel_count(img.layout));
  c.in_color_space = cmyk ? JCS_CMYK : c.input_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // libjpeg's defaults are 4:2:0.
  if (chroma == JpegChroma::full) {
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  if (!exif.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.row(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

struct PngFixture {
  uint32_t width = 1, height = 1;
  int colour = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  std::vector<uint8_t> rows;  // packed rows as PNG stores them (big-endian 16-bit samples)
  std::vector<png_color> palette;
  std::vector<uint8_t> trns_alpha;  // palette alphas
  bool trns_colour = false;         // grey/RGB tRNS colour
  png_color_16 trns_value = {};
  std::string exif;  // eXIf payload (raw TIFF)
  bool interlace = false;
};

inline std::string encode_png(const PngFixture& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
  if (!s.trns_alpha.empty()) png_set_tRNS(png, info, s.trns_alpha.data(), int(s.trns_alpha.size()), nullptr);
  if (s.trns_colour) png_set_tRNS(png, info, nullptr, 0, &s.trns_value);
  if (!s.exif.empty()) {
    png_set_eXIf_1(png, info, png_uint_32(s.exif.size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(s.exif.data())));
  }
  png_write_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows(s.height);
  for (uint32_t y = 0; y < s.height; ++y) rows[y] = const_cast<png_bytep>(s.rows.data() + y * stride);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGB or RGBA picture as a PNG.
inline std::string encode_png(const Image& img, const std::string& exif = {}) {
  PngFixture s;
  s.width = img.width;
  s.height = img.height;
  s.colour = img.layout == PixelLayout::Rgba8 ? PNG_COLOR_TYPE_RGBA
             : img.layout == PixelLayout::L8  ? PNG_COLOR_TYPE_GRAY
                                              : PNG_COLOR_TYPE_RGB;
  s.rows = img.data;
  s.exif = exif;
  return encode_png(s);
}

// A lossless WebP of an 8-bit RGB or RGBA picture, with an EXIF chunk when one is given.
inline std::string encode_webp(const Image& img, const std::string& exif = {}, bool lossless = true) {
  uint8_t* out = nullptr;
  const bool rgba = img.layout == PixelLayout::Rgba8;
  const int stride = int(img.row_bytes());
  size_t n;
  if (lossless) {
    n = rgba ? WebPEncodeLosslessRGBA(img.data.data(), int(img.width), int(img.height), stride, &out)
             : WebPEncodeLosslessRGB(img.data.data(), int(img.width), int(img.height), stride, &out);
  } else {
    n = rgba ? WebPEncodeRGBA(img.data.data(), int(img.width), int(img.height), stride, 95, &out)
             : WebPEncodeRGB(img.data.data(), int(img.width), int(img.height), stride, 95, &out);
  }
  if (n == 0) std::abort();
  std::string bytes(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  if (exif.empty()) return bytes;
  WebPMux* mux = WebPMuxNew();
  WebPData image{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPData chunk{reinterpret_cast<const uint8_t*>(exif.data()), exif.size()};
  WebPData assembled;
  if (WebPMuxSetImage(mux, &image, 1) != WEBP_MUX_OK || WebPMuxSetChunk(mux, "EXIF", &chunk, 1) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
    std::abort();
  }
  std::string withExif(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return withExif;
}

}  // namespace lumeto::testing
