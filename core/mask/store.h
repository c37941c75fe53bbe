#pragma once
// The mask store: one sealed group of four files per picture in the folder "refine" of the data
// folder, named by a key of the picture's path text:
//   key.base.png  the starting mask (8-bit grey PNG, the picture's size)
//   key.ops.json  the edit list, a RefineSession as compact JSON
//   key.mask.png  the edited mask (8-bit grey PNG, the picture's size)
//   key.meta      the seal: "LMREFINE1\nw=<width>\nh=<height>\nfp=<16 hex digits>\n"
// A group without a meta file is absent; one whose meta names another size or fingerprint than the
// picture as decoded now is stale. Masks in memory are width × height bytes, row by row, 0 removed
// and 255 kept.
//
// A save replaces the group as one: it writes the new files beside the old under temporary names
// (as replace_file names them), then commits them by giving a journal its name, key.journal,
// listing those temporaries ("LMREFINEJOURNAL1\n", then one name a line), renames each over its
// group file and removes the journal. A save that stops before the commit, failed or killed,
// leaves the old group as it was; one that stops after is finished by whoever next opens, saves
// or clears the group, or by the sweep at start-up. So a reader sees the old group or the new one,
// whole, never none, and a store without journals (every store of earlier versions) reads as it
// always did. Saves, clears and the two loads of one key serialise on a per-key lock of the
// process (RefineKeyLock); a caller that reads, rebuilds and saves a group holds it across all of
// it (the lock is recursive, so the store's own functions may be called while holding it).
// Readers go through the FileSystem they are given; writes, removals, the folder and the journal
// (which a reader, too, may have to finish) go to the operating system directly. Reads are capped at MASK_ALLOC_LIMIT bytes per file and stored masks
// are decoded within the same limit, so a hostile file is an error, never a crash or a huge
// allocation. Any thread may call every function.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/image/image.h"
#include "core/io/fs.h"
#include "core/records/mask_ops.h"

namespace lumeto {

// The most bytes one stored file may hold, and the most a stored mask may take when decoded.
inline constexpr uint64_t MASK_ALLOC_LIMIT = 536870912;

// The store of one data folder, a value held beside the preview cache: the jobs, the editor and
// every recipe that applies masks find the folder here.
struct MaskStore {
  std::string dir;  // refine_store_dir of the data folder
};

std::string refine_store_dir(std::string_view data_dir);

// FNV-1a 64 of the path's text (invalid UTF-8 read as U+FFFD), as 16 lower-case hex digits. The
// text counts exactly as given: two spellings of one file are two keys.
std::string refine_key(std::string_view picture_path);
std::string refine_base_path(std::string_view store_dir, std::string_view key);
std::string refine_ops_path(std::string_view store_dir, std::string_view key);
std::string refine_mask_path(std::string_view store_dir, std::string_view key);
std::string refine_meta_path(std::string_view store_dir, std::string_view key);

// FNV-1a 64 over the width and height (4 bytes little-endian each), then every sample of the
// decoded picture in memory order, wider samples least significant byte first.
uint64_t image_fingerprint(const Image& picture);

// image_fingerprint taken in two steps: the first bytes of a picture of 8-bit samples as they
// become final (core/mask/decode.h), then the rest once the whole picture is there. One thread at a
// time may use an object.
class PictureFingerprint {
 public:
  PictureFingerprint(uint32_t width, uint32_t height);
  // The next n bytes of the picture's samples, in memory order.
  void add(const uint8_t* bytes, size_t n);
  size_t bytes_added() const { return added_; }
  // image_fingerprint(picture), reading only the bytes after those added when `picture` has the
  // size given and 8-bit samples; otherwise the whole picture again.
  uint64_t finish(const Image& picture) const;

 private:
  uint32_t width_, height_;
  uint64_t hash_;
  size_t added_ = 0;
};

struct RefineMeta {
  uint32_t w = 0;
  uint32_t h = 0;
  uint64_t fp = 0;
  bool operator==(const RefineMeta&) const = default;
};

std::optional<RefineMeta> parse_refine_meta(std::string_view text);
std::string format_refine_meta(const RefineMeta& meta);

// "mask length does not match size" (invalidOptions) when `mask` holds fewer than width × height
// bytes; only the first width × height are written.
Result<std::vector<uint8_t>> encode_mask_png(std::span<const uint8_t> mask, uint32_t width, uint32_t height);

// The whole file (read_whole_file up to MASK_ALLOC_LIMIT bytes); none when the file does not
// exist; other errors as CoreErrors (io, corrupt for a cut-off read).
Result<std::optional<std::vector<uint8_t>>> read_optional_file(const FileSystem& fs, const std::string& path);

struct RefineMissing {
  bool operator==(const RefineMissing&) const = default;
};
struct RefineStale {
  bool operator==(const RefineStale&) const = default;
};
struct RefineLoaded {
  std::optional<std::vector<uint8_t>> base;  // the starting mask, width × height bytes
  std::optional<std::string> session_text;   // the ops file as stored, when present and UTF-8
  bool operator==(const RefineLoaded&) const = default;
};
using RefineState = std::variant<RefineMissing, RefineStale, RefineLoaded>;

// The group as the editor sees it, for a picture of this size and fingerprint. A stored file that
// cannot be read, or a starting mask that is not a decodable PNG, is an error.
Result<RefineState> load_refine_state(const FileSystem& fs, std::string_view store_dir, std::string_view picture_path,
                                      uint32_t width, uint32_t height, uint64_t fingerprint);

struct SavedMask {
  std::vector<uint8_t> mask;  // meta.w × meta.h bytes
  RefineMeta meta;
};

// The edited mask with its seal, for the pipeline; none without a meta or a mask file. The caller
// compares the seal with the picture. Errors: "refine meta unreadable" (corrupt), "refine mask size
// differs from its meta" (corrupt), a read error, or the PNG decoder's error.
Result<std::optional<SavedMask>> load_saved_mask(const FileSystem& fs, std::string_view store_dir,
                                                 std::string_view picture_path);

// Writes a group for a picture of this size and fingerprint: the folder, then the starting mask
// when `write_base` is set (else the stored one stays), the edit list (its cursor cut to the list's
// length), the edited mask and the new seal, committed as one. Error texts: "Cannot create the
// mask folder: " or "Cannot save the mask: " followed by the system's text, or "mask length does
// not match size"; after a failure the group is the old one, or (a rename after the commit failed)
// the new one once a later open finishes it.
Status<std::string> save_refine_session(std::string_view store_dir, std::string_view picture_path, uint32_t width,
                                        uint32_t height, uint64_t fingerprint, std::span<const uint8_t> base,
                                        std::span<const uint8_t> mask, const RefineSession& session, bool write_base);
// The save of a new mask with an empty edit list (what save_refine_session writes for the same mask
// as both masks, `write_base` set), from the mask's PNG already made by encode_mask_png, so a caller
// can make it beside other work.
Status<std::string> save_new_refine_mask(std::string_view store_dir, std::string_view picture_path, uint32_t width,
                                         uint32_t height, uint64_t fingerprint, std::span<const uint8_t> mask_png);

// Removes the group's files in the order meta, journal (so that no unfinished save brings the
// group back), mask, base, ops, skipping absent ones; any other failure stops it with "Cannot
// remove the saved mask: " followed by the system's text.
Status<std::string> clear_refine_group(std::string_view store_dir, std::string_view picture_path);

// True when both the meta file and the mask file of the group exist as regular files, links
// followed as the readers follow them; a file whose metadata cannot be read counts as absent. Asks
// the operating system directly.
bool refine_has_mask(std::string_view store_dir, std::string_view picture_path);

// A save killed part-way leaves the temporaries of the group's files (key.base.tmp<pid>-<n>,
// key.ops.tmp…, key.mask.tmp…, key.tmp…) in the store folder, and its journal when it had
// committed. Finishes every committed save, then removes the temporaries whose process no longer
// exists, and no other file; run at start-up. Failures are ignored.
void remove_abandoned_refine_temporaries(std::string_view store_dir);

// Tests only: a function every save calls after each of its steps (core/mask/store.cpp lists them),
// so that a test can stop a save there, as a kill would. One relaxed load per step when unset.
void set_refine_save_step_hook_for_testing(void (*hook)());

// Holds the process's lock of one picture's group for its lifetime. Recursive per thread.
class RefineKeyLock {
 public:
  RefineKeyLock(std::string_view store_dir, std::string_view picture_path);
  ~RefineKeyLock();
  RefineKeyLock(const RefineKeyLock&) = delete;
  RefineKeyLock& operator=(const RefineKeyLock&) = delete;

  struct Slot;

 private:
  std::string id_;
  Slot* slot_;
};

}  // namespace lumeto
