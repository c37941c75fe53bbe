/*
 * Instantiates the JSON codecs of the three look sections, once per program.
 */
#include "core/records/look_sections.h"

namespace lumeto::json {

template struct Codec<EnhanceOptions>;
template struct Codec<RefineOptions>;
template struct Codec<AutoCenterOptions>;

}  // namespace lumeto::json
