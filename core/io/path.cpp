/*
 * Works on path text by byte position alone. The stem and the extension both start from
 * path_file_name, so they agree on which component is the final one, and both cut it at its last
 * dot.
 */
#include "core/io/path.h"

#include "core/base/utf8.h"

namespace lumeto {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder gets no separator, since "/" in front would turn a relative name into one in
  // the root.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string path_parent(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string path_file_name(std::string_view path) {
  // Trailing separators and "." components do not name anything.
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path == ".") return "";
    // "x/./" first loses its "/", then this "/.", and the next round finds "x". One pass would not
    // do, as removing either ending can uncover the other.
    if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return "";
  return std::string(name);
}

std::string path_file_stem(std::string_view path) {
  const std::string name = path_file_name(path);
  if (name.empty()) return std::string(FALLBACK_STEM);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string path_extension(std::string_view path) {
  const std::string name = path_file_name(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

std::string path_text(std::string_view bytes) { return utf8_sanitize(bytes); }

}  // namespace lumeto
