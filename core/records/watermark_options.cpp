/*
 * Compiles the one WatermarkOptions codec that callers of the header link against.
 */
#include "core/records/watermark_options.h"

namespace lumeto::json {

template struct Codec<WatermarkOptions>;

}  // namespace lumeto::json
