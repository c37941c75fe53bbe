#pragma once
// The output options and the edit recipe that every preview, estimate and export is run with.
// Plain values copied freely (a job keeps its own copy); `T{}` is the record with every default and
// `EditOptions{}` the whole default recipe. Each record's JSON form is declared right below it in
// lumeto::json: the readers take the object and the array form and check no range (the pipeline
// normalises out-of-range and non-finite values), the writers give every key in this order.
// A nullable field of an all-defaulted record is declared `defaulted`: absent or null gives none in
// the object form, and a short array form simply leaves it out, as it does every other field.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/json/record.h"
#include "core/records/watermark_options.h"

namespace lumeto {

using Rgb = std::array<uint8_t, 3>;

enum class FitMode : uint8_t { fit, fill, pad };
enum class FormatChoice : uint8_t { source, jpeg, png, webp };
enum class PngLevel : uint8_t { fast, balanced, smallest };

// Every one of the eleven keys is required: there is no default output.
struct ResizeOptions {
  uint32_t width = 0;   // 0: not given
  uint32_t height = 0;  // 0: not given
  bool keepAspect = true;
  FitMode mode = FitMode::fit;
  bool allowUpscale = false;
  Rgb padColor{255, 255, 255};
  bool padTransparent = false;
  FormatChoice format = FormatChoice::jpeg;
  uint8_t quality = 85;  // the encoder uses 1 for 0 and 100 above 100
  PngLevel pngLevel = PngLevel::balanced;
  bool nameSuffix = false;
  bool operator==(const ResizeOptions&) const = default;
};

struct CompressOptions {
  std::optional<uint64_t> targetBytes;  // none or 0: no size target
  bool operator==(const CompressOptions&) const = default;
};

struct RenameOptions {
  bool enabled = false;
  std::string prefix;
  bool keepName = true;
  bool numbering = true;
  uint32_t start = 1;
  uint8_t padding = 3;  // above 12 acts as 12
  std::string suffix;
  std::string separator = "_";
  bool operator==(const RenameOptions&) const = default;
};

// Fractions of the upright picture; the crop step clamps and rounds them.
struct CropRect {
  double x = 0.0;
  double y = 0.0;
  double w = 1.0;
  double h = 1.0;
  bool operator==(const CropRect&) const = default;
};

struct CropFree {
  bool operator==(const CropFree&) const = default;
};
// w or h 0 acts like free.
struct CropRatio {
  uint32_t w = 0;
  uint32_t h = 0;
  bool operator==(const CropRatio&) const = default;
};
using CropAspect = std::variant<CropFree, CropRatio>;

struct CropOptions {
  bool enabled = false;
  CropAspect aspect = CropFree{};
  CropRect rect;
  bool operator==(const CropOptions&) const = default;
};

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
  Rgb bg{255, 255, 255};
  bool decontaminate = false;
  // Where the saved masks live. Never exchanged as JSON: empty after reading; the commands that
  // apply masks set it to the mask store folder.
  std::string mask_dir;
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
  Rgb color{255, 255, 255};  // used when `background` is custom
  uint8_t alphaThreshold = 8;
  bool ignoreHaze = true;
  bool operator==(const AutoCenterOptions&) const = default;
};

struct EditOptions {
  CompressOptions compress;
  RenameOptions rename;
  CropOptions crop;
  WatermarkOptions watermark;
  EnhanceOptions enhance;
  RefineOptions refine;
  AutoCenterOptions autocenter;
  bool operator==(const EditOptions&) const = default;
};

inline EditOptions default_edit_options() { return EditOptions{}; }
inline RenameOptions default_rename_options() { return RenameOptions{}; }

}  // namespace lumeto

namespace lumeto::json {

template <> struct EnumNames<FitMode> { static constexpr std::array<std::string_view, 3> names{"fit", "fill", "pad"}; };
template <> struct EnumNames<FormatChoice> {
  static constexpr std::array<std::string_view, 4> names{"source", "jpeg", "png", "webp"};
};
template <> struct EnumNames<PngLevel> {
  static constexpr std::array<std::string_view, 3> names{"fast", "balanced", "smallest"};
};
template <> struct EnumNames<Background> {
  static constexpr std::array<std::string_view, 3> names{"transparent", "white", "custom"};
};

template <> struct Record<ResizeOptions> {
  static constexpr std::string_view name = "ResizeOptions";
  static constexpr auto fields = std::make_tuple(
      required("width", &ResizeOptions::width), required("height", &ResizeOptions::height),
      required("keepAspect", &ResizeOptions::keepAspect), required("mode", &ResizeOptions::mode),
      required("allowUpscale", &ResizeOptions::allowUpscale), required("padColor", &ResizeOptions::padColor),
      required("padTransparent", &ResizeOptions::padTransparent), required("format", &ResizeOptions::format),
      required("quality", &ResizeOptions::quality), required("pngLevel", &ResizeOptions::pngLevel),
      required("nameSuffix", &ResizeOptions::nameSuffix));
};

template <> struct Record<CompressOptions> {
  static constexpr std::string_view name = "CompressOptions";
  static constexpr auto fields = std::make_tuple(defaulted("targetBytes", &CompressOptions::targetBytes));
};
template <> struct Record<RenameOptions> {
  static constexpr std::string_view name = "RenameOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &RenameOptions::enabled), defaulted("prefix", &RenameOptions::prefix),
      defaulted("keepName", &RenameOptions::keepName), defaulted("numbering", &RenameOptions::numbering),
      defaulted("start", &RenameOptions::start), defaulted("padding", &RenameOptions::padding),
      defaulted("suffix", &RenameOptions::suffix), defaulted("separator", &RenameOptions::separator));
};
template <> struct Record<CropRect> {
  static constexpr std::string_view name = "CropRect";
  static constexpr auto fields = std::make_tuple(defaulted("x", &CropRect::x), defaulted("y", &CropRect::y),
                                                 defaulted("w", &CropRect::w), defaulted("h", &CropRect::h));
};
template <> struct Record<CropFree> {
  static constexpr std::string_view name = "Free";
  static constexpr auto fields = std::make_tuple();
};
template <> struct Record<CropRatio> {
  static constexpr std::string_view name = "Ratio";
  static constexpr auto fields = std::make_tuple(required("w", &CropRatio::w), required("h", &CropRatio::h));
};
template <> struct Tagged<CropAspect> {
  static constexpr std::string_view name = "CropAspect";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 2> names{"free", "ratio"};
};
template <> struct Record<CropOptions> {
  static constexpr std::string_view name = "CropOptions";
  static constexpr auto fields = std::make_tuple(defaulted("enabled", &CropOptions::enabled),
                                                 defaulted("aspect", &CropOptions::aspect),
                                                 defaulted("rect", &CropOptions::rect));
};

template <> struct Record<AutoSpec> {
  static constexpr std::string_view name = "AutoSpec";
  static constexpr auto fields =
      std::make_tuple(defaulted("enabled", &AutoSpec::enabled), defaulted("strength", &AutoSpec::strength));
};
template <> struct Record<LightSpec> {
  static constexpr std::string_view name = "LightSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("brightness", &LightSpec::brightness), defaulted("contrast", &LightSpec::contrast),
      defaulted("saturation", &LightSpec::saturation), defaulted("exposure", &LightSpec::exposure),
      defaulted("highlights", &LightSpec::highlights), defaulted("shadows", &LightSpec::shadows));
};
template <> struct Record<SharpenSpec> {
  static constexpr std::string_view name = "SharpenSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &SharpenSpec::enabled), defaulted("amount", &SharpenSpec::amount),
      defaulted("radius", &SharpenSpec::radius), defaulted("threshold", &SharpenSpec::threshold));
};
template <> struct Record<DeblurSpec> {
  static constexpr std::string_view name = "DeblurSpec";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &DeblurSpec::enabled), defaulted("auto", &DeblurSpec::autoSigma),
      defaulted("sigma", &DeblurSpec::sigma), defaulted("strength", &DeblurSpec::strength));
};
template <> struct Record<EnhanceOptions> {
  static constexpr std::string_view name = "EnhanceOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &EnhanceOptions::enabled), defaulted("auto", &EnhanceOptions::autoSpec),
      defaulted("light", &EnhanceOptions::light), defaulted("sharpen", &EnhanceOptions::sharpen),
      defaulted("deblur", &EnhanceOptions::deblur));
};
template <> struct Record<RefineOptions> {
  static constexpr std::string_view name = "RefineOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &RefineOptions::enabled), defaulted("transparent", &RefineOptions::transparent),
      defaulted("bg", &RefineOptions::bg), defaulted("decontaminate", &RefineOptions::decontaminate));
};
template <> struct Record<AutoCenterOptions> {
  static constexpr std::string_view name = "AutoCenterOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &AutoCenterOptions::enabled), defaulted("width", &AutoCenterOptions::width),
      defaulted("height", &AutoCenterOptions::height), defaulted("paddingPct", &AutoCenterOptions::paddingPct),
      defaulted("allowUpscale", &AutoCenterOptions::allowUpscale),
      defaulted("background", &AutoCenterOptions::background), defaulted("color", &AutoCenterOptions::color),
      defaulted("alphaThreshold", &AutoCenterOptions::alphaThreshold),
      defaulted("ignoreHaze", &AutoCenterOptions::ignoreHaze));
};
template <> struct Record<EditOptions> {
  static constexpr std::string_view name = "EditOptions";
  static constexpr auto fields = std::make_tuple(
      defaulted("compress", &EditOptions::compress), defaulted("rename", &EditOptions::rename),
      defaulted("crop", &EditOptions::crop), defaulted("watermark", &EditOptions::watermark),
      defaulted("enhance", &EditOptions::enhance), defaulted("refine", &EditOptions::refine),
      defaulted("autocenter", &EditOptions::autocenter));
};

}  // namespace lumeto::json
