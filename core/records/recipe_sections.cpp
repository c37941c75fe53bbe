/*
 * Emits the codec instantiations that the header's extern template declarations rely on.
 */
#include "core/records/recipe_sections.h"

namespace lumeto::json {

template struct Codec<CompressOptions>;
template struct Codec<RenameOptions>;
template struct Codec<CropOptions>;

}  // namespace lumeto::json
