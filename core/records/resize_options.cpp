/*
 * Compiles the one ResizeOptions codec that callers of the header link against.
 */
#include "core/records/resize_options.h"

namespace lumeto::json {

template struct Codec<ResizeOptions>;

}  // namespace lumeto::json
