#pragma once
// The sections of the edit recipe that change how a picture looks: enhance (automatic correction,
// light, sharpening, deblurring), refine (apply the picture's saved person mask) and autocenter
// (centre the object on a canvas). Every key has a default, so `T{}` is the section when absent.
// The readers check no range: the pipeline clamps each value and replaces non-finite ones. Plain
// values copied with the recipe; JSON forms declared below.
#include <array>
#include <cstdint>
#include <string>

#include "core/json/record.h"

namespace lumeto {

struct AutoSpec {
  bool enabled = false;
  float strength = 50.0f;
  bool operator==(const AutoSpec&) const = default;
};

struct LightSpec {
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float exposure = 0.0f;  // stops
  float highlights = 0.0f;
  float shadows = 0.0f;
  bool operator==(const LightSpec&) const = default;
};

struct SharpenSpec {
  bool enabled = false;
  float amount = 0.0f;
  float radius = 1.0f;
  float threshold = 3.0f;
  bool operator==(const SharpenSpec&) const = default;
};

struct DeblurSpec {
  bool enabled = false;
  bool autoSigma = true;  // key "auto": measure the blur size per picture, ignoring `sigma`
  float sigma = 1.5f;
  float strength = 70.0f;
  bool operator==(const DeblurSpec&) const = default;
};

struct EnhanceOptions {
  bool enabled = false;  // master switch
  AutoSpec autoSpec;     // key "auto"
  LightSpec light;
  SharpenSpec sharpen;
  DeblurSpec deblur;
  bool operator==(const EnhanceOptions&) const = default;
};

struct RefineOptions {
  bool enabled = false;
  bool transparent = true;
  std::array<uint8_t, 3> bg{255, 255, 255};
  bool decontaminate = false;
  bool operator==(const RefineOptions&) const = default;
};

enum class Background : uint8_t { transparent, white, custom };

struct AutoCenterOptions {
  bool enabled = false;
  uint32_t width = 1200;   // 0: the picture's own width
  uint32_t height = 1200;  // 0: the picture's own height
  float paddingPct = 8.0f;
  bool allowUpscale = false;
  Background background = Background::white;
  std::array<uint8_t, 3> color{255, 255, 255};  // used when `background` is custom
  uint8_t alphaThreshold = 8;
  bool ignoreHaze = true;
  bool operator==(const AutoCenterOptions&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<Background> {
  static constexpr std::string_view name = "Background";
  static constexpr std::array<std::string_view, 3> names{"transparent", "white", "custom"};
};

template <>
struct Record<AutoSpec> {
  static constexpr std::string_view name = "AutoSpec";
  static constexpr auto fields = std::make_tuple(defaulted("enabled", &AutoSpec::enabled),
                                                 defaulted("strength", &AutoSpec::strength));
};
template <>
struct Record<LightSpec> {
  static constexpr std::string_view name = "LightSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("brightness", &LightSpec::brightness), defaulted("contrast", &LightSpec::contrast),
      defaulted("saturation", &LightSpec::saturation), defaulted("exposure", &LightSpec::exposure),
      defaulted("highlights", &LightSpec::highlights), defaulted("shadows", &LightSpec::shadows));
};
template <>
struct Record<SharpenSpec> {
  static constexpr std::string_view name = "SharpenSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &SharpenSpec::enabled), defaulted("amount", &SharpenSpec::amount),
      defaulted("radius", &SharpenSpec::radius), defaulted("threshold", &SharpenSpec::threshold));
};
template <>
struct Record<DeblurSpec> {
  static constexpr std::string_view name = "DeblurSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &DeblurSpec::enabled), defaulted("auto", &DeblurSpec::autoSigma),
      defaulted("sigma", &DeblurSpec::sigma), defaulted("strength", &DeblurSpec::strength));
};
template <>
struct Record<EnhanceOptions> {
  static constexpr std::string_view name = "EnhanceOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &EnhanceOptions::enabled), defaulted("auto", &EnhanceOptions::autoSpec),
      defaulted("light", &EnhanceOptions::light), defaulted("sharpen", &EnhanceOptions::sharpen),
      defaulted("deblur", &EnhanceOptions::deblur));
};
template <>
struct Record<RefineOptions> {
  static constexpr std::string_view name = "RefineOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &RefineOptions::enabled), defaulted("transparent", &RefineOptions::transparent),
      defaulted("bg", &RefineOptions::bg), defaulted("decontaminate", &RefineOptions::decontaminate));
};
template <>
struct Record<AutoCenterOptions> {
  static constexpr std::string_view name = "AutoCenterOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &AutoCenterOptions::enabled), defaulted("width", &AutoCenterOptions::width),
      defaulted("height", &AutoCenterOptions::height), defaulted("paddingPct", &AutoCenterOptions::paddingPct),
      defaulted("allowUpscale", &AutoCenterOptions::allowUpscale),
      defaulted("background", &AutoCenterOptions::background), defaulted("color", &AutoCenterOptions::color),
      defaulted("alphaThreshold", &AutoCenterOptions::alphaThreshold),
      defaulted("ignoreHaze", &AutoCenterOptions::ignoreHaze));
};

// Read and written in look_sections.cpp only: callers use the one instantiation there.
extern template struct Codec<EnhanceOptions>;
extern template struct Codec<RefineOptions>;
extern template struct Codec<AutoCenterOptions>;

}  // namespace lumeto::json
