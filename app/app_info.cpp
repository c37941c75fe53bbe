/*
 * Names the build's platform with string literals that the preprocessor picks by target
 * architecture, falling back to "unknown" for other architectures.
 */
#include "app/app_info.h"

namespace lumeto::app_info {

std::string_view os() { return "linux"; }

std::string_view arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::string_view platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

}  // namespace lumeto::app_info
