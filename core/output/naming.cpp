/*
 * Turns rename options and source paths into output file names, and writes files under names not
 * yet taken. The planner and the writer share sanitize_stem, candidate_name and lower_name, so
 * both build and compare names by the same rules; a change to one of these changes both. The
 * planner touches no file and remembers its choices in a local set. The writer takes a finished
 * stem from its caller and combines a cached listing of the folder with process-wide claims, both
 * guarded by one lock that is released while the bytes are written.
 */
#include "core/output/naming.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/base/utf8.h"
#include "core/frame/geometry.h"

namespace lumeto {

namespace {

// Covers the control characters below 0x20, DEL and the range up to 0x9F, plus the characters
// Windows does not allow in file names, among them both path separators.
bool is_forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
  }
}

// Mixed runs go too: "a. ." becomes "a". The result points into the argument, so the text behind
// it must outlive it.
std::string_view trim_trailing_dots_and_blanks(std::string_view s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// Device names that Windows reserves. They are upper case because is_reserved_device_name raises
// its text before searching.
constexpr std::array<std::string_view, 22> kReserved = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                        "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                        "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The first try carries no number, so counting is visible from 2 on: "photo", "_1200x800", 2 and
// "jpg" give "photo_1200x800_2.jpg". The extension comes without its dot.
std::string candidate_name(std::string_view stem, std::string_view tag, uint32_t n, std::string_view ext) {
  std::string name(stem);
  name += tag;
  if (n > 1) {
    name += '_';
    name += std::to_string(n);
  }
  name += '.';
  name += ext;
  return name;
}

// Holds lower-cased names, so look up only text that has been through lower_name.
std::unordered_set<std::string> lowered_entries(const FileSystem& fs, const std::string& folder) {
  std::unordered_set<std::string> names;
  auto listing = fs.read_dir(folder);
  if (!listing) return names;  // an unreadable folder holds nothing we could collide with
  for (const FsEntry& e : listing.value()) names.insert(lower_name(path_file_name(e.path)));
  return names;
}

// The tag and extension come from the program, not the user, but a name must stay a plain
// component whatever they hold.
bool plain_component(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit cp = utf8_decode(text, i);
    if (is_forbidden(cp.value)) return false;
    i += cp.len;
  }
  return true;
}

}  // namespace

RenameOptions default_rename_options() { return RenameOptions{}; }

// Joins prefix, old name, counter and suffix in that order, leaving out the empty or disabled ones
// so that no stray separator appears. With prefix "trip", start 1, padding 3 and separator "-",
// the stem "IMG" at index 2 becomes "trip-IMG-003". The result may still hold forbidden
// characters; sanitize_stem deals with those.
std::string apply_rename(const RenameOptions& o, std::string_view stem, uint64_t index) {
  if (!o.enabled) return std::string(stem);
  std::vector<std::string> parts;
  if (!o.prefix.empty()) parts.push_back(o.prefix);
  if (o.keepName) parts.emplace_back(stem);
  if (o.numbering) {
    std::string digits = std::to_string(uint64_t(o.start) + index);
    // Padding only adds zeros, up to 12 digits in total. A longer number is kept whole: 1234 with
    // padding 3 stays 1234.
    const size_t width = std::min<size_t>(o.padding, MAX_COUNTER_DIGITS);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    parts.push_back(std::move(digits));
  }
  if (!o.suffix.empty()) parts.push_back(o.suffix);
  // Options that are enabled but contribute nothing fall back to the old name rather than to an
  // empty one.
  if (parts.empty()) return std::string(stem);
  std::string out = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    out += o.separator;
    out += parts[i];
  }
  return out;
}

// Puts one underscore per forbidden character, not per byte, and copies the rest as it is. As '_'
// is itself allowed, the result equals the input exactly when nothing was forbidden, which
// validate_name_part relies on.
std::string replace_forbidden_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit cp = utf8_decode(text, i);
    if (is_forbidden(cp.value)) {
      out += '_';
    } else {
      out.append(text.substr(i, cp.len));
    }
    i += cp.len;
  }
  return out;
}

bool is_reserved_device_name(std::string_view text) {
  std::string_view s = trim_trailing_dots_and_blanks(utf8_trim_white_space(text));
  // Compares only the part before the first dot, so "con.txt" counts as CON. Without a dot, find
  // gives npos and the whole text is kept.
  s = s.substr(0, s.find('.'));
  std::string upper(s);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return std::find(kReserved.begin(), kReserved.end(), upper) != kReserved.end();
}

// The order matters. Replacing first turns a leading tab into '_' before trimming could drop it,
// and the fallback comes after trimming because a stem of blanks or dots is empty only then. The
// device name test sees the shortened text; "con" becomes "con_".
std::string sanitize_stem(std::string_view stem) {
  const std::string replaced = replace_forbidden_chars(stem);
  std::string out(trim_trailing_dots_and_blanks(utf8_trim_white_space(replaced)));
  if (out.empty()) out = FALLBACK_STEM;
  // The limit is in bytes: 160 of them hold 160 ASCII letters but only 53 characters of three
  // bytes.
  out.resize(utf8_prefix_len(out, MAX_STEM_BYTES));
  if (is_reserved_device_name(out)) out += '_';
  return out;
}

// Judges the name before sanitizing, so the warnings describe what the pattern produced. Several
// can apply at once: "con." is both reserved and trailingDot. An empty name returns early, because
// the code below reads its last character.
std::vector<RenameIssue> validate_name_part(std::string_view name) {
  std::vector<RenameIssue> issues;
  if (name.empty()) return issues;
  if (replace_forbidden_chars(name) != name) issues.push_back(RenameIssue::illegal);
  if (is_reserved_device_name(name)) issues.push_back(RenameIssue::reserved);
  const std::string_view trimmed = utf8_trim_white_space(name);
  // Decodes the whole last character, since white space such as U+3000 takes several bytes and
  // cannot be told from the last byte alone.
  const bool ends_in_space = is_unicode_white_space(utf8_decode(name, utf8_unit_start(name, name.size())).value);
  // A name of white space alone trims to nothing, and back() on an empty view is undefined, hence
  // the test for empty.
  if (ends_in_space || (!trimmed.empty() && trimmed.back() == '.')) issues.push_back(RenameIssue::trailingDot);
  if (name.size() > MAX_STEM_BYTES) issues.push_back(RenameIssue::tooLong);
  return issues;
}

std::string lower_name(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; })) {
    std::string out(name);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  // ICU's own replacement of broken sequences is not ours to rely on: it sees valid text only.
  const std::string text = utf8_sanitize(name);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless "ı" and the same two names could compare differently.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view format_extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::jpeg: return "jpg";
    case OutputFormat::png: return "png";
    case OutputFormat::webp: return "webp";
  }
  return "jpg";
}

std::string size_tag(uint32_t width, uint32_t height) {
  std::string tag = "_";
  tag += std::to_string(width);
  tag += 'x';
  tag += std::to_string(height);
  return tag;
}

// Names depend on the order of the paths: an earlier path keeps the plain name and a later one
// that collides gets a number. Without out_dir no folder is listed, so `exists` is never reported.
std::vector<RenamePlanEntry> plan_output_names_with(const ProbeFn& probe, const FileSystem& fs,
                                                    const std::vector<std::string>& paths, const ResizeOptions& resize,
                                                    const RenameOptions& rename, const CropOptions& crop,
                                                    const std::optional<std::string>& out_dir) {
  std::unordered_set<std::string> chosen;
  const std::unordered_set<std::string> existing = out_dir ? lowered_entries(fs, *out_dir)
                                                           : std::unordered_set<std::string>{};
  std::vector<RenamePlanEntry> plan;
  plan.reserve(paths.size());
  for (size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    RenamePlanEntry entry;
    entry.index = index;
    entry.oldName = path_text(path_file_name(path));
    const std::string stem = apply_rename(rename, path_text(path_file_stem(path)), index);
    if (rename.enabled) entry.issues = validate_name_part(stem);
    const std::string clean = sanitize_stem(stem);

    std::string tag, ext;
    // The header decides the extension and the size tag. If it cannot be read, the file still gets
    // an entry, with its own extension in lower case and no tag.
    if (auto info = probe(path)) {
      switch (resize.format) {
        case FormatChoice::jpeg: ext = "jpg"; break;
        case FormatChoice::png: ext = "png"; break;
        case FormatChoice::webp: ext = "webp"; break;
        case FormatChoice::source: ext = format_extension(info->format); break;
      }
      if (resize.nameSuffix) {
        // Cropping comes before resizing, so the target size is computed from the cropped
        // rectangle, not the full picture.
        const PixelRect r = crop_rect(info->width, info->height, crop);
        if (auto t = resize_target(r.w, r.h, resize)) tag = size_tag(t->width, t->height);
      }
    } else {
      ext = lower_name(path_extension(path));
    }

    std::string name;
    bool first_in_set = false, first_exists = false;
    for (uint32_t n = 1; n <= MAX_NAME_TRIES; ++n) {
      name = candidate_name(clean, tag, n, ext);
      const std::string low = lower_name(name);
      const bool in_set = chosen.count(low) > 0;
      const bool exists = !in_set && existing.count(low) > 0;
      // The warning describes the first, unnumbered candidate, though the loop goes on to a free
      // one. If "a.jpg" is in the folder, the entry gets newName "a_2.jpg" and the issue `exists`;
      // if an earlier path in the plan took it, the issue is `duplicate`.
      if (n == 1) {
        first_in_set = in_set;
        first_exists = exists;
      }
      if (!in_set && !exists) break;
    }
    if (first_in_set) {
      entry.issues.push_back(RenameIssue::duplicate);
    } else if (first_exists) {
      entry.issues.push_back(RenameIssue::exists);
    }
    chosen.insert(lower_name(name));
    entry.newName = std::move(name);
    plan.push_back(std::move(entry));
  }
  return plan;
}

namespace {

// Names being written by this process, as folder + NUL + lower-cased name. A name is held from the
// moment it is chosen until its file exists, so a listing taken under the lock sees every name
// another worker has chosen, whether it is still being written or already there. The lock also
// guards every OutputFolderIndex.
std::mutex g_claims_lock;
std::set<std::string> g_claims;

}  // namespace

OutputFolderIndex::OutputFolderIndex(std::string folder) : folder_(std::move(folder)) {}

IoResult<UniqueOutput> OutputFolderIndex::write(const FileSystem& fs, std::string_view stem, std::string_view tag,
                                                std::string_view extension, const std::vector<uint8_t>& bytes) {
  // An empty tag is normal, but an empty extension is refused, as the name would then end in a
  // dot.
  if (!plain_component(tag) || !plain_component(extension) || extension.empty())
    return IoError{IoError::Kind::other, 0, "output name is not a plain file name"};
  const std::string clean = sanitize_stem(stem);
  std::unique_lock lock(g_claims_lock);
  // Listing under the lock means workers arriving together list the folder once, and the later
  // ones find taken_ filled.
  if (!listed_) {
    taken_ = lowered_entries(fs, folder_);
    listed_ = true;
  }
  for (uint32_t n = 1; n <= MAX_NAME_TRIES; ++n) {
    const std::string name = candidate_name(clean, tag, n, extension);
    std::string low = lower_name(name);
    // '\0' is appended as a character; as a string literal it would add nothing. Sanitized names
    // hold no NUL, so two different pairs of folder and name cannot give the same claim.
    std::string claim = folder_ + '\0' + low;
    if (taken_.count(low) || g_claims.count(claim)) continue;
    g_claims.insert(claim);
    // Released so that workers can write at the same time; the claim keeps the name reserved
    // meanwhile.
    lock.unlock();
    const std::string path = join_path(folder_, name);
    auto written = fs.write_new(path, bytes.data(), bytes.size());
    // Taken again before the claim and taken_ are touched, and held if the loop goes on to the
    // next number.
    lock.lock();
    g_claims.erase(claim);
    // Other failures, such as a full disk, end the call without adding the name to taken_, so a
    // later write may try it again.
    if (!written && written.error().kind != IoError::Kind::alreadyExists) return written.error();
    // Written, or taken by someone outside this process since the listing: either way it is taken
    // now, and the write itself is what decided it, so the folder need not be listed again.
    taken_.insert(std::move(low));
    if (written) return UniqueOutput{path, n > 1};
  }
  return IoError{IoError::Kind::alreadyExists, 0, "too many files with the same name"};
}

// A fresh index lists the folder on each call, but g_claims is shared by the process, so names
// being written through other indexes are still avoided.
IoResult<UniqueOutput> write_unique_output(const FileSystem& fs, const std::string& folder, std::string_view stem,
                                           std::string_view tag, std::string_view extension,
                                           const std::vector<uint8_t>& bytes) {
  OutputFolderIndex index(folder);
  return index.write(fs, stem, tag, extension, bytes);
}

}  // namespace lumeto
