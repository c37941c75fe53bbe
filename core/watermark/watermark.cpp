/*
 * Prepares a watermark from its settings, stamps it onto pictures, and reports problems in the
 * settings. The settings are normalised first; then a logo is loaded into a premultiplied RGBA
 * raster, while a text mark only needs fonts that loaded. The result is a shared read-only object,
 * and a null one means success with nothing to draw. The preview slot puts a keyed cache in front
 * of this, guarded by one lock that also covers the list of preparations under way. Stamping asks
 * for a mark fitted to the picture's size and composites it once or at each tile position.
 */
#include "core/watermark/watermark.h"

#include <mutex>
#include <utility>

#include "core/base/utf8.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/json/record.h"
#include "core/watermark/fonts.h"
#include "core/watermark/normalize.h"

namespace lumeto {

namespace {

// An unreadable size or time becomes 0 instead of an error, so a fingerprint or a key can still be
// formed.
uint64_t or_zero(const IoResult<uint64_t>& r) { return r ? *r : 0; }

constexpr uint64_t LOGO_MEMORY_MARGIN = 4194304;
constexpr uint64_t MIB = 1048576;

CoreError logo_unreadable(const CoreError& e) {
  return core_error(e.kind, "Watermark logo cannot be read: " + e.message);
}

CoreError logo_is_jpeg() {
  return core_error(CoreErrorKind::unsupported, "Watermark logo must be a PNG or WebP (JPEG has no transparency)");
}

// Other errors give false here, so check_watermark goes on to load the logo and reports the
// system's reason.
bool logo_absent(const IoResult<uint64_t>& len) { return !len && len.error().kind == IoError::Kind::notFound; }

Result<LogoImage> load_logo(const FileSystem& fs, const std::string& path, const LogoMemory* memory) {
  // Only a name that names nothing is "not found"; a logo the system will not let us see (its folder
  // closed to us, say) is there, and the system's reason says why it cannot be used.
  if (const auto len = fs.file_len(path); !len) {
    if (logo_absent(len)) return core_error(CoreErrorKind::io, "Watermark logo not found: " + path);
    return core_error(CoreErrorKind::io, "Watermark logo cannot be read: " + len.error().message);
  }
  // Held until this function returns, so the conversion and premultiplying after the decode are
  // still covered by the share.
  std::optional<BudgetPermit> permit;
  if (memory) {
    auto probe = probe_image(fs, path);
    if (!probe) return logo_unreadable(probe.error());
    if (probe->format == OutputFormat::jpeg) return logo_is_jpeg();
    const uint64_t bytes = logo_memory_bytes(probe->width, probe->height);
    // Compared with the whole budget, not with what is free now: a logo that fits goes on to
    // acquire, which may wait for its share.
    if (bytes > memory->total) {
      // The need is rounded up and the total down, so the message cannot show a need that seems to
      // fit: one byte over a budget of 8 MiB reads "9 MiB of 8 MiB".
      return core_error(CoreErrorKind::tooLarge,
                        "Watermark logo is too large for the memory budget: " + std::to_string(probe->width) +
                            "\u00d7" + std::to_string(probe->height) + " px need " +
                            std::to_string((bytes + MIB - 1) / MIB) + " MiB of " + std::to_string(memory->total / MIB) +
                            " MiB");
    }
    auto granted = memory->acquire(bytes);
    if (!granted) return std::move(granted).error();
    permit = std::move(*granted);
  }
  auto decoded = open_image(fs, path);
  if (!decoded) return logo_unreadable(decoded.error());
  // Without a budget there was no probe, so this is where a JPEG is refused on that path.
  if (decoded->format == OutputFormat::jpeg) return logo_is_jpeg();
  // Must be read before to_rgba8, whose result has an alpha channel whatever the source had.
  const bool alpha_layout = has_alpha(decoded->image.layout);
  Image rgba = to_rgba8(std::move(decoded->image));
  LogoImage logo;
  if (alpha_layout) {
    // Byte 3 of every 4 is alpha. One value below 255 is enough: hasAlpha means that some pixel is
    // see-through, not merely that the file has an alpha channel.
    for (size_t i = 3; i < rgba.data.size(); i += 4) {
      if (rgba.data[i] != 255) {
        logo.hasAlpha = true;
        break;
      }
    }
  }
  logo.raster = premultiply_rgba(std::move(rgba.data), rgba.width, rgba.height);
  // The decode's share beyond the raster goes back when `permit` ends.
  if (permit) logo.memory = permit->split(logo.raster.byte_len());
  return logo;
}

}  // namespace

// Worked out in 64 bits: 30000 x 30000 pixels need 7,200,000,000 bytes plus the margin of
// 4,194,304, more than 32 bits can hold.
uint64_t logo_memory_bytes(uint32_t width, uint32_t height) {
  return 8 * uint64_t(width) * height + LOGO_MEMORY_MARGIN;
}

Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path) {
  return load_logo(fs, path, nullptr);
}

Result<LogoImage> load_watermark_logo(const FileSystem& fs, const std::string& path, const LogoMemory& memory) {
  return load_logo(fs, path, &memory);
}

// Decodes the whole logo, outside any budget, because hasAlpha depends on the pixels and not on
// the header.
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
                                          const LogoMemory& memory) {
  return prepare_watermark(fs, options, embedded_fonts(), &memory);
}

Result<SharedWatermark> prepare_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                          const EmbeddedFonts& fonts, const LogoMemory* memory) {
  // Comes before the logo and font checks, so inactive settings succeed even with a missing logo
  // or broken fonts.
  if (!watermark_is_active(options)) return SharedWatermark{};
  auto wm = std::make_shared<PreparedWatermark>();
  wm->options = normalize_watermark_options(options);
  wm->tiled = wm->options.mode == WmMode::tiled;
  if (wm->options.kind == WmKind::image) {
    auto logo = load_logo(fs, wm->options.image.path, memory);
    if (!logo) return std::move(logo).error();
    if (logo->memory) {
      // The raster and its share of the budget live and die together.
      struct Held {
        RgbaRaster raster;
        BudgetPermit memory;
      };
      auto held = std::make_shared<Held>(Held{std::move(logo->raster), std::move(*logo->memory)});
      // The aliasing constructor: the pointer shows the raster but owns all of `held`, so the
      // permit is kept until the last copy of wm->logo goes.
      wm->logo = std::shared_ptr<const RgbaRaster>(held, &held->raster);
    } else {
      wm->logo = std::make_shared<const RgbaRaster>(std::move(logo->raster));
    }
  } else if (!fonts.ok()) {
    // Reached for text marks only; a logo mark is prepared even when the fonts failed to load.
    return core_error(CoreErrorKind::internal, "Watermark fonts: " + fonts.error);
  }
  return SharedWatermark(std::move(wm));
}

// Expects normalised settings, so that inputs which normalise alike share one key. A text mark
// touches no file and its key ends in "|0,0"; a logo of 128 bytes modified at second 1700 ends in
// "|128,1700".
std::string prepared_watermark_key(const FileSystem& fs, const WatermarkOptions& n) {
  uint64_t size = 0, mtime = 0;
  if (n.kind == WmKind::image) {
    size = or_zero(fs.file_len(n.image.path));
    mtime = or_zero(fs.modified_secs(n.image.path));
  }
  // The record's JSON form names every field with its value in a fixed order.
  return json::to_json(n) + "|" + std::to_string(size) + "," + std::to_string(mtime);
}

Result<SharedWatermark> PreparedWatermarkSlot::get(const FileSystem& fs, const WatermarkOptions& options,
                                                   const LogoMemory& memory) {
  if (!watermark_is_active(options)) return SharedWatermark{};
  const std::string key = prepared_watermark_key(fs, normalize_watermark_options(options));
  auto mine = std::make_shared<Preparation>();
  {
    std::unique_lock g(lock_);
    if (kept_ && key_ == key) return kept_;
    if (auto it = preparing_.find(key); it != preparing_.end()) {
      // A copy of the pointer, because the preparing thread erases the map entry before this
      // waiter wakes.
      const std::shared_ptr<Preparation> theirs = it->second;
      // One condition variable serves all keys, so a wake-up may belong to another preparation;
      // `done` tells them apart.
      prepared_.wait(g, [&] { return theirs->done; });
      return theirs->result;
    }
    // Entered under the same lock as the lookup above, so two callers cannot both find the key
    // absent and prepare it twice.
    preparing_.emplace(key, mine);
  }
  // Whatever happens, the waiters are told.
  Result<SharedWatermark> made = catch_as_error([&] { return prepare_watermark(fs, options, memory); });
  // Declared outside the locked block, so the old watermark, if this was its last owner, is freed
  // after the lock is released.
  SharedWatermark replaced;
  {
    std::lock_guard g(lock_);
    // Erased in the same locked step that fills the slot, so a later caller finds either the entry
    // or the kept watermark. After a failure it finds neither and tries again.
    preparing_.erase(key);
    mine->result = made;
    mine->done = true;
    if (made && *made) {
      key_ = key;
      replaced = std::exchange(kept_, *made);
    }
  }
  prepared_.notify_all();
  return made;
}

// `gone` is declared before the guard and so destroyed after it, outside the lock. A preparation
// under way is not stopped and still fills the slot when it ends.
void PreparedWatermarkSlot::drop() {
  SharedWatermark gone;
  std::lock_guard g(lock_);
  gone = std::exchange(kept_, nullptr);
  key_.clear();
}

Image apply_watermark(const PreparedWatermark& wm, Image picture) {
  if (picture.width == 0 || picture.height == 0) return picture;
  const bool alpha = has_alpha(picture.layout);
  picture = alpha ? to_rgba8(std::move(picture)) : to_rgb8(std::move(picture));
  const MarkPlacement placed = mark_for_image(wm, picture.width, picture.height);
  // Refers to what `placed` holds, so `placed` must stay alive until the last stamp.
  const RgbaRaster& mark = *placed.mark;
  const auto stamp = [&](MarkPosition p) {
    if (alpha) {
      composite_onto_rgba(picture.data.data(), picture.width, picture.height, mark, p.x, p.y);
    } else {
      composite_onto_rgb(picture.data.data(), picture.width, picture.height, mark, p.x, p.y);
    }
  };
  if (wm.tiled) {
    for (MarkPosition p :
         tile_positions(picture.width, picture.height, mark.width, mark.height,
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

// The first problem found is returned, so the order of the checks decides which one is shown.
std::vector<WatermarkIssue> check_watermark(const FileSystem& fs, const WatermarkOptions& options,
                                            const EmbeddedFonts& fonts) {
  if (!options.enabled) return {};
  const WatermarkOptions n = normalize_watermark_options(options);
  if (n.kind == WmKind::image) {
    const std::string& path = n.image.path;
    if (utf8_trim_white_space(path).empty()) return {{WatermarkIssueCode::logoMissing, true, ""}};
    if (logo_absent(fs.file_len(path))) return {{WatermarkIssueCode::logoMissing, true, path}};
    if (auto logo = load_watermark_logo(fs, path); !logo)
      return {{WatermarkIssueCode::logoUnreadable, true, logo.error().message}};
    // Compared only once the logo has loaded; a logo chosen without a fingerprint is never
    // reported as changed.
    if (n.image.fingerprint) {
      const Fingerprint now{or_zero(fs.file_len(path)), or_zero(fs.modified_secs(path))};
      if (now != *n.image.fingerprint) return {{WatermarkIssueCode::logoChanged, false, path}};
    }
    return {};
  }
  if (utf8_trim_white_space(n.text.content).empty()) return {{WatermarkIssueCode::textEmpty, false, ""}};
  if (!fonts.ok()) return {{WatermarkIssueCode::fontError, true, fonts.error}};
  const auto missing = find_unsupported_chars(n.text.content, n.text.font, n.text.bold);
  if (missing.empty()) return {};
  std::string detail;
  // At most twelve characters are listed, in the order find_unsupported_chars gives them.
  for (size_t i = 0; i < missing.size() && i < 12; ++i) utf8_append(detail, missing[i]);
  return {{WatermarkIssueCode::unsupportedGlyph, false, detail}};
}

}  // namespace lumeto
