/*
 * Plain settings records with their defaults, in which EnhanceOptions gathers the separate
 * adjustment groups and every `enabled` switch starts off.
 */
#pragma once
// Stand-in for the enhance and auto-centre recipe records until they land with the record machinery.
#include <array>
#include <cstdint>

namespace lumeto {

struct AutoSpec {
  bool enabled = false;
  float strength = 50;
};
struct LightSpec {
  // This group has no switch of its own; all its amounts start at zero.
  float brightness = 0, contrast = 0, saturation = 0, exposure = 0, highlights = 0, shadows = 0;
};
struct SharpenSpec {
  bool enabled = false;
  float amount = 0;
  float radius = 1;
  float threshold = 3;
};
struct DeblurSpec {
  bool enabled = false;
  // Starts true although the group itself is off. The trailing underscore is needed because auto
  // is a keyword.
  bool auto_ = true;
  float sigma = 1.5f;
  float strength = 70;
};
struct EnhanceOptions {
  bool enabled = false;
  AutoSpec auto_;
  LightSpec light;
  SharpenSpec sharpen;
  DeblurSpec deblur;
};

enum class Background : uint8_t { transparent, white, custom };

struct AutoCenterOptions {
  bool enabled = false;
  uint32_t width = 1200;
  uint32_t height = 1200;
  float padding_pct = 8;
  bool allow_upscale = false;
  Background background = Background::white;
  // Starts as white, the same colour that the default background names.
  std::array<uint8_t, 3> color{255, 255, 255};
  uint8_t alpha_threshold = 8;
  bool ignore_haze = true;
};

}  // namespace lumeto
