#pragma once
// Paths as the program holds them: the bytes the system gave, read as UTF-8 text, with "/" as the
// only separator. Pure text work: nothing here asks the file system, allocates beyond the answer or
// keeps state, and any thread may call it.
#include <string>
#include <string_view>

namespace lumeto {

// The stem of a path that names nothing (a root, a path ending in ".."), and of an output whose
// name would otherwise be empty.
inline constexpr std::string_view FALLBACK_STEM = "image";

// `folder` + "/" + `name`, without doubling a separator the folder already ends in.
std::string join_path(std::string_view folder, std::string_view name);

// The folder that holds `path`: "." for a bare name, "/" for a name in the root.
std::string path_parent(std::string_view path);

// The pieces of a path's final component: the name ("" for a root or a path ending in ".."), the
// stem (FALLBACK_STEM when there is no name) and the extension as written ("" when there is none).
// A leading dot starts a name, never an extension: ".hidden" has the stem ".hidden".
std::string path_file_name(std::string_view path);
std::string path_file_stem(std::string_view path);
std::string path_extension(std::string_view path);

// Path text for records and the page: invalid UTF-8 replaced by U+FFFD (core/base/utf8.h).
std::string path_text(std::string_view bytes);

}  // namespace lumeto
