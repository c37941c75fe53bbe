#include "core/watermark/watermark.h"

#include <mutex>

#include "core/base/utf8.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/json/record.h"
#include "core/watermark/fonts.h"
#include "core/watermark/normalize.h"

namespace lumeto {

namespace {

uint64_t or_zero(const IoResult<uint64_t>& r) { return r ? *r : 0; }

bool logo_absent(const IoResult<uint64_t>& len) { return !len && len.error().kind == IoError::Kind::notFound; }

}  // namespace

Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path) {
  constexpr std::string_view unreadable = "Watermark logo cannot be read: ";
  // Only a name that names nothing is "not found"; a logo the system will not let us see (its folder
  // closed to us, say) is there, and the system's reason says why it cannot be used.
  if (const auto len = fs.file_len(path); !len) {
    if (logo_absent(len)) return core_error(CoreErrorKind::io, "Watermark logo not found: " + path);
    return core_error(CoreErrorKind::io, std::string(unreadable) + len.error().message);
  }
  auto decoded = open_image(fs, path);
  if (!decoded) return core_error(decoded.error().kind, std::string(unreadable) + decoded.error().message);
  if (decoded->format == OutputFormat::jpeg) {
    return core_error(CoreErrorKind::unsupported, "Watermark logo must be a PNG or WebP (JPEG has no transparency)");
  }
  const bool alpha_layout = has_alpha(decoded->image.layout);
  Image rgba = to_rgba8(std::move(decoded->image));
  LogoImage logo;
  if (alpha_layout) {
    for (size_t i = 3; i < rgba.data.size(); i += 4) {
      if (rgba.data[i] != 255) {
        logo.hasAlpha = true;
        break;
      }
    }
  }
  logo.raster = premultiply_rgba(rgba.data, rgba.width, rgba.height);
  return logo;
}

Result<LogoInfo> read_logo_info(const FileSystem& fs, const std::string& path) {
  auto logo = load_watermark_logo(fs, path);
  if (!logo) return std::move(logo).error();
  return LogoInfo{logo->raster.width, logo->raster.height, logo->hasAlpha,
                  Fingerprint{or_zero(fs.file_len(path)), or_zero(fs.modified_secs(path))}};
}

Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options) {
  return prepare_watermark(fs, options, embedded_fonts());
}

Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                          const EmbeddedFonts& fonts) {
  if (!watermark_is_active(options)) return SharedWatermark{};
  auto wm = std::make_shared<PreparedWatermark>();
  wm->options = normalize_watermark_options(options);
  wm->tiled = wm->options.mode == WmMode::tiled;
  if (wm->options.kind == WmKind::image) {
    auto logo = load_watermark_logo(fs, wm->options.image.path);
    if (!logo) return std::move(logo).error();
    wm->logo = std::make_shared<const RgbaRaster>(std::move(logo->raster));
  } else if (!fonts.ok()) {
    return core_error(CoreErrorKind::internal, "Watermark fonts: " + fonts.error);
  }
  return SharedWatermark(std::move(wm));
}

std::string prepared_watermark_key(const FileSystem& fs, const WatermarkOptions& n) {
  uint64_t size = 0, mtime = 0;
  if (n.kind == WmKind::image) {
    size = or_zero(fs.file_len(n.image.path));
    mtime = or_zero(fs.modified_secs(n.image.path));
  }
  // The record's JSON form names every field with its value in a fixed order.
  return json::to_json(n) + "|" + std::to_string(size) + "," + std::to_string(mtime);
}

Result<SharedWatermark> prepare_watermark_cached(const FileSystem& fs, const WatermarkOptions& options) {
  static std::mutex slot_lock;
  static std::string slot_key;
  static SharedWatermark slot;
  if (!watermark_is_active(options)) return SharedWatermark{};
  const std::string key = prepared_watermark_key(fs, normalize_watermark_options(options));
  {
    std::lock_guard g(slot_lock);
    if (slot && slot_key == key) return slot;
  }
  auto prepared = prepare_watermark(fs, options);
  if (!prepared || !*prepared) return prepared;
  std::lock_guard g(slot_lock);
  slot_key = key;
  slot = *prepared;
  return prepared;
}

Image apply_watermark(const PreparedWatermark& wm, Image picture) {
  if (picture.width == 0 || picture.height == 0) return picture;
  const bool alpha = has_alpha(picture.layout);
  picture = alpha ? to_rgba8(std::move(picture)) : to_rgb8(std::move(picture));
  const MarkPlacement placed = mark_for_image(wm, picture.width, picture.height);
  const RgbaRaster& mark = *placed.mark;
  const auto stamp = [&](MarkPosition p) {
    if (alpha) {
      composite_onto_rgba(picture.data.data(), picture.width, picture.height, mark, p.x, p.y);
    } else {
      composite_onto_rgb(picture.data.data(), picture.width, picture.height, mark, p.x, p.y);
    }
  };
  if (wm.tiled) {
    for (MarkPosition p : tile_positions(picture.width, picture.height, mark.width, mark.height,
                                         wm.options.tile.pattern == TilePattern::staggered, wm.options.tile.spacingPct)) {
      stamp(p);
    }
  } else {
    stamp(placed.position);
  }
  return picture;
}

std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options) {
  return check_watermark(fs, options, embedded_fonts());
}

std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                            const EmbeddedFonts& fonts) {
  if (!options.enabled) return {};
  const WatermarkOptions n = normalize_watermark_options(options);
  if (n.kind == WmKind::image) {
    const std::string& path = n.image.path;
    if (utf8_trim_white_space(path).empty()) return {{"logoMissing", true, ""}};
    if (logo_absent(fs.file_len(path))) return {{"logoMissing", true, path}};
    if (auto logo = load_watermark_logo(fs, path); !logo) return {{"logoUnreadable", true, logo.error().message}};
    if (n.image.fingerprint) {
      const Fingerprint now{or_zero(fs.file_len(path)), or_zero(fs.modified_secs(path))};
      if (now != *n.image.fingerprint) return {{"logoChanged", false, path}};
    }
    return {};
  }
  if (utf8_trim_white_space(n.text.content).empty()) return {{"textEmpty", false, ""}};
  if (!fonts.ok()) return {{"fontError", true, fonts.error}};
  const auto missing = find_unsupported_chars(n.text.content, n.text.font, n.text.bold);
  if (missing.empty()) return {};
  std::string detail;
  for (size_t i = 0; i < missing.size() && i < 12; ++i) utf8_append(detail, missing[i]);
  return {{"unsupportedGlyph", false, detail}};
}

}  // namespace lumeto
