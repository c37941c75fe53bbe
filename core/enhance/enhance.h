#pragma once
// Enhancement: deblurring, the automatic and the user's tone stages, then sharpening (which applies
// the tone stages in its own passes) or the tone mapping alone. Options are normalised, never
// refused. enhance_image takes the picture by value and returns it: 8-bit layouts keep their
// layout, wider ones come back as 8-bit RGBA (with alpha) or 8-bit RGB (without). Alpha is never
// changed and fully transparent pixels keep their colour bytes. Called concurrently by export
// workers and previews; the only shared data are the read-only tone tables. `threads` is the band
// count of core/parallel/row_bands.h (0: the executor's); the result is the same for every count.
// The one failure is memory running out, on the caller or on any band: "Not enough memory to
// process this picture" (tooLarge), which fails that picture only (a band's other exceptions give
// "Internal error while processing", internal).
#include <cstddef>
#include <cstdint>

#include "core/enhance/deblur.h"
#include "core/image/image.h"
#include "core/records/look_sections.h"
#include "core/enhance/sharpen.h"
#include "core/enhance/tone.h"

namespace lumeto {

// Every number clamped to the range the step uses; non-finite values take their defaults.
EnhanceOptions normalize_enhance_options(const EnhanceOptions& o);

struct EnhancePlan {
  bool auto_on = false;
  float auto_strength = 0;  // 0..1
  bool sharpen_on = false;
  SharpenSettings sharpen;
  DeblurSettings deblur;
  ToneParams light;  // before clamp_tone_params
};

// Normalises first.
EnhancePlan make_enhance_plan(const EnhanceOptions& o);

// True when enhancement would change anything.
bool plan_enhance(const EnhanceOptions& o);

// In place; a length other than channels x width x height leaves the buffer alone. After a failure
// the buffer may be partly enhanced.
Status<> enhance_buffer(uint8_t* data, size_t len, uint32_t width, uint32_t height, unsigned channels,
                        const EnhancePlan& plan, unsigned threads = 1);

Result<Image> enhance_image(Image img, const EnhanceOptions& o, unsigned threads = 1);

}  // namespace lumeto
