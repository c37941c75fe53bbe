/*
 * Places a picture on a canvas of a chosen size so that its visible object is centred and padded.
 * object_box finds the object from alpha, haze_threshold gives a stricter alpha limit, and
 * centre_on_canvas combines the two boxes, scales the pixels and draws them over the background.
 * Pictures without alpha, or with nothing to separate, are framed whole. autocenter_or_resize
 * picks between this and a plain resize, and output_dimensions predicts the size of either without
 * touching pixels.
 */
#include "core/frame/autocenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/resample/resample.h"
#include "core/frame/geometry.h"
#include "core/image/pixels.h"
#include "core/base/saturate.h"

namespace lumeto {
namespace {

// Caps the bookkeeping of object_box. Each run costs 4 bytes in parent and 24 in comp, so the
// entries stay near 56 MB even for a picture of pure alpha noise.
constexpr size_t kMaxRuns = 2000000;

// A horizontal stretch of pixels at or above the alpha limit. The index points into both parent
// and comp, which grow together.
struct Run {
  uint32_t start, end, index;  // end exclusive
};
// The starting values are chosen so that the first widen replaces all four, and widening by an
// empty box changes nothing.
struct Bounds {  // inclusive; empty until widened
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  void widen(const Bounds& o) {
    x0 = std::min(x0, o.x0);
    y0 = std::min(y0, o.y0);
    x1 = std::max(x1, o.x1);
    y1 = std::max(y1, o.y1);
  }
};
// Totals are current only at the root of a set; join leaves the absorbed entry with its old
// numbers.
struct Component {
  uint64_t area;
  Bounds box;
};

// The bounds must not be empty, because the unsigned subtraction would wrap and give a plausible
// but wrong size. Sides are inclusive, so x0 = 3 and x1 = 7 give a width of 5.
ObjectBox& set_bounds(ObjectBox& box, const Bounds& b, ObjectStatus status) {
  box.status = status;
  box.x = b.x0;
  box.y = b.y0;
  box.width = b.x1 - b.x0 + 1;
  box.height = b.y1 - b.y0 + 1;
  return box;
}

uint32_t find_root(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    // Pointing each visited entry at its grandparent shortens the path for later searches, so long
    // chains of joined runs do not slow down large pictures.
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void join(std::vector<uint32_t>& parent, std::vector<Component>& comp, uint32_t prev, uint32_t cur) {
  const uint32_t rp = find_root(parent, prev), rc = find_root(parent, cur);
  // Two arms of one shape may meet the same run below. The second meeting finds equal roots and
  // must stop here, or the area would be added twice.
  if (rp == rc) return;
  parent[rp] = rc;
  comp[rc].area += comp[rp].area;
  comp[rc].box.widen(comp[rp].box);
}

// Gives the share of a canvas side left for the object after padding on both sides. 8 percent
// gives 0.84, the upper limit of 40 gives 0.2, and NaN counts as 8, so the share stays positive.
double padding_fraction(const AutoCenterOptions& o) {
  const double p = std::isnan(o.paddingPct) ? 8.0 : std::clamp(double(o.paddingPct), 0.0, 40.0);
  return 1.0 - 2.0 * p / 100.0;
}

uint32_t clamp_u32(double v) { return saturate_cast<uint32_t>(v); }

struct Rect {
  uint32_t x, y, w, h;
};

Image crop_rgba(const Image& src, Rect r) {
  // Clamping the origin first keeps the unsigned subtractions below from wrapping. A rectangle
  // partly outside is cut to the picture, so the result may be smaller than asked.
  const uint32_t x = std::min(r.x, src.width), y = std::min(r.y, src.height);
  const uint32_t w = std::min(r.w, src.width - x), h = std::min(r.h, src.height - y);
  if (x == 0 && y == 0 && w == src.width && h == src.height) return src;
  Image out(w, h, PixelLayout::Rgba8);
  for (uint32_t j = 0; j < h; ++j) std::copy_n(src.row(y + j) + size_t(x) * 4, size_t(w) * 4, out.row(j));
  return out;
}

// Resizing straight alpha would bleed the colour of transparent pixels into the object's edge.
Result<Image> resize_premultiplied(Image img, uint32_t w, uint32_t h, unsigned threads) {
  for (size_t i = 0; i < img.data.size(); i += 4) {
    const uint32_t a = img.data[i + 3];
    if (a == 255) continue;
    // Adding 127 before dividing by 255 rounds to the nearest value. Pixels with alpha 0 lose
    // their colour here, so it cannot reach their neighbours in the resampling.
    for (int c = 0; c < 3; ++c) img.data[i + c] = uint8_t((img.data[i + c] * a + 127) / 255);
  }
  Result<Image> resized = resample(img, w, h, ResampleFilter::lanczos3, threads);
  if (!resized) return resized;
  Image& out = *resized;
  for (size_t i = 0; i < out.data.size(); i += 4) {
    const uint32_t a = out.data[i + 3];
    if (a == 255) continue;
    // Colour cannot be recovered from alpha 0, and dividing by it would fail, so the pixel is
    // cleared.
    if (a == 0) {
      std::fill_n(out.data.begin() + ptrdiff_t(i), 4, uint8_t(0));
      continue;
    }
    // Lanczos can overshoot and leave a colour above its alpha. With colour 130 at alpha 128 the
    // division gives 259, so the result is limited to 255 before it is narrowed to a byte.
    for (int c = 0; c < 3; ++c)
      out.data[i + c] = uint8_t(std::min<uint32_t>(255, (out.data[i + c] * 255u + a / 2) / a));
  }
  return resized;
}

Image filled_canvas(uint32_t w, uint32_t h, std::array<uint8_t, 4> fill) {
  Image c(w, h, PixelLayout::Rgba8);
  for (size_t i = 0; i < c.data.size(); i += 4) std::copy(fill.begin(), fill.end(), c.data.begin() + ptrdiff_t(i));
  return c;
}

bool is_whole(const Rect& b, const Image& img) { return b.x == 0 && b.y == 0 && b.w == img.width && b.h == img.height; }

}  // namespace

// Finds the object in one pass over the rows: pixels with alpha of at least t form runs, and runs
// touching in neighbouring rows are joined into components. Small components are then discarded
// and the box covers the rest. Another layout or a short buffer gives back the box untouched.
ObjectBox object_box(const Image& img, uint8_t t) {
  ObjectBox box;
  const uint32_t w = img.width, h = img.height;
  if (img.layout != PixelLayout::Rgba8 || img.data.size() < img.pixel_count() * 4) return box;
  std::vector<uint32_t> parent;
  std::vector<Component> comp;
  std::vector<Run> prev, cur;
  bool bounds_only = false;
  uint64_t count = 0;
  Bounds all;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = img.row(y);
    cur.clear();
    uint32_t x = 0;
    while (x < w) {
      if (row[size_t(x) * 4 + 3] < t) {
        ++x;
        continue;
      }
      const uint32_t s = x;
      while (x < w && row[size_t(x) * 4 + 3] >= t) ++x;
      count += x - s;
      const Bounds run{s, y, x - 1, y};
      all.widen(run);
      if (bounds_only) continue;
      // Past the cap no components are tracked, but the scan goes on, since the pixel count and
      // the outer bounds must still cover the whole picture.
      if (parent.size() >= kMaxRuns) {
        bounds_only = true;
        continue;
      }
      const uint32_t idx = uint32_t(parent.size());
      parent.push_back(idx);
      comp.push_back({uint64_t(x - s), run});
      cur.push_back({s, x, idx});
    }
    if (bounds_only) continue;
    // Both lists are sorted by start, so one moving index is enough. Ends are exclusive and the
    // tests allow equality, so diagonal contact joins: a run over pixels 0 to 4 has end 5 and
    // touches a run starting at 5 in the next row.
    size_t j = 0;
    for (const Run& r : cur) {
      while (j < prev.size() && prev[j].end < r.start) ++j;
      size_t k = j;
      for (; k < prev.size() && prev[k].start <= r.end; ++k) join(parent, comp, prev[k].index, r.index);
      // One previous run may also touch the next current run.
      if (k > j) j = k - 1;
    }
    // The swap also happens after an empty row, which leaves prev empty, so shapes separated by a
    // gap are not joined.
    std::swap(prev, cur);
  }
  // Set before the early return, so the count is valid even when no pixel reached the limit.
  box.background_pixels = uint64_t(w) * h - count;
  if (count == 0) return box;
  if (bounds_only) return set_bounds(box, all, ObjectStatus::bounds_only);
  uint64_t largest = 0;
  for (uint32_t i = 0; i < parent.size(); ++i)
    if (parent[i] == i) largest = std::max(largest, comp[i].area);
  // A speck is smaller than 0.01 percent of the picture, and at least 16 pixels is used as the
  // limit: 4000 x 3000 gives 1200.
  const uint64_t speck = std::max<uint64_t>(16, uint64_t(double(w) * double(h) * 0.0001));
  Bounds object;
  for (uint32_t i = 0; i < parent.size(); ++i) {
    if (parent[i] != i) continue;
    const Component& c = comp[i];
    // A component must be small in absolute terms and also under 1 percent of the largest. With a
    // limit of 1200, an area of 1000 is dropped beside 500000 but kept beside 50000. The largest
    // fails the second test, so at least one component stays and the bounds are not empty.
    if (c.area < speck && 100 * c.area < largest) {
      ++box.dropped;
      continue;
    }
    ++box.kept;
    object.widen(c.box);
  }
  return set_bounds(box, object, ObjectStatus::found);
}

// Returns half the median alpha of the pixels at or above t, but no less than t. A mostly solid
// object has median 255 and gives 127, which leaves out faint glow; with t = 10, a median of 16
// would give 8, so 10 stays.
uint8_t haze_threshold(const Image& img, uint8_t t) {
  if (img.layout != PixelLayout::Rgba8 || img.data.size() < img.pixel_count() * 4) return t;
  std::array<uint64_t, 256> hist{};
  for (size_t i = 3; i < img.pixel_count() * 4; i += 4) ++hist[img.data[i]];
  uint64_t n = 0;
  for (unsigned v = t; v < 256; ++v) n += hist[v];
  if (n == 0) return t;
  uint64_t acc = 0;
  unsigned m = t;
  for (; m < 256; ++m) {
    acc += hist[m];
    // The sum reaches n at alpha 255 at the latest, so the loop leaves through this break and m
    // stays a valid alpha value.
    if (2 * acc >= n) break;
  }
  return uint8_t(std::max<unsigned>(t, m / 2));
}

// Fits the object inside the padded canvas at one scale, set by the tighter side. For 400 x 200 on
// 1000 x 1000 with 8 percent padding the scales are 2.1 and 4.2, so 2.1 wins and gives 840 x 420
// at (80, 290). Without upscaling it stays 400 x 200 at (300, 400).
CanvasPlacement canvas_placement(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, const AutoCenterOptions& o) {
  // An empty picture (never decoded, but possible in memory) frames as a single pixel.
  w = std::max<uint32_t>(w, 1);
  h = std::max<uint32_t>(h, 1);
  const double f = padding_fraction(o);
  const double sx = std::max(f * cw, 1.0) / w, sy = std::max(f * ch, 1.0) / h;
  double r = std::min(sx, sy);  // a NaN sy leaves sx
  if (!o.allowUpscale) r = std::min(r, 1.0);
  CanvasPlacement p;
  p.width = saturate_round<uint32_t>(w * r);
  // Rounding must not push the size past the canvas, because the offset below is an unsigned
  // subtraction.
  p.width = p.width == 0 ? 1 : std::min(p.width, cw);
  p.height = saturate_round<uint32_t>(h * r);
  p.height = p.height == 0 ? 1 : std::min(p.height, ch);
  p.x = (cw - p.width) / 2;
  p.y = (ch - p.height) / 2;
  return p;
}

// A zero side means the picture's own side. Limits are checked here so that centre_on_canvas
// refuses an oversized canvas before allocating it.
Result<CanvasSize> autocenter_canvas_size(uint32_t pw, uint32_t ph, const AutoCenterOptions& o) {
  const CanvasSize s{o.width != 0 ? o.width : pw, o.height != 0 ? o.height : ph};
  if (s.width == 0 || s.height == 0) return core_error(CoreErrorKind::corrupt, "Source has zero size");
  if (s.width > MAX_OUTPUT_SIDE || s.height > MAX_OUTPUT_SIDE)
    return core_error(CoreErrorKind::invalidOptions,
                      "Maximum output size is " + std::to_string(MAX_OUTPUT_SIDE) + " px per side");
  return s;
}

namespace {

Result<AutoCentred> centre_on_canvas(Image picture, const AutoCenterOptions& o, bool keep_alpha, unsigned threads) {
  if (picture.data.size() != picture.pixel_count() * bytes_per_pixel(picture.layout))
    return core_error(CoreErrorKind::internal, "Picture data does not match its size");
  // Read before the conversion, since afterwards each picture has an alpha channel and an opaque
  // source could not be told apart.
  const bool had_alpha = has_alpha(picture.layout);
  Image img = to_rgba8(std::move(picture));
  auto size = autocenter_canvas_size(img.width, img.height, o);
  if (!size) return std::move(size).error();
  const uint32_t cw = size->width, ch = size->height;

  const Rect whole{0, 0, img.width, img.height};
  // b decides scale and centre, while b1 limits what is drawn. They differ only when the haze
  // refinement shrinks b.
  Rect b = whole, b1 = whole;
  std::optional<AutoCenterNote> note;
  bool haze_path = false;
  if (!had_alpha) {
    note = AutoCenterNote::whole_image;
  } else {
    // Keeping the limit within 1 to 254 means alpha 0 does not count as object and alpha 255 does,
    // whatever the option says.
    const uint8_t t = std::clamp<uint8_t>(o.alphaThreshold, 1, 254);
    const ObjectBox first = object_box(img, t);
    if (first.status == ObjectStatus::none) {
      note = AutoCenterNote::no_object;
    } else if (first.background_pixels == 0) {
      note = AutoCenterNote::whole_image;
    } else {
      b = b1 = {first.x, first.y, first.width, first.height};
      if (o.ignoreHaze) {
        const uint8_t ht = haze_threshold(img, t);
        if (ht > t) {
          const ObjectBox second = object_box(img, ht);
          if (second.status != ObjectStatus::none) {
            // The stricter scan may keep specks that the first one dropped, so its box is cut to
            // b1. Sums use 64 bits to avoid wrapping, and if the boxes do not overlap b keeps its
            // first value.
            const uint64_t ix0 = std::max(b1.x, second.x), iy0 = std::max(b1.y, second.y);
            const uint64_t ix1 = std::min(uint64_t(b1.x) + b1.w, uint64_t(second.x) + second.width);
            const uint64_t iy1 = std::min(uint64_t(b1.y) + b1.h, uint64_t(second.y) + second.height);
            if (ix1 > ix0 && iy1 > iy0) b = {uint32_t(ix0), uint32_t(iy0), uint32_t(ix1 - ix0), uint32_t(iy1 - iy0)};
          }
        }
        haze_path = b.x != b1.x || b.y != b1.y || b.w != b1.w || b.h != b1.h;
      }
    }
  }

  std::array<uint8_t, 4> fill{255, 255, 255, 255};
  if (o.background == Background::custom)
    fill = {o.color[0], o.color[1], o.color[2], 255};
  else if (o.background == Background::transparent && keep_alpha)
    fill[3] = 0;
  // In copy mode pixels replace the canvas, alpha included. Otherwise the fill is opaque and the
  // blending below changes only colour, so the canvas alpha stays 255. A transparent background
  // without keep_alpha ends up opaque white.
  const bool copy_mode = o.background == Background::transparent && keep_alpha;
  Image canvas = filled_canvas(cw, ch, fill);

  if (!haze_path) {
    const CanvasPlacement p = canvas_placement(b.w, b.h, cw, ch, o);
    // img may be moved from here, so nothing later on this path may read it.
    Image obj = is_whole(b, img) ? std::move(img) : crop_rgba(img, b);
    if (p.width != obj.width || p.height != obj.height) {
      Result<Image> resized = resize_premultiplied(std::move(obj), p.width, p.height, threads);
      if (!resized) return std::move(resized).error();
      obj = std::move(*resized);
    }
    for (uint32_t j = 0; j < obj.height && p.y + uint64_t(j) < ch; ++j) {
      const uint8_t* s = obj.row(j);
      uint8_t* d = canvas.row(p.y + j) + size_t(p.x) * 4;
      const uint32_t n = uint32_t(std::min<uint64_t>(obj.width, uint64_t(cw) - p.x));
      if (copy_mode) {
        std::copy_n(s, size_t(n) * 4, d);
        continue;
      }
      for (uint32_t i = 0; i < n; ++i, s += 4, d += 4) {
        if (s[3] == 0) continue;
        if (s[3] == 255) {
          std::copy_n(s, 4, d);
          continue;
        }
        // This blend truncates while the haze path rounds, so the two can differ by one level for
        // the same pixel.
        const float a = float(s[3]) / 255.0f;
        for (int c = 0; c < 3; ++c)
          d[c] = saturate_cast<uint8_t>(255.0f * (float(s[c]) / 255.0f * a + float(d[c]) / 255.0f * (1.0f - a)));
      }
    }
    return AutoCentred{std::move(canvas), note};
  }

  // Haze-refined: the faint outskirts are still drawn, but the solid core decides the scale and the
  // centre; the window is cut to what lands on the canvas.
  const double f = padding_fraction(o);
  double r = std::min(std::max(f * cw, 1.0) / b.w, std::max(f * ch, 1.0) / b.h);
  if (!o.allowUpscale) r = std::min(r, 1.0);
  const double cx = b.x + b.w / 2.0, cy = b.y + b.h / 2.0;
  // Half the canvas measured in source pixels, plus 2 as a margin for filtering and rounding. A
  // canvas of 1000 at scale 2 needs 250 + 2 = 252 on each side of the centre.
  const double hx = (cw / 2.0) / r + 2.0, hy = (ch / 2.0) / r + 2.0;
  // The left edge can be negative before conversion; clamp_u32 turns that into 0, and b1 then
  // keeps dropped specks outside its box out of the window.
  const uint32_t x0 = std::max(clamp_u32(std::floor(cx - hx)), b1.x);
  const uint32_t y0 = std::max(clamp_u32(std::floor(cy - hy)), b1.y);
  const uint32_t x1 = std::min(clamp_u32(std::ceil(cx + hx)), b1.x + b1.w);
  const uint32_t y1 = std::min(clamp_u32(std::ceil(cy + hy)), b1.y + b1.h);
  const uint32_t ww = std::max<uint32_t>(x1 > x0 ? x1 - x0 : 0, 1), wh = std::max<uint32_t>(y1 > y0 ? y1 - y0 : 0, 1);
  Image win = crop_rgba(img, {x0, y0, ww, wh});
  const uint32_t sw = std::max<uint32_t>(1, saturate_round<uint32_t>(ww * r));
  const uint32_t sh = std::max<uint32_t>(1, saturate_round<uint32_t>(wh * r));
  if (sw != ww || sh != wh) {
    Result<Image> resized = resize_premultiplied(std::move(win), sw, sh, threads);
    if (!resized) return std::move(resized).error();
    win = std::move(*resized);
  }
  // Puts the centre of the core on the centre of the canvas. With a canvas of 1000, scale 2, cx =
  // 300 and x0 = 48, the offset is 500 - 504 = -4, so it must be signed and the loops skip the
  // columns that fall outside.
  const int64_t ox = saturate_round<int64_t>(cw / 2.0 - (cx - x0) * r);
  const int64_t oy = saturate_round<int64_t>(ch / 2.0 - (cy - y0) * r);
  for (uint32_t j = 0; j < win.height; ++j) {
    const int64_t cy_ = oy + j;
    if (cy_ < 0 || cy_ >= ch) continue;
    const uint8_t* srow = win.row(j);
    uint8_t* drow = canvas.row(uint32_t(cy_));
    for (uint32_t i = 0; i < win.width; ++i) {
      const int64_t cx_ = ox + i;
      if (cx_ < 0 || cx_ >= cw) continue;
      const uint8_t* s = srow + size_t(i) * 4;
      uint8_t* d = drow + size_t(cx_) * 4;
      if (copy_mode || s[3] == 255) {
        std::copy_n(s, 4, d);
        continue;
      }
      if (s[3] == 0) continue;
      const uint32_t a = s[3];
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
    }
  }
  return AutoCentred{std::move(canvas), std::nullopt};
}

}  // namespace

// The scan, the copies and the canvas all allocate and can throw, so the work runs inside
// catch_as_error and callers get a Result.
Result<AutoCentred> autocenter_image(Image picture, const AutoCenterOptions& o, bool keep_alpha, unsigned threads) {
  return catch_as_error([&] { return centre_on_canvas(std::move(picture), o, keep_alpha, threads); });
}

Result<FramedPicture> autocenter_or_resize(Image picture, const ResizeOptions& resize, const AutoCenterOptions& o,
                                           OutputFormat format, unsigned threads) {
  if (!o.enabled) {
    auto target = resize_target(picture.width, picture.height, resize);
    if (!target) return std::move(target).error();
    Result<Image> resized = apply_resize(std::move(picture), *target, resize, format, threads);
    if (!resized) return std::move(resized).error();
    return FramedPicture{std::move(*resized), format, std::nullopt};
  }
  // JPEG has no alpha, so a transparent background switches the output to PNG, but only if the
  // format was left to follow the source. An explicit JPEG choice stands and gets an opaque
  // background. This must come before the call below, which derives keep_alpha from the format.
  if (resize.format == FormatChoice::source && o.background == Background::transparent && format == OutputFormat::jpeg)
    format = OutputFormat::png;
  auto framed = autocenter_image(std::move(picture), o, format != OutputFormat::jpeg, threads);
  if (!framed) return std::move(framed).error();
  return FramedPicture{std::move(framed->canvas), format, framed->note};
}

// Uses the same size functions as autocenter_or_resize, so a size announced beforehand matches the
// later result; a change to the choice in one must be made in the other.
Result<CanvasSize> output_dimensions(uint32_t width, uint32_t height, const ResizeOptions& resize,
                                     const AutoCenterOptions& o) {
  if (o.enabled) return autocenter_canvas_size(width, height, o);
  auto target = resize_target(width, height, resize);
  if (!target) return std::move(target).error();
  return CanvasSize{target->width, target->height};
}

}  // namespace lumeto
