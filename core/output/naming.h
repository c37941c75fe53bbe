#pragma once
// Output naming: the stem a rename pattern makes (apply_rename), the cleaning that makes any stem a
// safe single file name (sanitize_stem), the warnings shown before an export (validate_name_part,
// plan_output_names) and the exclusive write under the first free name (write_unique_output).
//
// A cleaned name never holds "/", "\", NUL or another control character, is never empty, "." or
// "..", so no pattern can name a file outside the output folder. Names count as taken when they
// match an existing entry or a name being written, ignoring case by the Unicode lower-case mapping:
// the plan and the writer agree on a case-sensitive file system too, so the names a user previewed
// are the names written.
//
// Threads: everything may be called from any thread; write_unique_output serialises only the choice
// of a name per process (a short lock around listing the folder), never the writing itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/io/fs.h"
#include "core/io/path.h"
#include "core/image/image.h"
#include "core/codec/probe.h"
#include "core/records/recipe_sections.h"
#include "core/records/resize_options.h"

namespace lumeto {

inline constexpr size_t MAX_STEM_BYTES = 160;
inline constexpr uint32_t MAX_NAME_TRIES = 10000;
inline constexpr size_t MAX_COUNTER_DIGITS = 12;

enum class RenameIssue : uint8_t { illegal, reserved, trailingDot, tooLong, duplicate, exists };

struct RenamePlanEntry {
  uint64_t index = 0;
  std::string oldName;
  std::string newName;
  std::vector<RenameIssue> issues;
  bool operator==(const RenamePlanEntry&) const = default;
};

struct UniqueOutput {
  std::string path;
  bool renamed = false;
};

RenameOptions default_rename_options();
std::string apply_rename(const RenameOptions& options, std::string_view stem, uint64_t index);
std::string replace_forbidden_chars(std::string_view text);
bool is_reserved_device_name(std::string_view text);
std::string sanitize_stem(std::string_view stem);
std::vector<RenameIssue> validate_name_part(std::string_view name);

// Lower case by the full Unicode mapping (ASCII without a detour); invalid UTF-8 reads as U+FFFD.
std::string lower_name(std::string_view name);

std::string_view format_extension(OutputFormat format);
std::string size_tag(uint32_t width, uint32_t height);  // "_1200x800"

std::vector<RenamePlanEntry> plan_output_names(const FileSystem& fs, const std::vector<std::string>& paths,
                                               const ResizeOptions& resize, const RenameOptions& rename,
                                               const CropOptions& crop, const std::optional<std::string>& out_dir);

// The same plan with the header reader supplied by the caller.
using ProbeFn = std::function<Result<ProbeInfo>(const std::string& path)>;
std::vector<RenamePlanEntry> plan_output_names_with(const ProbeFn& probe, const FileSystem& fs,
                                                    const std::vector<std::string>& paths, const ResizeOptions& resize,
                                                    const RenameOptions& rename, const CropOptions& crop,
                                                    const std::optional<std::string>& out_dir);

// The names taken in one output folder, for the exclusive writes of one job: the folder is listed
// at the first write and then kept, with every name the job writes or finds taken added, so a job
// into a folder of 10,000 files lists it once, not once per file. Shared by the job's workers.
class OutputFolderIndex {
 public:
  explicit OutputFolderIndex(std::string folder);
  OutputFolderIndex(const OutputFolderIndex&) = delete;
  OutputFolderIndex& operator=(const OutputFolderIndex&) = delete;

  const std::string& folder() const { return folder_; }

  // Cleans `stem` once, then creates stem + tag + ("_" n from 2 on) + "." + extension in the folder
  // with FileSystem::write_new, taking the next number while the name is taken. Never replaces a
  // file: a name that appeared since the listing is refused by write_new and the next one tried.
  IoResult<UniqueOutput> write(const FileSystem& fs, std::string_view stem, std::string_view tag,
                               std::string_view extension, const std::vector<uint8_t>& bytes);

 private:
  const std::string folder_;
  bool listed_ = false;
  std::unordered_set<std::string> taken_;  // lower_name of each, under the process's naming lock
};

// One write through an index of its own (the folder is listed for it).
IoResult<UniqueOutput> write_unique_output(const FileSystem& fs, const std::string& folder, std::string_view stem,
                                           std::string_view tag, std::string_view extension,
                                           const std::vector<uint8_t>& bytes);

}  // namespace lumeto

namespace lumeto::json {

template <>
struct EnumNames<RenameIssue> {
  static constexpr std::string_view name = "RenameIssue";
  static constexpr std::array<std::string_view, 6> names{"illegal", "reserved",  "trailingDot",
                                                         "tooLong", "duplicate", "exists"};
};
template <>
struct Record<RenamePlanEntry> {
  static constexpr std::string_view name = "RenamePlanEntry";
  static constexpr auto fields = std::make_tuple(
      required("index", &RenamePlanEntry::index), required("oldName", &RenamePlanEntry::oldName),
      required("newName", &RenamePlanEntry::newName), required("issues", &RenamePlanEntry::issues));
};

}  // namespace lumeto::json
