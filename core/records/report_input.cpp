/*
 * Compiles the one ReportInput codec that callers of the header link against.
 */
#include "core/records/report_input.h"

namespace lumeto::json {

template struct Codec<ReportInput>;

}  // namespace lumeto::json
