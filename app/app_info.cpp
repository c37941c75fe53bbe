/*
 * Names the platform from the compiler's target macros; the architecture is a macro so that
 * adjacent literals join into one string.
 */
#include "app/app_info.h"

namespace lumeto::app_info {

std::string_view os() { return "linux"; }

#if defined(__x86_64__)
#define LUMETO_ARCH "x86_64"
#elif defined(__aarch64__)
#define LUMETO_ARCH "aarch64"
#else
#define LUMETO_ARCH "unknown"
#endif

std::string_view arch() { return LUMETO_ARCH; }

std::string_view platform() { return "linux-" LUMETO_ARCH; }

}  // namespace lumeto::app_info
