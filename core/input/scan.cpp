/*
 * Turns a list of file and folder paths into probed pictures plus a list of rejections with
 * reasons. Folders are expanded by walk into candidate files in natural name order, directly named
 * files join the same list, and only then are duplicates removed and the remaining files probed. A
 * failure on one path is recorded and the rest continue.
 */
#include "core/input/scan.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "core/base/utf8.h"
#include "core/io/path.h"
#include "core/output/naming.h"

namespace lumeto {
namespace {

constexpr std::string_view UNSUPPORTED_TYPE = "Unsupported file type (JPG, PNG, WebP only)";

std::u32string natural_key(std::string_view text) { return utf8_code_points(lower_name(text)); }

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Compares digit runs by value without parsing them, so a run of any length cannot overflow.
// Leading zeros are skipped, then the longer run is the larger number: "img2" precedes "img10"
// because 1 digit is fewer than 2. "img02" and "img2" compare equal, so callers that sort need a
// stable sort to keep their order.
std::strong_ordering key_cmp(const std::u32string& a, const std::u32string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      size_t si = i, sj = j;
      while (si < ei && a[si] == U'0') ++si;
      while (sj < ej && b[sj] == U'0') ++sj;
      if (ei - si != ej - sj) return (ei - si) <=> (ej - sj);
      for (; si < ei; ++si, ++sj) {
        if (a[si] != b[sj]) return a[si] <=> b[sj];
      }
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] <=> b[j];
    ++i;
    ++j;
  }
  // At least one key is used up here; the one with text left sorts later, so "a" precedes "ab".
  return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

// Two paths are the same input when their components match: repeated separators count once and
// "." is ignored except as the first component; letter case matters.
std::string identity_key(std::string_view path) {
  // Each component ends in a NUL, which keeps "a/b" apart from "ab". "a//b/./c" and "a/b/c/"
  // versus "a/b/c" reduce to the same parts, but "./a" stays distinct from "a", and ".." is kept
  // as an ordinary component because only the text is examined.
  std::string key;
  if (!path.empty() && path[0] == '/') key.push_back('/');
  bool first = true;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && (part != "." || (first && key.empty()))) {
      key += part;
      key += '\0';
    }
    if (!part.empty() || slash == 0) first = false;
    i = slash + 1;
  }
  return key;
}

std::string name_of(std::string_view path) { return path_text(path_file_name(path)); }

// Uses an explicit stack, so folder depth does not use up the call stack. A folder's own files
// come before those of its subfolders. Files of other types are passed over silently, unlike ones
// named directly in collect_inputs.
void walk(const FileSystem& fs, const std::string& root, bool recursive, std::vector<std::string>& candidates,
          std::vector<RejectedInput>& rejected) {
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    auto listed = fs.read_dir(folder);
    if (!listed) {
      rejected.push_back(make_rejection(folder, "Cannot read folder: " + listed.error().message));
      continue;
    }
    const std::vector<FsEntry>& entries = *listed;
    std::vector<std::u32string> keys;
    keys.reserve(entries.size());
    for (const FsEntry& e : entries) keys.push_back(natural_key(path_file_name(e.path)));
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Sorting indices keeps each key, computed once, paired with its entry.
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return key_cmp(keys[x], keys[y]) < 0; });

    std::vector<std::string> folders;
    for (size_t k : order) {
      const FsEntry& e = entries[k];
      const std::string name = path_file_name(e.path);
      // Dot entries are skipped only when found in a listing; a root whose own name starts with a
      // dot is still walked.
      if (!name.empty() && name[0] == '.') continue;
      if (e.is_dir) {
        if (recursive) folders.push_back(e.path);
      } else if (is_supported_extension(e.path)) {
        candidates.push_back(e.path);
      }
    }
    // The stack pops from the back, so pushing in reverse visits the first folder in name order
    // first.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) stack.push_back(std::move(*it));
  }
}

}  // namespace

bool is_supported_extension(std::string_view path) {
  const std::string name = path_file_name(path);
  const size_t dot = name.rfind('.');
  // A leading dot alone starts a name, not an extension, so ".png" is refused while "a.b.PNG"
  // counts as png.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || path_text(ext) != ext) return false;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp";
}

std::strong_ordering natural_name_cmp(std::string_view a, std::string_view b) {
  return key_cmp(natural_key(a), natural_key(b));
}

// Only the last path component counts, so files with the same name in different folders compare as
// equal.
bool compare_inputs_by_name(std::string_view a, std::string_view b) {
  return natural_name_cmp(path_file_name(a), path_file_name(b)) < 0;
}

RejectedInput make_rejection(std::string_view path, std::string reason) {
  return RejectedInput{path_text(path), name_of(path), std::move(reason)};
}

ScanResult collect_inputs(const FileSystem& fs, const std::vector<std::string>& paths, bool recursive) {
  ScanResult out;
  std::vector<std::string> candidates;
  for (const std::string& path : paths) {
    auto dir = fs.is_dir(path);
    if (!dir) {
      out.rejected.push_back(make_rejection(path, "Cannot read: " + dir.error().message));
    } else if (*dir) {
      walk(fs, path, recursive, candidates, out.rejected);
    } else if (is_supported_extension(path)) {
      candidates.push_back(path);
    } else {
      out.rejected.push_back(make_rejection(path, std::string(UNSUPPORTED_TYPE)));
    }
  }

  std::unordered_set<std::string> seen;
  std::vector<RejectedInput> failed;
  for (const std::string& path : candidates) {
    // Duplicates are dropped before probing, so a repeated file is probed once and, if it fails,
    // is rejected once. The first occurrence sets its place in the result.
    if (!seen.insert(identity_key(path)).second) continue;
    auto probed = probe_image(fs, path);
    if (probed)
      out.items.push_back(std::move(*probed));
    else
      failed.push_back(make_rejection(path, std::move(probed.error().message)));
  }
  // Probe failures are appended last, after the rejections found while expanding the paths.
  out.rejected.insert(out.rejected.end(), std::make_move_iterator(failed.begin()),
                      std::make_move_iterator(failed.end()));
  return out;
}

}  // namespace lumeto
