// The plan over the real header reader, apart from the rest of naming so that code using only the
// name rules does not need the decoders.
#include "core/output/naming.h"

namespace lumeto {

std::vector<RenamePlanEntry> plan_output_names(const FileSystem& fs, const std::vector<std::string>& paths,
                                               const ResizeOptions& resize, const RenameOptions& rename,
                                               const CropOptions& crop, const std::optional<std::string>& out_dir) {
  return plan_output_names_with([&fs](const std::string& p) { return probe_image(fs, p); }, fs, paths, resize, rename,
                                crop, out_dir);
}

}  // namespace lumeto
