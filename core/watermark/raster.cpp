/*
 * Implements the pixel work for marks held as premultiplied RGBA. A straight-alpha logo is
 * premultiplied first; cropping, resizing, rotating and fading then take and leave premultiplied
 * pixels, and the two compositors blend the result onto a picture in place. Resizing and rotating
 * sum in floats and cap each colour at its alpha when writing bytes. Both compositors share
 * blend_covered, which clips the mark and skips its transparent pixels, so the blend functions see
 * only a non-zero alpha.
 */
#include "core/watermark/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/saturate.h"

namespace lumeto {

namespace {

// Rounds to the nearest whole number: 127 gives 0 and 128 gives 1.
inline uint32_t div255(uint32_t x) { return (x + 127) / 255; }

// Source-over of one premultiplied colour channel onto an opaque one.
inline uint8_t over(uint8_t d, uint8_t m, uint32_t a) { return uint8_t(std::min(255u, div255(d * (255 - a)) + m)); }

// The clipped overlap of a mark at (x, y) with a picture: mark columns [mx0, mx1), rows [my0, my1).
struct Overlap {
  uint32_t mx0 = 0, mx1 = 0, my0 = 0, my1 = 0;
  bool empty() const { return mx0 >= mx1 || my0 >= my1; }
};
Overlap overlap(uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y) {
  const auto span = [](int64_t pos, uint32_t len, uint32_t limit, uint32_t& a, uint32_t& b) {
    // 64-bit arithmetic keeps the negation and subtraction from overflowing at extreme positions.
    // A 20-pixel mark at -5 on a picture of 100 covers mark columns 5 to 20; one wholly outside
    // ends with an empty range.
    const int64_t lo = std::max<int64_t>(0, -pos);
    const int64_t hi = std::min<int64_t>(len, int64_t(limit) - pos);
    a = uint32_t(std::clamp<int64_t>(lo, 0, len));
    b = uint32_t(std::clamp<int64_t>(hi, 0, len));
  };
  Overlap o;
  span(x, mark.width, width, o.mx0, o.mx1);
  span(y, mark.height, height, o.my0, o.my1);
  return o;
}

// Calls blend(d, m, a) for each mark pixel m with a non-zero alpha a that falls on the picture,
// d the picture's C-byte pixel under it; the rest of the mark is clipped away.
template <unsigned C, class Blend>
void blend_covered(uint8_t* pixels, uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y,
                   Blend blend) {
  const Overlap o = overlap(width, height, mark, x, y);
  if (o.empty()) return;
  for (uint32_t my = o.my0; my < o.my1; ++my) {
    // y may be negative, but the clipped my makes the sum at least 0, so it is added as signed and
    // only then converted.
    uint8_t* row = pixels + (size_t(int64_t(y) + my) * width) * C;
    for (uint32_t mx = o.mx0; mx < o.mx1; ++mx) {
      const uint8_t* m = mark.px(mx, my);
      const uint32_t a = m[3];
      if (a != 0) blend(row + size_t(int64_t(x) + mx) * C, m, a);
    }
  }
}

}  // namespace

RgbaRaster premultiply_rgba(std::span<const uint8_t> straight, uint32_t width, uint32_t height) {
  RgbaRaster out(width, height);
  // Stops at whatever ends first, the input's whole pixels or the raster. Pixels without input
  // stay transparent, since the raster starts zeroed.
  const size_t n = std::min(straight.size() / 4 * 4, out.data.size());
  for (size_t i = 0; i < n; i += 4) {
    const uint32_t a = straight[i + 3];
    for (size_t c = 0; c < 3; ++c) out.data[i + c] = uint8_t(div255(straight[i + c] * a));
    out.data[i + 3] = uint8_t(a);
  }
  return out;
}

RgbaRaster premultiply_rgba(std::vector<uint8_t>&& straight, uint32_t width, uint32_t height) {
  // Working in place needs exactly the right number of bytes; any other length goes through the
  // copying overload, which copes with short and long input.
  if (straight.size() != size_t(width) * height * 4) {
    return premultiply_rgba(std::span<const uint8_t>(straight), width, height);
  }
  RgbaRaster out;
  out.width = width;
  out.height = height;
  out.data = std::move(straight);
  for (size_t i = 0; i < out.data.size(); i += 4) {
    // Alpha is read before the colours change and is itself left alone. It must be applied exactly
    // once: a second pass would darken the pixels again.
    const uint32_t a = out.data[i + 3];
    for (size_t c = 0; c < 3; ++c) out.data[i + c] = uint8_t(div255(out.data[i + c] * a));
  }
  return out;
}

RgbaRaster crop_to_content(const RgbaRaster& src, uint32_t margin) {
  // The box starts inside out, so if no pixel has alpha the ends stay at or below the starts and
  // the test after the loop catches it.
  uint32_t x0 = src.width, y0 = src.height, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = src.px(0, y);
    for (uint32_t x = 0; x < src.width; ++x) {
      if (row[size_t(x) * 4 + 3] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      // Rows are visited in rising order, so the latest one is also the largest.
      y1 = y + 1;
    }
  }
  if (x1 <= x0 || y1 <= y0) return transparent_pixel();
  // Summed in 64 bits so that a huge margin is noticed instead of wrapping round to a small size.
  const uint64_t w = uint64_t(x1 - x0) + 2 * uint64_t(margin), h = uint64_t(y1 - y0) + 2 * uint64_t(margin);
  if (w > UINT32_MAX || h > UINT32_MAX) return transparent_pixel();
  RgbaRaster out{uint32_t(w), uint32_t(h)};
  for (uint32_t y = y0; y < y1; ++y) {
    // Only the content is copied, moved in by the margin; the border keeps the zeros it was
    // created with.
    std::copy_n(src.px(x0, y), size_t(x1 - x0) * 4, out.px(margin, y - y0 + margin));
  }
  return out;
}

std::vector<FilterTaps> resample_weights(size_t n, size_t m) {
  std::vector<FilterTaps> out(m);
  if (m == 0) return out;
  const double s = double(n) / double(m);
  // When shrinking, the filter widens with the scale so that no source sample is passed over; when
  // enlarging, it stays one sample wide on each side.
  const double r = std::max(s, 1.0);
  for (size_t i = 0; i < m; ++i) {
    // The target pixel's centre in source coordinates. For 4 samples onto 2, s and r are 2 and the
    // first centre is 1; samples 0, 1 and 2 weigh 0.75, 0.75 and 0.25, which become 3/7, 3/7 and
    // 1/7 after scaling.
    const double c = (double(i) + 0.5) * s;
    const auto first = size_t(std::max(std::floor(c - r), 0.0));
    const auto end = std::min(size_t(std::max(std::ceil(c + r), 0.0)), n);
    FilterTaps& t = out[i];
    double sum = 0;
    for (size_t j = first; j < end; ++j) {
      const double w = std::max(0.0, 1.0 - std::abs(double(j) + 0.5 - c) / r);
      t.weights.push_back(float(w));
      sum += w;
    }
    // Without any positive weight there is nothing to divide by, so the nearest sample is taken
    // whole. With n of 0 the tap still names index 0, so callers must rule out an empty source
    // before reading.
    if (!(sum > 0)) {
      t.first = n == 0 ? 0 : std::min(size_t(std::floor(c)), n - 1);
      t.weights = {1.0f};
      continue;
    }
    t.first = first;
    // Makes the weights sum to 1 also at the ends, where part of the filter is cut off; otherwise
    // the borders would come out darker and more transparent.
    for (float& w : t.weights) w = float(double(w) / sum);
  }
  return out;
}

RgbaRaster resize_premultiplied(const RgbaRaster& src, uint32_t width, uint32_t height) {
  const uint32_t tw = std::max(width, 1u), th = std::max(height, 1u);
  // Must come before the taps are used, because an empty source has no pixel for them to read.
  if (src.width == 0 || src.height == 0) return RgbaRaster(tw, th);
  if (tw == src.width && th == src.height) return src;
  // Columns are resampled first, into floats of the target width and source height, then rows.
  // Keeping floats in between means rounding happens once.
  const auto hx = resample_weights(src.width, tw);
  const auto vy = resample_weights(src.height, th);
  std::vector<float> mid(size_t(src.height) * tw * 4);
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = src.px(0, y);
    float* out = mid.data() + size_t(y) * tw * 4;
    for (uint32_t x = 0; x < tw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const FilterTaps& t = hx[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = row + (t.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * float(p[c]);
      }
      std::copy_n(acc, 4, out + size_t(x) * 4);
    }
  }
  RgbaRaster out(tw, th);
  for (uint32_t y = 0; y < th; ++y) {
    const FilterTaps& t = vy[y];
    for (uint32_t x = 0; x < tw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = mid.data() + ((t.first + k) * tw + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      uint8_t* o = out.px(x, y);
      const uint8_t a = byte_from_float(acc[3]);
      // Capping by the rounded alpha keeps the premultiplied rule in the bytes written.
      for (int c = 0; c < 3; ++c) o[c] = std::min(byte_from_float(acc[c]), a);
      o[3] = a;
    }
  }
  return out;
}

namespace {
// The angle brought into [0, 360), in f32 as the arithmetic is specified.
float normalized_degrees(float degrees) { return std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f); }
}  // namespace

// Takes the same branches as rotate_premultiplied, which also uses it to size its general case, so
// a change to one has to be matched in the other.
RasterSize rotated_size(uint32_t width, uint32_t height, float degrees) {
  if (!std::isfinite(degrees)) return {width, height};
  // -30 becomes 330, and a full turn in either direction becomes 0.
  const float f = normalized_degrees(degrees);
  if (f == 0 || f == 180) return {width, height};
  if (f == 90 || f == 270) return {height, width};
  const double t = double(f) * std::numbers::pi / 180.0;
  const double c = std::abs(std::cos(t)), s = std::abs(std::sin(t));
  // The bounding box of the turned rectangle plus two pixels for blended edges: 100 x 50 at 30
  // degrees gives 112 + 2 by 94 + 2.
  return {saturate_cast<uint32_t>(std::ceil(s * height + c * width) + 2),
          saturate_cast<uint32_t>(std::ceil(c * height + s * width) + 2)};
}

RgbaRaster rotate_premultiplied(const RgbaRaster& src, float degrees) {
  if (!std::isfinite(degrees)) return src;
  const float f = normalized_degrees(degrees);
  const uint32_t W = src.width, H = src.height;
  if (f == 0) return src;
  if (f == 90 || f == 270) {
    RgbaRaster out(H, W);
    for (uint32_t y = 0; y < W; ++y) {
      for (uint32_t x = 0; x < H; ++x) {
        // At 90 degrees the result's top-left pixel is the source's bottom-left one; at 270 it is
        // the top-right one. Quarter turns copy pixels exactly, with no blending.
        const uint8_t* p = f == 90 ? src.px(y, H - 1 - x) : src.px(W - 1 - y, x);
        std::copy_n(p, 4, out.px(x, y));
      }
    }
    return out;
  }
  if (f == 180) {
    RgbaRaster out(W, H);
    const size_t n = size_t(W) * H;
    // A half turn is the same pixels in reverse order.
    for (size_t k = 0; k < n; ++k) std::copy_n(src.data.data() + (n - 1 - k) * 4, 4, out.data.data() + k * 4);
    return out;
  }
  const double t = double(f) * std::numbers::pi / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  const RasterSize size = rotated_size(W, H, degrees);
  RgbaRaster out(size.width, size.height);
  const double hw = double(size.width) / 2, hh = double(size.height) / 2;
  static constexpr uint8_t kClear[4] = {0, 0, 0, 0};
  // Neighbours outside the source read as transparent, so edges blend out instead of repeating the
  // border pixel.
  const auto pixel = [&](int64_t x, int64_t y) -> const uint8_t* {
    if (x < 0 || y < 0 || x >= int64_t(W) || y >= int64_t(H)) return kClear;
    return src.px(uint32_t(x), uint32_t(y));
  };
  // The source point moves linearly along a result row, so the columns that can reach the source
  // form one interval; outside it every pixel stays transparent. A turned long line is a thin
  // diagonal band, so this skips most of its canvas. The interval is widened by a pixel and the
  // exact test below still decides.
  const auto row_span = [&](double dy, uint32_t& lo, uint32_t& hi) {
    double a = 0, b = double(size.width);
    const auto limit = [&](double base, double slope, double lo_v, double hi_v) {
      // lo_v <= base + slope * (x + 0.5 - hw) < hi_v
      if (std::abs(slope) < 1e-12) {
        // With almost no slope the source coordinate is the same along the whole row, so the row
        // is kept or dropped as one. Later limits only raise a or lower b, so an emptied interval
        // stays empty.
        if (base < lo_v || base >= hi_v) b = a - 1;
        return;
      }
      double x1 = (lo_v - base) / slope + hw - 0.5, x2 = (hi_v - base) / slope + hw - 0.5;
      if (x1 > x2) std::swap(x1, x2);
      a = std::max(a, x1 - 1);
      b = std::min(b, x2 + 1);
    };
    limit(s * dy + double(W) / 2 - 0.5, c, -1, double(W));
    limit(c * dy + double(H) / 2 - 0.5, -s, -1, double(H));
    if (!(b > a)) {
      lo = hi = 0;
      return;
    }
    lo = uint32_t(std::clamp(std::floor(a), 0.0, double(size.width)));
    hi = uint32_t(std::clamp(std::ceil(b) + 1, 0.0, double(size.width)));
  };
  for (uint32_t y = 0; y < size.height; ++y) {
    uint32_t lo = 0, hi = 0;
    row_span(double(y) + 0.5 - hh, lo, hi);
    for (uint32_t x = lo; x < hi; ++x) {
      const double dx = double(x) + 0.5 - hw, dy = double(y) + 0.5 - hh;
      // Turns the result pixel's centre back about the middle of both rasters; the final 0.5
      // changes a centre into a pixel index. Going from result to source leaves no holes.
      const double sx = c * dx + s * dy + double(W) / 2 - 0.5;
      const double sy = -s * dx + c * dy + double(H) / 2 - 0.5;
      const double fx0 = std::floor(sx), fy0 = std::floor(sy);
      // A floor of -1 is still accepted, because the neighbour at 0 lies inside the source and
      // adds to the edge.
      if (fx0 >= double(W) || fy0 >= double(H) || fx0 < -1 || fy0 < -1) continue;
      const auto x0 = int64_t(fx0), y0 = int64_t(fy0);
      const float fx = float(sx - fx0), fy = float(sy - fy0);
      const uint8_t *p00 = pixel(x0, y0), *p10 = pixel(x0 + 1, y0), *p01 = pixel(x0, y0 + 1),
                    *p11 = pixel(x0 + 1, y0 + 1);
      float acc[4];
      for (int ch = 0; ch < 4; ++ch) {
        acc[ch] = float(p00[ch]) * (1 - fx) * (1 - fy) + float(p10[ch]) * fx * (1 - fy) +
                  float(p01[ch]) * (1 - fx) * fy + float(p11[ch]) * fx * fy;
      }
      uint8_t* o = out.px(x, y);
      const uint8_t a = byte_from_float(acc[3]);
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::min(byte_from_float(acc[ch]), a);
      o[3] = a;
    }
  }
  return out;
}

// element_step and line_step are counted in floats, so the same code blurs rows or columns. src
// and dst must not overlap: the source value leaving the window is read after its place in dst has
// been written.
void box_blur_pass(const float* src, float* dst, size_t n, size_t element_step, size_t lines, size_t line_step,
                   size_t r) {
  if (n == 0) return;
  const float div = float(2 * r + 1);
  for (size_t l = 0; l < lines; ++l) {
    const float* s = src + l * line_step;
    float* d = dst + l * line_step;
    float sum = 0;
    // The first window holds elements 0 to r; its left half lies before the line and adds nothing.
    for (size_t k = 0; k <= std::min(n - 1, r); ++k) sum += s[k * element_step];
    for (size_t k = 0; k < n; ++k) {
      d[k * element_step] = sum / div;
      if (k + r + 1 < n) sum += s[(k + r + 1) * element_step];
      if (k >= r) sum -= s[(k - r) * element_step];
    }
  }
}

void composite_onto_rgb(uint8_t* rgb, uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y) {
  blend_covered<3>(rgb, width, height, mark, x, y, [](uint8_t* d, const uint8_t* m, uint32_t a) {
    for (int c = 0; c < 3; ++c) d[c] = over(d[c], m[c], a);
  });
}

void composite_onto_rgba(uint8_t* rgba, uint32_t width, uint32_t height, const RgbaRaster& mark, int32_t x, int32_t y) {
  blend_covered<4>(rgba, width, height, mark, x, y, [](uint8_t* d, const uint8_t* m, uint32_t a) {
    const uint32_t h = d[3];
    // Over an opaque pixel the result stays opaque, so the division below is not needed.
    if (h == 255) {
      for (int c = 0; c < 3; ++c) d[c] = over(d[c], m[c], a);
      return;
    }
    // At least a, which is not 0 here, so dividing by it is defined.
    const uint32_t out_a = a + div255((255 - a) * h);
    for (int c = 0; c < 3; ++c) {
      // Premultiplies the picture's colour, blends, then divides by the new alpha with rounding.
      // Colour 200 at alpha 128 under a mark of 50 at alpha 100 gives q 100, t 111, out_a 178 and
      // a final 159.
      const uint32_t q = div255(d[c] * h);
      const uint32_t t = div255(q * (255 - a)) + m[c];
      d[c] = uint8_t(std::min(255u, (t * 255 + out_a / 2) / out_a));
    }
    d[3] = uint8_t(std::min(out_a, 255u));
  });
}

void fade_raster(RgbaRaster& r, float o) {
  // Alpha is scaled along with the colours by the same factor, so no colour ends up above its
  // alpha.
  for (uint8_t& b : r.data) b = byte_from_float(float(b) * o);
}

}  // namespace lumeto
