#include "core/exif.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace lumeto {

uint8_t exif_orientation(const uint8_t* data, size_t len) {
  if (len >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    len -= 6;
  }
  if (len < 8) return 1;
  bool big;
  if (std::memcmp(data, "II*\0", 4) == 0) big = false;
  else if (std::memcmp(data, "MM\0*", 4) == 0) big = true;
  else return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    return big ? (uint32_t(data[at]) << 8 | data[at + 1]) : (uint32_t(data[at + 1]) << 8 | data[at]);
  };
  auto u32 = [&](size_t at) -> uint32_t { return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at)); };
  const uint64_t ifd = u32(4);
  if (ifd + 2 > len) return 1;
  const uint32_t count = u16(size_t(ifd));
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = ifd + 2 + uint64_t(i) * 12;
    if (entry + 12 > len) return 1;
    const size_t e = size_t(entry);
    if (u16(e) != 0x0112) continue;
    // SHORT, one value, held in the first two bytes of the value field.
    if (u16(e + 2) != 3 || u32(e + 4) < 1) return 1;
    const uint32_t v = u16(e + 8);
    return v >= 1 && v <= 8 ? uint8_t(v) : 1;
  }
  return 1;
}

namespace {

// P is a pixel-sized trivially copyable block, so each move is one fixed-size copy.
template <size_t N>
struct Px {
  uint8_t b[N];
};

template <class P>
void mirror_rows(Image& img) {
  for (uint32_t y = 0; y < img.height; ++y) {
    P* row = reinterpret_cast<P*>(img.row(y));
    std::reverse(row, row + img.width);
  }
}

template <class P>
void mirror_columns(Image& img) {
  const size_t rb = img.row_bytes();
  std::vector<uint8_t> tmp(rb);
  for (uint32_t top = 0, bottom = img.height ? img.height - 1 : 0; top < bottom; ++top, --bottom) {
    std::memcpy(tmp.data(), img.row(top), rb);
    std::memcpy(img.row(top), img.row(bottom), rb);
    std::memcpy(img.row(bottom), tmp.data(), rb);
  }
}

// Output pixel (x, y) of the w' = h, h' = w picture takes source pixel (sx, sy) where, for
// source size W x H:
//   5 transpose:   sx = y,         sy = x
//   6 clockwise:   sx = y,         sy = H - 1 - x
//   7 transverse:  sx = W - 1 - y, sy = H - 1 - x
//   8 anticlock.:  sx = W - 1 - y, sy = x
// Worked in tiles so that both pictures are walked cache-friendly.
template <class P>
Image quarter_turn(const Image& src, uint8_t o) {
  const uint32_t W = src.width, H = src.height;
  Image out(H, W, src.layout);
  const P* s = reinterpret_cast<const P*>(src.data.data());
  P* d = reinterpret_cast<P*>(out.data.data());
  const bool flip_x = o == 7 || o == 8;  // sx counts from the right
  const bool flip_y = o == 6 || o == 7;  // sy counts from the bottom
  constexpr uint32_t T = 32;
  for (uint32_t y0 = 0; y0 < W; y0 += T) {
    const uint32_t y1 = std::min(W, y0 + T);
    for (uint32_t x0 = 0; x0 < H; x0 += T) {
      const uint32_t x1 = std::min(H, x0 + T);
      for (uint32_t y = y0; y < y1; ++y) {
        const size_t sx = flip_x ? W - 1 - y : y;
        P* drow = d + size_t(y) * H;
        for (uint32_t x = x0; x < x1; ++x) {
          const size_t sy = flip_y ? H - 1 - x : x;
          drow[x] = s[sy * W + sx];
        }
      }
    }
  }
  return out;
}

template <class P>
Image orient(Image img, uint8_t o) {
  switch (o) {
    case 2: mirror_rows<P>(img); return img;
    case 3: mirror_rows<P>(img); mirror_columns<P>(img); return img;
    case 4: mirror_columns<P>(img); return img;
    case 5: case 6: case 7: case 8: return quarter_turn<P>(img, o);
    default: return img;
  }
}

}  // namespace

Image apply_orientation(Image img, uint8_t orientation) {
  if (orientation < 2 || orientation > 8 || img.data.empty()) return img;
  switch (bytes_per_pixel(img.layout)) {
    case 1: return orient<Px<1>>(std::move(img), orientation);
    case 2: return orient<Px<2>>(std::move(img), orientation);
    case 3: return orient<Px<3>>(std::move(img), orientation);
    case 4: return orient<Px<4>>(std::move(img), orientation);
    case 6: return orient<Px<6>>(std::move(img), orientation);
    case 8: return orient<Px<8>>(std::move(img), orientation);
    case 12: return orient<Px<12>>(std::move(img), orientation);
    default: return orient<Px<16>>(std::move(img), orientation);
  }
}

}  // namespace lumeto
