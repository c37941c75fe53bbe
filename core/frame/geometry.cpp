#include "core/frame/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>

#include "core/image/exif.h"
#include "core/image/pixels.h"
#include "core/image/scratch.h"
#include "core/resample/resample.h"

namespace lumeto {

uint32_t round_saturated(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return uint32_t(std::round(v));
}

PixelRect crop_rect(uint32_t W, uint32_t H, const CropOptions& crop) {
  if (W == 0 || H == 0 || !crop.enabled) return {0, 0, W, H};
  const CropRect& r = crop.rect;
  double left = 0, top = 0, right = 1, bottom = 1;
  if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)) {
    left = std::clamp(r.x, 0.0, 1.0);
    top = std::clamp(r.y, 0.0, 1.0);
    right = std::clamp(r.x + r.w, 0.0, 1.0);
    bottom = std::clamp(r.y + r.h, 0.0, 1.0);
  }
  // A huge finite x + w overflows to infinity, which the clamp turns into the right edge.
  const auto edges = [](double lo, double hi, uint32_t size, uint32_t& a, uint32_t& b) {
    a = std::min(round_saturated(lo * size), size - 1);
    b = round_saturated(hi * size);
    b = b <= a ? a + 1 : std::min(b, size);
  };
  uint32_t x0, x1, y0, y1;
  edges(left, right, W, x0, x1);
  edges(top, bottom, H, y0, y1);
  PixelRect out{x0, y0, x1 - x0, y1 - y0};

  const auto* ratio = std::get_if<CropAspectRatio>(&crop.aspect);
  if (!ratio || ratio->w == 0 || ratio->h == 0) return out;
  const uint32_t g = std::gcd(ratio->w, ratio->h);
  const uint32_t rw = ratio->w / g, rh = ratio->h / g;
  const uint32_t k = std::min(out.w / rw, out.h / rh);
  uint32_t nw, nh;
  if (k > 0) {
    nw = rw * k;
    nh = rh * k;
  } else {
    const double K = double(ratio->w) / double(ratio->h);
    if (double(out.w) / double(out.h) > K) {
      nh = out.h;
      nw = std::max<uint32_t>(1, std::min(round_saturated(out.h * K), out.w));
    } else {
      nw = out.w;
      nh = std::max<uint32_t>(1, std::min(round_saturated(out.w / K), out.h));
    }
  }
  out.x += (out.w - nw) / 2;
  out.y += (out.h - nh) / 2;
  out.w = nw;
  out.h = nh;
  return out;
}

namespace {

CoreError output_side_error() {
  return core_error(CoreErrorKind::invalidOptions,
                    "Maximum output size is " + std::to_string(MAX_OUTPUT_SIDE) + " px per side");
}

// The sizes as the options compute them; the side limit on the result is resize_target's.
Result<ResizeTarget> computed_target(uint32_t w, uint32_t h, const ResizeOptions& o) {
  if (w == 0 || h == 0) return core_error(CoreErrorKind::corrupt, "Source has zero size");
  const uint32_t W = o.width, H = o.height;
  if (W == 0 && H == 0) return core_error(CoreErrorKind::invalidOptions, "Enter a width, a height, or both");
  if (W > MAX_OUTPUT_SIDE || H > MAX_OUTPUT_SIDE) return output_side_error();
  const auto plain = [](uint32_t a, uint32_t b) { return ResizeTarget{a, b, a, b, FitMode::fit}; };
  if (!o.keepAspect) return plain(W ? W : w, H ? H : h);
  const double dw = w, dh = h;
  if (W == 0 || H == 0) {
    double s = W ? W / dw : H / dh;
    if (!o.allowUpscale) s = std::min(s, 1.0);
    return plain(std::max<uint32_t>(1, round_saturated(dw * s)), std::max<uint32_t>(1, round_saturated(dh * s)));
  }
  if (o.mode == FitMode::fill) {
    double cw = W, ch = H;
    if (!o.allowUpscale && (w < W || h < H)) {
      const double c = std::min(dw / W, dh / H);
      cw = W * c;
      ch = H * c;
    }
    const double v = std::max(cw / dw, ch / dh);
    ResizeTarget t;
    t.mode = FitMode::fill;
    t.width = std::max<uint32_t>(1, round_saturated(cw));
    t.height = std::max<uint32_t>(1, round_saturated(ch));
    t.scaled_width = std::max(t.width, round_saturated(dw * v));
    t.scaled_height = std::max(t.height, round_saturated(dh * v));
    return t;
  }
  double s = std::min(W / dw, H / dh);
  if (!o.allowUpscale) s = std::min(s, 1.0);
  const uint32_t sw = std::min(W, std::max<uint32_t>(1, round_saturated(dw * s)));
  const uint32_t sh = std::min(H, std::max<uint32_t>(1, round_saturated(dh * s)));
  if (o.mode == FitMode::pad) return ResizeTarget{W, H, sw, sh, FitMode::pad};
  return plain(sw, sh);
}

}  // namespace

Result<ResizeTarget> resize_target(uint32_t w, uint32_t h, const ResizeOptions& o) {
  auto t = computed_target(w, h, o);
  if (!t) return t;
  // One given side and the kept aspect can ask for far more than the sides the user typed:
  // 100x20000 to a width of 20000 would be 20000x4000000. A fill's scaled size is never made whole
  // (only its centre is), so it may exceed the limit.
  if (std::max(t->width, t->height) > MAX_OUTPUT_SIDE) return output_side_error();
  return t;
}

Image crop_image(const Image& picture, const PixelRect& rect) {
  // Clamped so that a rectangle from elsewhere can never read outside the picture.
  PixelRect r;
  r.x = std::min(rect.x, picture.width);
  r.y = std::min(rect.y, picture.height);
  r.w = std::min(rect.w, picture.width - r.x);
  r.h = std::min(rect.h, picture.height - r.y);
  if (picture.data.size() != picture.pixel_count() * bytes_per_pixel(picture.layout))
    return Image(r.w, r.h, picture.layout);
  Image out = scratch_image(r.w, r.h, picture.layout);  // every row is copied in below
  const size_t bpp = bytes_per_pixel(picture.layout);
  for (uint32_t y = 0; y < r.h; ++y) std::memcpy(out.row(y), picture.row(r.y + y) + r.x * bpp, size_t(r.w) * bpp);
  return out;
}

PixelRect resized_window(const ResizeTarget& t) {
  const uint32_t sw = std::max<uint32_t>(1, t.scaled_width), sh = std::max<uint32_t>(1, t.scaled_height);
  if (t.mode != FitMode::fill) return {0, 0, sw, sh};
  const uint32_t x = sw > t.width ? (sw - t.width) / 2 : 0;
  const uint32_t y = sh > t.height ? (sh - t.height) / 2 : 0;
  return {x, y, std::min(sw, t.width), std::min(sh, t.height)};
}

namespace {

Result<Image> resize_picture(Image picture, const ResizeTarget& t, const ResizeOptions& o, OutputFormat format,
                             unsigned threads, uint8_t orientation) {
  const uint32_t sw = std::max<uint32_t>(1, t.scaled_width), sh = std::max<uint32_t>(1, t.scaled_height);
  // A buffer that disagrees with its size is never read (the resampler makes it blank).
  if (picture.data.size() != picture.pixel_count() * bytes_per_pixel(picture.layout)) {
    picture = Image(sw, sh, picture.layout);
    orientation = 1;
  }
  if (t.mode == FitMode::fill) {
    // Only the centre that is kept is made: the scaled size of an extreme shape can be far larger
    // than the output.
    const PixelRect keep = resized_window(t);
    Result<Image> cut = resample_region_oriented(picture, orientation, sw, sh, keep.x, keep.y, keep.w, keep.h,
                                                 ResampleFilter::lanczos3, threads);
    keep_scratch(std::move(picture.data));
    return cut;
  }
  const bool swap = orientation_swaps_axes(orientation);
  if ((swap ? picture.height : picture.width) != sw || (swap ? picture.width : picture.height) != sh) {
    Result<Image> resized = resample_region_oriented(picture, orientation, sw, sh, 0, 0, sw, sh,
                                                     ResampleFilter::lanczos3, threads);
    if (!resized) return resized;
    keep_scratch(std::move(picture.data));
    picture = std::move(*resized);
  } else {
    picture = apply_orientation(std::move(picture), orientation);
  }
  if (t.mode == FitMode::fit) return picture;
  const bool transparent = o.padTransparent && (format == OutputFormat::png || format == OutputFormat::webp);
  Image canvas(t.width, t.height, PixelLayout::Rgba8);
  const uint8_t pad[4] = {o.padColor[0], o.padColor[1], o.padColor[2], uint8_t(transparent ? 0 : 255)};
  for (size_t i = 0; i < canvas.pixel_count(); ++i) std::memcpy(&canvas.data[i * 4], pad, 4);
  const Image src = to_rgba8(std::move(picture));
  const uint32_t ox = t.width > sw ? (t.width - sw) / 2 : 0;
  const uint32_t oy = t.height > sh ? (t.height - sh) / 2 : 0;
  const uint32_t cw = std::min(sw, t.width - ox), ch = std::min(sh, t.height - oy);
  for (uint32_t y = 0; y < ch; ++y) {
    const uint8_t* s = src.row(y);
    uint8_t* d = canvas.row(oy + y) + size_t(ox) * 4;
    if (transparent) {
      std::memcpy(d, s, size_t(cw) * 4);
      continue;
    }
    for (uint32_t x = 0; x < cw; ++x, s += 4, d += 4) {
      const uint8_t a = s[3];
      if (a == 0) continue;
      if (a == 255) {
        std::memcpy(d, s, 3);
      } else {
        // 255 (s a + d (1 - a)) over fractions of 255, truncated, is exactly this integer quotient;
        // in floating point it lands one below for many pairs (the pad's own colour among them).
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((unsigned(s[c]) * a + unsigned(d[c]) * (255u - a)) / 255u);
      }
      d[3] = 255;
    }
  }
  return canvas;
}

}  // namespace

Result<Image> apply_resize(Image picture, const ResizeTarget& t, const ResizeOptions& o, OutputFormat format,
                           unsigned threads, uint8_t orientation) {
  return catch_as_error([&] { return resize_picture(std::move(picture), t, o, format, threads, orientation); });
}

}  // namespace lumeto
