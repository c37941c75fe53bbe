#include "core/image/exif.h"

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
  if (std::memcmp(data, "II*\0", 4) == 0)
    big = false;
  else if (std::memcmp(data, "MM\0*", 4) == 0)
    big = true;
  else
    return 1;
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

// Source pixel (sx, sy) of the W x H picture lands on (x, y) of the H x W result:
//   5 transpose:   x = sy,         y = sx
//   6 clockwise:   x = H - 1 - sy, y = sx
//   7 transverse:  x = H - 1 - sy, y = W - 1 - sx
//   8 anticlock.:  x = sy,         y = W - 1 - sx
// Worked in tiles of 64 source columns, reading source rows in order: about twice as fast as
// walking the result's rows, since the scattered writes then stay within the tile's cache lines.
template <class P>
void place_turned(Image& out, const uint8_t* rows, uint32_t first, uint32_t count, uint8_t o) {
  const uint32_t W = out.height, H = out.width;
  const P* s = reinterpret_cast<const P*>(rows);
  P* d = reinterpret_cast<P*>(out.data.data());
  const bool mirror_x = o == 6 || o == 7;
  const bool mirror_y = o == 7 || o == 8;
  constexpr uint32_t T = 64;
  for (uint32_t sx0 = 0; sx0 < W; sx0 += T) {
    const uint32_t sx1 = std::min(W, sx0 + T);
    for (uint32_t r = 0; r < count; ++r) {
      const P* srow = s + size_t(r) * W;
      const uint32_t sy = first + r;
      const size_t x = mirror_x ? H - 1 - sy : sy;
      for (uint32_t sx = sx0; sx < sx1; ++sx) {
        const size_t y = mirror_y ? W - 1 - sx : sx;
        d[y * H + x] = srow[sx];
      }
    }
  }
}

template <class P>
Image quarter_turn(const Image& src, uint8_t o) {
  Image out(src.height, src.width, src.layout);
  for (uint32_t y = 0; y < src.height; y += 64) {
    place_turned<P>(out, src.row(y), y, std::min<uint32_t>(64, src.height - y), o);
  }
  return out;
}

template <class P>
Image orient(Image img, uint8_t o) {
  switch (o) {
    case 2: mirror_rows<P>(img); return img;
    case 3:
      mirror_rows<P>(img);
      mirror_columns<P>(img);
      return img;
    case 4: mirror_columns<P>(img); return img;
    case 5:
    case 6:
    case 7:
    case 8: return quarter_turn<P>(img, o);
    default: return img;
  }
}

}  // namespace

void place_turned_rows(Image& out, const uint8_t* rows, uint32_t first, uint32_t count, uint8_t orientation) {
  if (!orientation_swaps_axes(orientation)) return;
  switch (bytes_per_pixel(out.layout)) {
    case 1: return place_turned<Px<1>>(out, rows, first, count, orientation);
    case 2: return place_turned<Px<2>>(out, rows, first, count, orientation);
    case 3: return place_turned<Px<3>>(out, rows, first, count, orientation);
    case 4: return place_turned<Px<4>>(out, rows, first, count, orientation);
    case 6: return place_turned<Px<6>>(out, rows, first, count, orientation);
    case 8: return place_turned<Px<8>>(out, rows, first, count, orientation);
    case 12: return place_turned<Px<12>>(out, rows, first, count, orientation);
    default: return place_turned<Px<16>>(out, rows, first, count, orientation);
  }
}

StoredRect stored_rect(uint32_t stored_width, uint32_t stored_height, uint8_t o, uint32_t x, uint32_t y, uint32_t w,
                       uint32_t h) {
  if (o < 2 || o > 8) return {x, y, w, h};
  const bool swap = orientation_swaps_axes(o);
  // The stored axes that the upright x and y run along, and their lengths.
  const uint32_t len_x = swap ? stored_height : stored_width, len_y = swap ? stored_width : stored_height;
  const uint32_t ax = orientation_mirrors_x(o) ? len_x - x - w : x;
  const uint32_t ay = orientation_mirrors_y(o) ? len_y - y - h : y;
  return swap ? StoredRect{ay, ax, h, w} : StoredRect{ax, ay, w, h};
}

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
