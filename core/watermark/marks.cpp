/*
 * Turns watermark settings and a picture size into a finished mark and its position.
 * mark_for_image derives a box and a target size, asks the cache for that size and retries smaller
 * while the mark does not fit. A cache miss runs render_mark, which has plan_mark_render choose a
 * drawing size against the memory limit before it draws, shadows, turns, halves and fades. The
 * planner's estimates follow the renderer's buffers step by step, so a change to one needs the
 * matching change in the other.
 */
#include "core/watermark/marks.h"

#include <algorithm>
#include <cmath>

#include "core/base/saturate.h"
#include "core/watermark/text_layout.h"

namespace lumeto {

// ---- cache ---------------------------------------------------------------------------------------

Mark MarkCache::insert_locked(uint32_t key, Mark mark) {
  // A key must enter order_ only once: a second entry would outlive the map entry, and the
  // eviction loop would then dereference a failed find. The caller holds lock_.
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  total_ += mark->byte_len();
  entries_.emplace(key, mark);
  order_.push_back(key);
  // The new key sits at the back, so the loop cannot evict the mark just added. Eviction drops
  // only the cache's reference; a mark still held elsewhere lives on.
  while (order_.size() > MARK_CACHE_MAX_ENTRIES || (total_ > MARK_CACHE_MAX_BYTES && order_.size() > 1)) {
    const uint32_t old = order_.front();
    order_.pop_front();
    auto it = entries_.find(old);
    total_ -= std::min(total_, uint64_t(it->second->byte_len()));
    entries_.erase(it);
  }
  return mark;
}

size_t MarkCache::size() const {
  std::lock_guard g(lock_);
  return entries_.size();
}
uint64_t MarkCache::total_bytes() const {
  std::lock_guard g(lock_);
  return total_;
}
bool MarkCache::contains(uint32_t key) const {
  std::lock_guard g(lock_);
  return entries_.count(key) != 0;
}

// ---- active settings -----------------------------------------------------------------------------

namespace {

struct Active {
  bool image;
  float rotation;
  float opacity;
  float floor;
};

// Tiled mode takes rotation and opacity from the tile settings for both kinds, while the floor
// follows the kind alone.
Active active(const WatermarkOptions& o) {
  const bool image = o.kind == WmKind::image;
  const bool tiled = o.mode == WmMode::tiled;
  return {image,
          tiled   ? o.tile.rotation
          : image ? o.image.rotation
                  : o.text.rotation,
          tiled   ? o.tile.opacity
          : image ? o.image.opacity
                  : o.text.opacity,
          image ? LOGO_MARK_MIN_WIDTH : TEXT_MARK_MIN_SIZE};
}

// A multiple of 90 degrees leaves remainder 0, so 90 and -180 are not oblique while 45 and -30
// are.
bool is_oblique(float rotation) { return std::abs(std::fmod(rotation, 90.0f)) > 1.1920929e-7f; }

TextRenderRequest text_request(const WatermarkOptions& o, float px) {
  TextRenderRequest r;
  r.text = o.text.content;
  r.font = o.text.font;
  r.lineSpacing = o.text.lineSpacing;
  r.px = px;
  r.color = o.text.color;
  r.align = o.text.align;
  r.bold = o.text.bold;
  return r;
}

// Saturates, because a wrapped product could look small and pass under the memory limit.
uint64_t px_bytes(uint64_t w, uint64_t h, uint64_t per_px) {
  const long double b = (long double)w * (long double)h * (long double)per_px;
  return b >= 1.8e19L ? UINT64_MAX : uint64_t(b);
}

// Peak bytes of turning (and halving) a raster of w x h, and the size that results.
struct Tail {
  uint64_t peak = 0;
  uint64_t w = 0, h = 0;
};
Tail turn_and_halve(uint64_t w, uint64_t h, float rotation, bool halve) {
  Tail t{0, w, h};
  if (rotation != 0) {
    const RasterSize r = rotated_size(uint32_t(std::min<uint64_t>(w, UINT32_MAX)),
                                      uint32_t(std::min<uint64_t>(h, UINT32_MAX)), rotation);
    // The source and the turned raster exist at the same time, so both count.
    t.peak = std::max(t.peak, px_bytes(w, h, 4) + px_bytes(r.width, r.height, 4));
    t.w = r.width;
    t.h = r.height;
  }
  if (halve) {
    const uint64_t hw = (t.w + 1) / 2, hh = (t.h + 1) / 2;
    // The resize's float buffer holds 16 bytes per pixel of source rows by target columns.
    t.peak = std::max(t.peak, px_bytes(t.w, t.h, 4) + px_bytes(t.h, hw, 16) + px_bytes(hw, hh, 4));
    t.w = hw;
    t.h = hh;
  }
  // The final trim copies the mark once more.
  t.peak = std::max(t.peak, px_bytes(t.w, t.h, 8));
  return t;
}

// Stores in drawn_px the size the layout settled on, from which the planner scales further down. A
// failed layout reports a token 64 bytes, which ends the planner's loop at once.
uint64_t text_peak(const WatermarkOptions& o, float draw_px, float rotation, bool halve, float* drawn_px) {
  const auto layout = layout_text(text_request(o, draw_px));
  if (!layout) {
    *drawn_px = draw_px;
    return 64;
  }
  *drawn_px = layout->px;
  uint64_t w = layout->width, h = layout->height;
  uint64_t peak = px_bytes(w, h, 8);  // the canvas and its trimmed copy
  if (o.text.shadow) {
    const TextShadow s = text_shadow(layout->px);
    // Must match the border of add_soft_shadow. At 100 px the offset is 4 and the blur 5, so e is
    // 19 and each side grows by 42 pixels.
    const uint64_t e = uint64_t(std::abs(int64_t(s.offset))) + 3 * uint64_t(s.blur);
    const uint64_t sw = w + 2 * e + 4, sh = h + 2 * e + 4;
    peak = std::max(peak, px_bytes(w, h, 4) + px_bytes(sw, sh, 12));  // two f32 planes and the result
    w = sw;
    h = sh;
  }
  return std::max(peak, turn_and_halve(w, h, rotation, halve).peak);
}

uint32_t logo_height_for(const RgbaRaster& logo, uint32_t tw) {
  if (logo.width == 0) return 1;
  return std::max(1u, saturate_round<uint32_t>(double(logo.height) * tw / double(logo.width)));
}

// The logo itself is not counted, as it is in memory before the render starts. The resize buffer
// grows with the source height, so a tall logo is costly even at a small width.
uint64_t logo_peak(const RgbaRaster& logo, uint32_t tw, float rotation) {
  const uint32_t th = logo_height_for(logo, tw);
  const uint64_t resize = px_bytes(logo.height, tw, 16) + px_bytes(tw, th, 4);
  return std::max(resize, turn_and_halve(tw, th, rotation, false).peak);
}

}  // namespace

MarkRenderPlan plan_mark_render(const PreparedWatermark& wm, uint32_t t) {
  const WatermarkOptions& o = wm.options;
  const Active a = active(o);
  MarkRenderPlan plan;
  if (a.image) {
    if (!wm.logo) return plan;
    float tw = float(std::max(t, 1u));
    for (int attempt = 0; attempt < 8; ++attempt) {
      plan.draw_px = tw;
      plan.peak_bytes = logo_peak(*wm.logo, uint32_t(tw), a.rotation);
      if (plan.peak_bytes <= MARK_RENDER_MAX_BYTES || tw <= 1) break;
      // Memory grows roughly with area, hence the square root: a peak four times the limit takes a
      // width of 1000 to 490. The resize buffer grows only linearly with the width, so one step
      // may shrink too little and the loop tries again.
      tw = std::max(1.0f,
                    std::floor(tw * float(std::sqrt(double(MARK_RENDER_MAX_BYTES) / double(plan.peak_bytes))) * 0.98f));
    }
    return plan;
  }
  // The target is four times the font size, so 600 means 150 px.
  const float px = float(t) * 0.25f;
  plan.halve = is_oblique(a.rotation);
  float draw = plan.halve ? px * 2 : px;
  for (int attempt = 0; attempt < 8; ++attempt) {
    float drawn = draw;
    plan.peak_bytes = text_peak(o, draw, a.rotation, plan.halve, &drawn);
    plan.draw_px = drawn;
    if (plan.peak_bytes <= MARK_RENDER_MAX_BYTES || drawn <= 1) break;
    if (plan.halve) {  // the double-size drawing only smooths the turn: it goes first
      plan.halve = false;
      // Halving the size really drawn keeps the visible size, because the final halving is gone
      // too.
      draw = drawn * 0.5f;
      continue;
    }
    draw = drawn * float(std::sqrt(double(MARK_RENDER_MAX_BYTES) / double(plan.peak_bytes))) * 0.98f;
  }
  return plan;
}

// ---- rendering -----------------------------------------------------------------------------------

TextShadow text_shadow(float px) {
  // Both values are at least 1, so small text still gets a shadow: at 4 px the offset would
  // otherwise round to 0.
  return {std::max(1, saturate_round<int32_t>(0.04f * px)), std::max(1u, saturate_round<uint32_t>(0.05f * px))};
}

RgbaRaster add_soft_shadow(const RgbaRaster& src, int32_t dx, int32_t dy, uint32_t blur, float alpha) {
  // Three box passes spread the alpha by up to blur pixels each, and the offset moves it further;
  // two spare pixels follow on each side. With offset 2 and blur 1, e is 5 and a 3 x 3 input
  // becomes 17 x 17.
  const int64_t e = std::max(std::abs(int64_t(dx)), std::abs(int64_t(dy))) + 3 * int64_t(blur);
  const uint64_t W = uint64_t(src.width) + uint64_t(2 * e + 4), H = uint64_t(src.height) + uint64_t(2 * e + 4);
  if (W > UINT32_MAX || H > UINT32_MAX) return src;
  const auto w = uint32_t(W), h = uint32_t(H);
  std::vector<float> plane(size_t(w) * h, 0.0f);
  for (uint32_t y = 0; y < src.height; ++y) {
    for (uint32_t x = 0; x < src.width; ++x) {
      const uint8_t a = src.px(x, y)[3];
      if (a == 0) continue;
      const int64_t px = int64_t(x) + e + 2 + dx, py = int64_t(y) + e + 2 + dy;
      if (px < 0 || py < 0 || px >= int64_t(w) || py >= int64_t(h)) continue;
      plane[size_t(py) * w + size_t(px)] = float(a) / 255.0f;
    }
  }
  if (blur > 0) {
    std::vector<float> tmp(plane.size());
    for (int pass = 0; pass < 3; ++pass) {
      // The first call runs along rows into tmp and the second along columns back into plane, so
      // the result is in plane after each round.
      box_blur_pass(plane.data(), tmp.data(), w, 1, h, w, blur);
      box_blur_pass(tmp.data(), plane.data(), h, w, w, 1, blur);
    }
  }
  RgbaRaster out(w, h);
  const float k = std::clamp(alpha, 0.0f, 1.0f) * 255.0f;
  for (size_t i = 0; i < plane.size(); ++i) out.data[i * 4 + 3] = byte_from_float(plane[i] * k);
  plane = {};
  const auto o = uint32_t(e + 2);
  for (uint32_t y = 0; y < src.height; ++y) {
    for (uint32_t x = 0; x < src.width; ++x) {
      const uint8_t* s = src.px(x, y);
      uint8_t* d = out.px(x + o, y + o);
      const uint32_t a = s[3];
      // Premultiplied source-over: the shadow keeps the share the text leaves open, rounded to
      // nearest by the 127. A shadow byte of 153 under text alpha 128 leaves 76, to which the
      // text's own byte is added.
      for (int c = 0; c < 4; ++c) d[c] = uint8_t(std::min(255u, (d[c] * (255 - a) + 127) / 255 + s[c]));
    }
  }
  return out;
}

// The shadow comes before the turn, so it turns with the text, and the fade comes after both, so
// text and shadow fade as one. The result can be smaller than t asks for when the plan had to
// shrink it.
RgbaRaster render_mark(const PreparedWatermark& wm, uint32_t t) {
  const WatermarkOptions& o = wm.options;
  const Active a = active(o);
  const MarkRenderPlan plan = plan_mark_render(wm, t);
  const float opacity = std::clamp(a.opacity, 0.0f, 1.0f);
  if (a.image) {
    if (!wm.logo) return transparent_pixel();
    const auto tw = std::max(1u, saturate_cast<uint32_t>(plan.draw_px));
    RgbaRaster r = resize_premultiplied(*wm.logo, tw, logo_height_for(*wm.logo, tw));
    if (a.rotation != 0) r = rotate_premultiplied(r, a.rotation);
    if (opacity < 1) fade_raster(r, opacity);
    return r;
  }
  RgbaRaster r = render_text_watermark(text_request(o, plan.draw_px));
  if (o.text.shadow) {
    const TextShadow s = text_shadow(plan.draw_px);
    r = add_soft_shadow(r, s.offset, s.offset, s.blur, 0.6f);
  }
  if (a.rotation != 0) r = rotate_premultiplied(r, a.rotation);
  if (plan.halve) {
    r = resize_premultiplied(r, uint32_t((uint64_t(r.width) + 1) / 2), uint32_t((uint64_t(r.height) + 1) / 2));
  }
  if (opacity < 1) fade_raster(r, opacity);
  return crop_to_content(r, 0);
}

// ---- fitting and placing -------------------------------------------------------------------------

namespace {

struct Fit {
  uint32_t margin;
  uint32_t box_w, box_h;
  float target;
};

Fit fit_for(const WatermarkOptions& o, uint32_t W, uint32_t H) {
  const uint32_t s = std::min(W, H);
  const float U = float(std::max(s, 1u));
  Fit f;
  f.margin = saturate_round<uint32_t>(o.place.marginPct / 100.0f * U);
  if (o.mode == WmMode::tiled) {
    f.box_w = std::max(W, 1u);
    f.box_h = std::max(H, 1u);
  } else {
    // The cap leaves a box of at least one pixel: a short side of 100 allows a margin of 49 and a
    // box side of 2. The margin kept for placing is not capped.
    const uint32_t m = s == 0 ? 0 : std::min((s - 1) / 2, f.margin);
    f.box_w = uint32_t(std::max<int64_t>(int64_t(W) - 2 * int64_t(m), 1));
    f.box_h = uint32_t(std::max<int64_t>(int64_t(H) - 2 * int64_t(m), 1));
  }
  const Active a = active(o);
  float T = a.image ? float(W) * (o.image.widthPct / 100.0f) : o.text.sizePct / 100.0f * U * 4.0f;
  // std::max would pass a NaN first argument through, so NaN is caught separately.
  T = std::isnan(T) ? a.floor : std::max(T, a.floor);
  f.target = T;
  return f;
}

}  // namespace

MarkPlacement mark_for_image(const PreparedWatermark& wm, uint32_t W, uint32_t H) {
  const WatermarkOptions& o = wm.options;
  const Fit fit = fit_for(o, W, H);
  const float floor = active(o).floor;
  const auto get = [&](uint32_t key) { return wm.cache.get_or_render(key, [&] { return render_mark(wm, key); }); };
  float T = fit.target;
  Mark mark = get(saturate_round<uint32_t>(T));
  // Aims 2 percent below the exact ratio, as rounding and text layout do not scale evenly. A
  // square logo of 400 in a box 100 high goes to 98. At the floor, or when a step changes less
  // than half a pixel, the loop stops and the last mark is used even if it is still too large.
  for (unsigned step = 0; step < MARK_FIT_MAX_STEPS; ++step) {
    if (mark->width <= fit.box_w && mark->height <= fit.box_h) break;
    const float r = std::min(float(fit.box_w) / float(mark->width), float(fit.box_h) / float(mark->height));
    const float t = std::max(r * 0.98f * T, floor);
    if (std::abs(t - T) < 0.5f || t >= T) break;
    mark = get(saturate_round<uint32_t>(t));
    T = t;
  }
  const MarkPosition pos = anchor_position(W, H, mark->width, mark->height, o.place.anchor, fit.margin, o.place.custom);
  return {std::move(mark), pos};
}

// Plans only the first target, because the fitting steps go down from there. The result is at most
// 256 MiB.
uint64_t mark_memory_bound(const PreparedWatermark& wm, uint32_t width, uint32_t height) {
  const Fit fit = fit_for(wm.options, width, height);
  const MarkRenderPlan plan = plan_mark_render(wm, saturate_round<uint32_t>(fit.target));
  return 2 * std::min(plan.peak_bytes, MARK_RENDER_MAX_BYTES);
}

}  // namespace lumeto
