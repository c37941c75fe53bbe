#include "core/mask/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/base/utf8.h"
#include "core/codec/png.h"
#include "core/codec/probe.h"
#include "core/image/pixels.h"
#include "core/io/path.h"
#include "core/io/replace_file.h"
#include "core/mask/fnv1a.h"
#include "core/json/value.h"
#include "core/records/mask_ops.h"

namespace lumeto {
namespace {

std::string hex16(uint64_t v) {
  // Sixteen digits and the closing NUL. The value is padded with zeros, so 255 gives
  // "00000000000000ff"; the clean-up of temporaries looks for exactly 16 lower-case digits.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string group_file(std::string_view store_dir, std::string_view key, std::string_view suffix) {
  std::string name(key);
  name += suffix;
  return join_path(store_dir, name);
}

// Unsigned number text: one optional "+", then at least one digit of the base, nothing else.
template <class U>
std::optional<U> read_unsigned(std::string_view v, int base) {
  // std::from_chars does not accept a plus sign, so one is taken off first; "++5" is still
  // refused, and so is a minus sign for an unsigned type.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  U out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out, base);
  // Refuses overflow as well as leftovers: 4294967296 does not fit a 32-bit value, and "0x10" in
  // base 16 stops at the x after reading 0.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

CoreError mask_length_error() { return core_error(CoreErrorKind::invalidOptions, "mask length does not match size"); }

// A stored mask PNG as width × height grey bytes.
Result<Image> decode_stored_mask(const std::vector<uint8_t>& png) {
  // The limit is handed to the decoder so that a damaged file cannot make it allocate without
  // bound. The conversion after it gives one byte per pixel even when the stored PNG has another
  // layout.
  auto decoded = decode_png_bytes(png, MASK_ALLOC_LIMIT);
  if (!decoded) return std::move(decoded.error());
  return to_l8(std::move(*decoded));
}

std::string as_text(std::vector<uint8_t>&& bytes) { return std::string(bytes.begin(), bytes.end()); }

IoError system_error(int err) { return IoError::from_errno(err); }

// Removes one file; an absent one is no failure.
IoResult<Ok> remove_if_present(const std::string& path) {
  if (path.find('\0') != std::string::npos) return IoError::nul_in_path();
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok{};
  return system_error(errno);
}

}  // namespace

// ---- Names ----

std::string refine_store_dir(std::string_view data_dir) { return join_path(data_dir, "refine"); }

std::string refine_key(std::string_view picture_path) {
  const std::string text = path_text(picture_path);
  return hex16(fnv1a(FNV1A_OFFSET, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string refine_base_path(std::string_view store_dir, std::string_view key) {
  return group_file(store_dir, key, ".base.png");
}
std::string refine_ops_path(std::string_view store_dir, std::string_view key) {
  return group_file(store_dir, key, ".ops.json");
}
std::string refine_mask_path(std::string_view store_dir, std::string_view key) {
  return group_file(store_dir, key, ".mask.png");
}
std::string refine_meta_path(std::string_view store_dir, std::string_view key) {
  return group_file(store_dir, key, ".meta");
}

namespace {

uint64_t size_fingerprint(uint32_t width, uint32_t height) {
  uint8_t size[8];
  for (int i = 0; i < 4; ++i) {
    size[i] = uint8_t(width >> (8 * i));
    size[4 + i] = uint8_t(height >> (8 * i));
  }
  return fnv1a(FNV1A_OFFSET, size, sizeof size);
}

}  // namespace

uint64_t image_fingerprint(const Image& picture) {
  uint64_t hash = size_fingerprint(picture.width, picture.height);
  const unsigned sample = bytes_per_sample(picture.layout);
  if (std::endian::native == std::endian::little || sample == 1) {
    return fnv1a(hash, picture.data.data(), picture.data.size());
  }
  // Wider samples are native in memory: feed each one least significant byte first.
  for (size_t i = 0; i + sample <= picture.data.size(); i += sample) {
    for (unsigned b = sample; b-- > 0;) hash = (hash ^ picture.data[i + b]) * FNV1A_PRIME;
  }
  return hash;
}

PictureFingerprint::PictureFingerprint(uint32_t width, uint32_t height)
    : width_(width), height_(height), hash_(size_fingerprint(width, height)) {}

// Bytes must come in the order of the picture's data, starting at its first byte; how they are
// divided between calls makes no difference. They are not kept, so finish cannot check them
// against the picture.
void PictureFingerprint::add(const uint8_t* bytes, size_t n) {
  hash_ = fnv1a(hash_, bytes, n);
  added_ += n;
}

uint64_t PictureFingerprint::finish(const Image& picture) const {
  if (added_ == 0 || picture.width != width_ || picture.height != height_ || bytes_per_sample(picture.layout) != 1 ||
      added_ > picture.data.size())
    return image_fingerprint(picture);
  return fnv1a(hash_, picture.data.data() + added_, picture.data.size() - added_);
}

// ---- Meta ----

std::optional<RefineMeta> parse_refine_meta(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::optional<uint32_t> w, h;
  std::optional<uint64_t> fp;
  bool first = true;
  size_t at = 0;
  while (at < text.size()) {
    const size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
    if (first) {
      if (line != "LMREFINE1") return std::nullopt;
      first = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "w")
      w = read_unsigned<uint32_t>(value, 10);
    else if (key == "h")
      h = read_unsigned<uint32_t>(value, 10);
    else if (key == "fp")
      fp = read_unsigned<uint64_t>(value, 16);
  }
  if (!w || !h || !fp) return std::nullopt;
  return RefineMeta{*w, *h, *fp};
}

std::string format_refine_meta(const RefineMeta& meta) {
  return "LMREFINE1\nw=" + std::to_string(meta.w) + "\nh=" + std::to_string(meta.h) + "\nfp=" + hex16(meta.fp) + "\n";
}

Result<std::vector<uint8_t>> encode_mask_png(std::span<const uint8_t> mask, uint32_t width, uint32_t height) {
  // Multiplied in 64 bits, since 65536 × 65536 would wrap to 0 in 32 bits and let a mask of any
  // length pass.
  const uint64_t n = uint64_t(width) * height;
  // A mask longer than the picture is accepted and its first n bytes are used; a shorter one is
  // refused.
  if (mask.size() < n || (mask.empty() && n != 0)) return mask_length_error();
  auto png = encode_grey_png(mask.first(size_t(n)), width, height);
  if (!png) return std::move(png.error());
  return std::move(*png);
}

// ---- The per-key lock ----

struct RefineKeyLock::Slot {
  // Recursive, so that a job can hold the group's lock while it calls the load and save functions,
  // which take it again.
  std::recursive_mutex mutex;
  // Counts those who hold the lock and those who wait for it; read and changed only under
  // slots_lock().
  size_t users = 0;
};

namespace {
std::mutex& slots_lock() {
  static std::mutex m;
  return m;
}
// Nodes of a map stay put while others come and go, so a slot may be used outside the map's lock.
std::map<std::string, RefineKeyLock::Slot>& slots() {
  static std::map<std::string, RefineKeyLock::Slot> s;
  return s;
}

RefineKeyLock::Slot* lock_group(const std::string& id) {
  RefineKeyLock::Slot* slot;
  {
    std::lock_guard g(slots_lock());
    slot = &slots()[id];
    ++slot->users;
  }
  slot->mutex.lock();
  return slot;
}

void unlock_group(const std::string& id, RefineKeyLock::Slot* slot) {
  slot->mutex.unlock();
  std::lock_guard g(slots_lock());
  if (--slot->users == 0) slots().erase(id);
}

// The lock that RefineKeyLock takes, by the group's id: the store folder joined with the key.
class GroupLock {
 public:
  explicit GroupLock(std::string id) : id_(std::move(id)), slot_(lock_group(id_)) {}
  ~GroupLock() { unlock_group(id_, slot_); }
  GroupLock(const GroupLock&) = delete;
  GroupLock& operator=(const GroupLock&) = delete;

 private:
  std::string id_;
  RefineKeyLock::Slot* slot_;
};

}  // namespace

RefineKeyLock::RefineKeyLock(std::string_view store_dir, std::string_view picture_path)
    : id_(join_path(store_dir, refine_key(picture_path))), slot_(lock_group(id_)) {}

RefineKeyLock::~RefineKeyLock() { unlock_group(id_, slot_); }

// ---- The journal ----

namespace {

// The name part that each group file's temporaries keep (replace_temp_path drops the last
// extension), and the file's own ending.
struct GroupPart {
  std::string_view kept, ending;
};
constexpr GroupPart GROUP_PARTS[] = {
    {".base", ".base.png"}, {".ops", ".ops.json"}, {".mask", ".mask.png"}, {"", ".meta"}};

const GroupPart* group_part(std::string_view kept) {
  for (const GroupPart& p : GROUP_PARTS)
    if (p.kept == kept) return &p;
  return nullptr;
}

constexpr std::string_view JOURNAL_HEADER = "LMREFINEJOURNAL1\n";
// Far above what a journal of four names takes; a larger file is not one.
constexpr uint64_t JOURNAL_LIMIT = 4096;

std::string journal_path(std::string_view store_dir, std::string_view key) {
  return group_file(store_dir, key, ".journal");
}

bool is_key(std::string_view text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// One rename a committed save still owes: a temporary and the group file it becomes, both names
// in the store folder.
struct Owed {
  std::string temporary, target;
};

// The renames a journal of `key` lists, in its order; none when the text is not such a journal:
// every line the name of a temporary of one of the key's files, each file at most once.
std::optional<std::vector<Owed>> parse_journal(std::string_view text, std::string_view key) {
  if (!text.starts_with(JOURNAL_HEADER) || !text.ends_with('\n')) return std::nullopt;
  text.remove_prefix(JOURNAL_HEADER.size());
  std::vector<Owed> owed;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view name = text.substr(0, lf);
    text.remove_prefix(lf + 1);
    const size_t tmp = name.rfind(".tmp");
    if (!name.starts_with(key) || tmp == std::string_view::npos || tmp < key.size() ||
        temp_writer_pid(name.substr(tmp + 4)) <= 0)
      return std::nullopt;
    const GroupPart* part = group_part(name.substr(key.size(), tmp - key.size()));
    if (!part) return std::nullopt;
    std::string target = std::string(key) + std::string(part->ending);
    for (const Owed& o : owed)
      if (o.target == target) return std::nullopt;
    owed.push_back({std::string(name), std::move(target)});
  }
  return owed;
}

// Finishes the save of `key` whose journal is in the folder, if any: each temporary it lists that
// is still there takes its group name (one that is gone was renamed already), then the journal
// goes. A file under the journal's name that is not a journal is removed, having renamed nothing
// (a save writes its journal whole, by rename). The temporaries of a save that stopped before its
// journal are left to the sweep of ended writers.
IoResult<Ok> finish_committed_save(const std::string& dir, const std::string& key) {
  const std::string journal = journal_path(dir, key);
  const LocalFs fs;
  if (auto len = fs.file_len(journal); !len) {
    if (len.error().kind == IoError::Kind::notFound) return Ok{};
    return len.error();
  } else if (*len > JOURNAL_LIMIT) {
    return remove_if_present(journal);
  }
  auto bytes = read_whole_file(fs, journal, JOURNAL_LIMIT);
  if (!bytes) return bytes.error();
  const auto owed = parse_journal(as_text(std::move(*bytes)), key);
  for (const Owed& o : owed ? *owed : std::vector<Owed>{}) {
    const std::string from = join_path(dir, o.temporary), to = join_path(dir, o.target);
    if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return system_error(errno);
  }
  return remove_if_present(journal);
}

}  // namespace

// ---- Reading ----

Result<std::optional<std::vector<uint8_t>>> read_optional_file(const FileSystem& fs, const std::string& path) {
  auto bytes = read_whole_file(fs, path, MASK_ALLOC_LIMIT);
  if (bytes) return std::optional<std::vector<uint8_t>>(std::move(*bytes));
  if (bytes.error().kind == IoError::Kind::notFound) return std::optional<std::vector<uint8_t>>();
  return core_error_from_io(bytes.error());
}

namespace {

// The meta of `key` as the last save left it, with the key's lock held by the caller: a save cut
// short after its commit is finished first. Empty when the picture has no saved refinement.
Result<std::optional<std::string>> read_settled_meta(const FileSystem& fs, std::string_view store_dir,
                                                     const std::string& key) {
  if (auto finished = finish_committed_save(std::string(store_dir), key); !finished) {
    return core_error_from_io(finished.error());
  }
  auto bytes = read_optional_file(fs, refine_meta_path(store_dir, key));
  if (!bytes) return std::move(bytes.error());
  if (!*bytes) return std::optional<std::string>();
  return std::optional<std::string>(as_text(std::move(**bytes)));
}

}  // namespace

Result<RefineState> load_refine_state(const FileSystem& fs, std::string_view store_dir, std::string_view picture_path,
                                      uint32_t width, uint32_t height, uint64_t fingerprint) {
  RefineKeyLock lock(store_dir, picture_path);
  const std::string key = refine_key(picture_path);
  auto meta_text = read_settled_meta(fs, store_dir, key);
  if (!meta_text) return std::move(meta_text.error());
  if (!*meta_text) return RefineState(RefineMissing{});
  if (!utf8_is_valid(**meta_text)) return RefineState(RefineStale{});
  const auto meta = parse_refine_meta(**meta_text);
  if (!meta || *meta != RefineMeta{width, height, fingerprint}) return RefineState(RefineStale{});

  RefineLoaded loaded;
  auto base_bytes = read_optional_file(fs, refine_base_path(store_dir, key));
  if (!base_bytes) return std::move(base_bytes.error());
  if (*base_bytes) {
    auto base = decode_stored_mask(**base_bytes);
    if (!base) return std::move(base.error());
    if (base->width != width || base->height != height) return RefineState(RefineStale{});
    loaded.base = std::move(base->data);
  }
  auto ops_bytes = read_optional_file(fs, refine_ops_path(store_dir, key));
  if (!ops_bytes) return std::move(ops_bytes.error());
  if (*ops_bytes) {
    std::string text = as_text(std::move(**ops_bytes));
    if (utf8_is_valid(text)) loaded.session_text = std::move(text);
  }
  return RefineState(std::move(loaded));
}

Result<std::optional<SavedMask>> load_saved_mask(const FileSystem& fs, std::string_view store_dir,
                                                 std::string_view picture_path) {
  RefineKeyLock lock(store_dir, picture_path);
  const std::string key = refine_key(picture_path);
  auto meta_text = read_settled_meta(fs, store_dir, key);
  if (!meta_text) return std::move(meta_text.error());
  if (!*meta_text) return std::optional<SavedMask>();
  const auto meta = utf8_is_valid(**meta_text) ? parse_refine_meta(**meta_text) : std::nullopt;
  if (!meta) return core_error(CoreErrorKind::corrupt, "refine meta unreadable");

  auto mask_bytes = read_optional_file(fs, refine_mask_path(store_dir, key));
  if (!mask_bytes) return std::move(mask_bytes.error());
  if (!*mask_bytes) return std::optional<SavedMask>();
  auto mask = decode_stored_mask(**mask_bytes);
  if (!mask) return std::move(mask.error());
  if (mask->width != meta->w || mask->height != meta->h) {
    return core_error(CoreErrorKind::corrupt, "refine mask size differs from its meta");
  }
  return std::optional<SavedMask>(SavedMask{std::move(mask->data), *meta});
}

// ---- Writing ----

namespace {

std::atomic<void (*)()> save_step_hook{nullptr};

void save_step() {
  if (auto hook = save_step_hook.load(std::memory_order_relaxed)) hook();
}

// The temporaries of a save until its journal commits them; removed when the save stops before.
struct Staged {
  std::vector<Owed> files;  // full paths
  bool committed = false;
  ~Staged() {
    if (!committed)
      for (const Owed& f : files) ::unlink(f.temporary.c_str());
  }
};

// A save in steps, each of which a killed process may stop after:
//   1. any earlier committed save of the group is finished;
//   2. each new file is written whole beside the old under a temporary name;
//   3. the journal, naming the temporaries, takes its name (by rename): the commit;
//   4. each temporary is renamed over its group file, the meta last;
//   5. the journal is removed.
// Until 3 the old group stands untouched, and the temporaries go with the next sweep; from 3 on,
// whoever next opens the group, saves or clears it, or the next start-up, finishes 4 and 5. So the
// group reads as the old one or the new one, whole.
//
// `base_png` and `mask_png` give the two PNGs when their step comes (Result<std::span<const
// uint8_t>>); `base_png` is asked only when `write_base` is set.
template <class BasePng, class MaskPng>
Status<std::string> save_group(std::string_view store_dir, std::string_view picture_path, uint32_t width,
                               uint32_t height, uint64_t fingerprint, bool write_base, const BasePng& base_png,
                               const RefineSession& session, const MaskPng& mask_png) {
  RefineKeyLock lock(store_dir, picture_path);
  const std::string dir(store_dir), key = refine_key(picture_path);
  if (auto made = LocalFs().create_dir_all(dir); !made) {
    return fail("Cannot create the mask folder: " + made.error().message);
  }
  const auto cannot_save = [](const IoError& e) { return fail("Cannot save the mask: " + e.message); };
  if (auto finished = finish_committed_save(dir, key); !finished) return cannot_save(finished.error());
  save_step();

  Staged staged;
  const auto stage = [&](const std::string& path, std::span<const uint8_t> bytes) -> IoResult<Ok> {
    // A folder under a group file's name would stop its rename after the commit: refused before.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return system_error(EISDIR);
    auto tmp = write_temporary(path, bytes);
    if (!tmp) return tmp.error();
    staged.files.push_back({std::move(*tmp), path});
    save_step();
    return Ok{};
  };
  const auto text = [](const std::string& t) {
    return std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  };

  if (write_base) {
    auto png = base_png();
    if (!png) return fail(std::move(png.error().message));
    if (auto w = stage(refine_base_path(dir, key), *png); !w) return cannot_save(w.error());
  }
  std::string ops_text;
  if (session.cursor <= session.ops.size()) {
    ops_text = json::to_json(session);
  } else {
    RefineSession cut = session;
    cut.cursor = cut.ops.size();
    ops_text = json::to_json(cut);
  }
  if (auto w = stage(refine_ops_path(dir, key), text(ops_text)); !w) return cannot_save(w.error());
  auto png = mask_png();
  if (!png) return fail(std::move(png.error().message));
  if (auto w = stage(refine_mask_path(dir, key), *png); !w) return cannot_save(w.error());
  if (auto w = stage(refine_meta_path(dir, key), text(format_refine_meta({width, height, fingerprint}))); !w) {
    return cannot_save(w.error());
  }

  // The journal may name only temporaries that are on the disk.
  if (auto flushed = flush_folder(dir); !flushed) return cannot_save(flushed.error());
  std::string journal(JOURNAL_HEADER);
  for (const Owed& f : staged.files) (journal += path_file_name(f.temporary)) += '\n';
  if (auto w = replace_file(journal_path(dir, key), text(journal)); !w) return cannot_save(w.error());
  staged.committed = true;
  save_step();

  for (const Owed& f : staged.files) {
    // A failure leaves the journal, for the next one to open the group to finish.
    if (::rename(f.temporary.c_str(), f.target.c_str()) != 0) return cannot_save(system_error(errno));
    save_step();
  }
  // A journal left here renames nothing more: its temporaries are gone.
  (void)remove_if_present(journal_path(dir, key));
  save_step();
  return Ok{};
}

}  // namespace

void set_refine_save_step_hook_for_testing(void (*hook)()) { save_step_hook.store(hook, std::memory_order_relaxed); }

Status<std::string> save_refine_session(std::string_view store_dir, std::string_view picture_path, uint32_t width,
                                        uint32_t height, uint64_t fingerprint, std::span<const uint8_t> base,
                                        std::span<const uint8_t> mask, const RefineSession& session, bool write_base) {
  using Png = Result<std::span<const uint8_t>>;
  // A new mask with nothing edited yet is stored twice; its PNG is made once.
  std::vector<uint8_t> base_png;
  const auto make_base = [&]() -> Png {
    auto png = encode_mask_png(base, width, height);
    if (!png) return std::move(png.error());
    base_png = std::move(*png);
    return std::span<const uint8_t>(base_png);
  };
  std::vector<uint8_t> mask_png;
  const auto make_mask = [&]() -> Png {
    const bool same_as_base = write_base && mask.size() == base.size() &&
                              (mask.data() == base.data() || std::equal(mask.begin(), mask.end(), base.begin()));
    if (same_as_base) return std::span<const uint8_t>(base_png);
    auto png = encode_mask_png(mask, width, height);
    if (!png) return std::move(png.error());
    mask_png = std::move(*png);
    return std::span<const uint8_t>(mask_png);
  };
  return save_group(store_dir, picture_path, width, height, fingerprint, write_base, make_base, session, make_mask);
}

Status<std::string> save_new_refine_mask(std::string_view store_dir, std::string_view picture_path, uint32_t width,
                                         uint32_t height, uint64_t fingerprint, std::span<const uint8_t> mask_png) {
  // The given PNG is stored as it is, both as base and as mask, beside an empty list. It must have
  // the stated width and height: with another size, load_refine_state answers stale and
  // load_saved_mask answers corrupt.
  const auto given = [&]() -> Result<std::span<const uint8_t>> { return mask_png; };
  return save_group(store_dir, picture_path, width, height, fingerprint, true, given, RefineSession{}, given);
}

Status<std::string> clear_refine_group(std::string_view store_dir, std::string_view picture_path) {
  RefineKeyLock lock(store_dir, picture_path);
  const std::string key = refine_key(picture_path);
  // Once the meta is gone the group reads as absent; the journal of a save not yet finished goes
  // next, so that nothing brings the group back.
  for (const std::string& path :
       {refine_meta_path(store_dir, key), journal_path(store_dir, key), refine_mask_path(store_dir, key),
        refine_base_path(store_dir, key), refine_ops_path(store_dir, key)}) {
    if (auto removed = remove_if_present(path); !removed) {
      return fail("Cannot remove the saved mask: " + removed.error().message);
    }
  }
  return Ok{};
}

bool refine_has_mask(std::string_view store_dir, std::string_view picture_path) {
  // Looks at the names only, without the lock and without reading the files. The answer can change
  // while a save runs, and a group made for older picture content still counts.
  const std::string key = refine_key(picture_path);
  const auto regular = [](const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  return regular(refine_meta_path(store_dir, key)) && regular(refine_mask_path(store_dir, key));
}

void remove_abandoned_refine_temporaries(std::string_view store_dir) {
  const std::string dir(store_dir);
  // The committed saves first: their temporaries are the new groups.
  if (auto entries = LocalFs().read_dir(dir)) {
    for (const FsEntry& e : *entries) {
      const std::string name = path_file_name(e.path);
      if (!name.ends_with(".journal") || !is_key(std::string_view(name).substr(0, name.size() - 8))) continue;
      const std::string key(name.substr(0, 16));
      const GroupLock lock(join_path(dir, key));
      (void)finish_committed_save(dir, key);
    }
  }
  remove_abandoned_temporaries(dir, [](std::string_view stem) {
    return stem.size() >= 16 && is_key(stem.substr(0, 16)) && group_part(stem.substr(16));
  });
}

}  // namespace lumeto
