#pragma once
// replace_file: puts a whole new content under a file name, replacing what was there, so that a
// reader of the name sees either the old bytes or the new ones, never a part of either.
//
// The bytes go to a new temporary file beside the target (same folder, so the rename stays on one
// file system), are flushed to the disk, and the temporary is renamed over the target: after a
// crash the name holds the old content or the whole new one. Every call gets a temporary name of
// its own (the process id and a counter, created exclusively), so two calls for the same target,
// from any threads, never write into one temporary; the later rename wins. On any failure the
// temporary is removed and the target is left as it was. The helper for stored state of the
// program itself (history, export reports, preview cache entries, the mask store's files and its
// journal); export outputs never replace anything and use FileSystem::write_new, and the update
// download renames its verified file itself.
//
// Paths are UTF-8 text with "/" as the separator; a path holding a NUL byte is refused, as LocalFs
// refuses it. Errors are IoErrors with the system's text. Any thread may call it.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/io/fs.h"

namespace lumeto {

IoResult<Ok> replace_file(const std::string& path, std::span<const uint8_t> bytes);

// The first half of replace_file, for a caller that renames several files at once: the bytes in a
// new temporary beside `path`, flushed to the disk; gives the temporary's path. The caller renames
// it over `path` or removes it. On failure nothing is left.
IoResult<std::string> write_temporary(const std::string& path, std::span<const uint8_t> bytes);

// Flushes the entries of a folder (names made, renamed or removed in it) to the disk.
IoResult<Ok> flush_folder(const std::string& dir);

// The temporary name a call uses for `path`: the file name with its last extension replaced by
// "tmp" (or, without an extension, with ".tmp" added), then the process id, "-" and `serial`;
// "a/key.mask.png" becomes "a/key.mask.tmp4242-7", "a/key.meta" becomes "a/key.tmp4242-7".
std::string replace_temp_path(const std::string& path, unsigned long serial);

// A call killed between writing its temporary and the rename leaves the temporary behind. Removes
// from `dir` the regular files named as replace_temp_path names them whose process no longer
// exists (a live one, this process included, keeps its files) and whose name before ".tmp" `ours`
// accepts, so that a store sweeps only its own names. Failures are ignored; a folder that is
// missing or cannot be listed is left as it is.
void remove_abandoned_temporaries(const std::string& dir, const std::function<bool(std::string_view stem)>& ours);

}  // namespace lumeto
