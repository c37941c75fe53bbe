/*
 * Turns user options into a plan of normalised numbers and applies that plan to an 8-bit picture
 * in place. The order is fixed: deblurring first, then automatic and user tone stages, with
 * sharpening taking the tone stages along when it is on. The same has_work test decides both
 * whether a picture needs enhancing and whether the pixel pass starts, so the two cannot disagree
 * about a plan.
 */
#include "core/enhance/enhance.h"

#include <cmath>
#include <vector>

#include "core/enhance/autoadjust.h"
#include "core/image/pixels.h"
#include "core/parallel/row_bands.h"
#include "core/base/saturate.h"

namespace lumeto {
namespace {

float norm(float v, float lo, float hi, float fallback) {
  // Infinity also takes the fallback rather than the nearest bound: an exposure of 5 becomes 3,
  // but an infinite one becomes 0.
  if (!std::isfinite(v)) return fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}

// A NaN strength compares false and counts as off.
bool deblur_runs(const DeblurSettings& d) { return d.mode != DeblurMode::none && d.strength > 0.0f; }

bool has_work(const EnhancePlan& p) {
  return p.auto_on || !is_identity(clamp_tone_params(p.light)) || p.sharpen_on || deblur_runs(p.deblur);
}

Status<> enhance(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels, const EnhancePlan& plan,
                 unsigned threads) {
  if (width == 0 || height == 0 || channels == 0 || channels > 4 || data == nullptr) return Ok{};
  if (len != size_t(width) * height * channels || !has_work(plan)) return Ok{};
  if (deblur_runs(plan.deblur)) {
    // Must come before tone_stats, which reads the same buffer: the automatic adjustment is then
    // based on the deblurred pixels.
    if (Status<> s = deblur_image(data, len, width, height, channels, plan.deblur, threads); !s) return s;
  }

  std::vector<ToneStage> stages;
  if (plan.auto_on) {
    const ToneParams a = clamp_tone_params(
        auto_enhance_params(tone_stats(data, len, width, height, channels), plan.auto_strength));
    if (!is_identity(a)) stages.push_back(build_tone_stage(a));
  }
  // Pushed after the automatic stage, so the user's settings come second in the list.
  if (const ToneParams user = clamp_tone_params(plan.light); !is_identity(user))
    stages.push_back(build_tone_stage(user));

  // A plan can be filled in by hand, so the amount is tested again here. The return matters: the
  // stages have gone to sharpen_buffer, and the loop below must not map the pixels as well.
  if (plan.sharpen_on && std::isfinite(plan.sharpen.amount) && plan.sharpen.amount > 0)
    return sharpen_buffer(data, width, height, channels, stages, plan.sharpen, threads);
  // Reached with no stages when the automatic adjustment turns out to be an identity or only
  // deblurring was asked for.
  if (stages.empty()) return Ok{};
  const bool alpha = channels == 2 || channels == 4;
  const bool grey = channels <= 2;
  return for_row_bands(height, threads, [&](size_t y0, size_t y1) {
    for (size_t i = y0 * width; i < y1 * width; ++i) {
      uint8_t* p = data + i * channels;
      if (alpha && p[channels - 1] == 0) continue;
      if (grey) {
        // Grey goes in as three equal channels and the first result is stored.
        p[0] = byte_from_float(tone_map_pixel(stages, p[0], p[0], p[0])[0]);
      } else {
        const auto m = tone_map_pixel(stages, p[0], p[1], p[2]);
        p[0] = byte_from_float(m[0]);
        p[1] = byte_from_float(m[1]);
        p[2] = byte_from_float(m[2]);
      }
    }
  });
}

}  // namespace

EnhanceOptions normalize_enhance_options(const EnhanceOptions& o) {
  // Starts from a copy so that the switches, which need no range, carry over.
  EnhanceOptions n = o;
  n.light.brightness = norm(o.light.brightness, -100, 100, 0);
  n.light.contrast = norm(o.light.contrast, -100, 100, 0);
  n.light.saturation = norm(o.light.saturation, -100, 100, 0);
  n.light.highlights = norm(o.light.highlights, -100, 100, 0);
  n.light.shadows = norm(o.light.shadows, -100, 100, 0);
  n.light.exposure = norm(o.light.exposure, -3, 3, 0);
  n.autoSpec.strength = norm(o.autoSpec.strength, 0, 100, 50);
  n.sharpen.amount = norm(o.sharpen.amount, 0, 200, 0);
  n.sharpen.radius = norm(o.sharpen.radius, 0.3f, 3, 1);
  n.sharpen.threshold = norm(o.sharpen.threshold, 0, 30, 3);
  n.deblur.sigma = norm(o.deblur.sigma, 0.3f, 4, 1.5f);
  n.deblur.strength = norm(o.deblur.strength, 0, 100, 70);
  return n;
}

// Normalises first, so raw options may be passed. Percentages become fractions, such as 70 to 0.7,
// while exposure keeps its -3..3 range.
EnhancePlan make_enhance_plan(const EnhanceOptions& options) {
  const EnhanceOptions o = normalize_enhance_options(options);
  EnhancePlan p;
  p.auto_on = o.autoSpec.enabled && o.autoSpec.strength > 0;
  p.auto_strength = o.autoSpec.strength / 100.0f;
  p.sharpen_on = o.sharpen.enabled && o.sharpen.amount > 0;
  p.sharpen = {o.sharpen.amount / 100.0f, o.sharpen.radius, o.sharpen.threshold};
  if (o.deblur.enabled && o.deblur.strength > 0)
    p.deblur.mode = o.deblur.autoSigma ? DeblurMode::automatic : DeblurMode::manual;
  // Automatic mode measures its own sigma, so none is passed on.
  p.deblur.sigma = p.deblur.mode == DeblurMode::automatic ? 0.0f : o.deblur.sigma;
  p.deblur.strength = o.deblur.strength / 100.0f;
  const LightSpec& l = o.light;
  // The values are matched by position, so their order must follow the fields of ToneParams.
  p.light = {l.exposure,
             l.shadows / 100.0f,
             l.highlights / 100.0f,
             l.brightness / 100.0f,
             l.contrast / 100.0f,
             l.saturation / 100.0f,
             0.0f,
             1.0f};
  return p;
}

// The plan does not record o.enabled, so the master switch is checked here; enhance_buffer runs
// whatever plan it is given.
bool plan_enhance(const EnhanceOptions& o) { return o.enabled && has_work(make_enhance_plan(o)); }

Status<> enhance_buffer(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels,
                        const EnhancePlan& plan, unsigned threads) {
  return catch_as_error([&] { return enhance(data, len, width, height, channels, plan, threads); });
}

Result<Image> enhance_image(Image img, const EnhanceOptions& o, unsigned threads) {
  return catch_as_error([&]() -> Result<Image> {
    // A buffer that disagrees with its size is never read past its end: it passes unchanged.
    if (!plan_enhance(o) || img.data.size() != img.pixel_count() * bytes_per_pixel(img.layout)) return std::move(img);
    const EnhancePlan plan = make_enhance_plan(o);
    // Comes after the early return, so a picture with nothing to do keeps its deeper samples. The
    // layout may change here, which is why the channel count is read afterwards.
    if (bytes_per_sample(img.layout) != 1)
      img = has_alpha(img.layout) ? to_rgba8(std::move(img)) : to_rgb8(std::move(img));
    const Status<> done = enhance(img.data.data(), img.data.size(), img.width, img.height, channel_count(img.layout),
                                  plan, threads);
    if (!done) return done.error();
    return std::move(img);
  });
}

}  // namespace lumeto
