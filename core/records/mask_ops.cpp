/*
 * Instantiates the JSON codecs of the edit operations and their saved list.
 */
#include "core/records/mask_ops.h"

namespace lumeto::json {

template struct Codec<OpDto>;
template struct Codec<RefineSession>;

}  // namespace lumeto::json
