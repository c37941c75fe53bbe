/*
 * Instantiates the codec of the whole edit recipe, once per program.
 */
#include "core/records/options.h"

namespace lumeto::json {

template struct Codec<EditOptions>;

}  // namespace lumeto::json
