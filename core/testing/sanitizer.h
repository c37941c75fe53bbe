#pragma once
// Whether this build runs under a sanitizer whose shadow memory counts as the process's resident
// memory (AddressSanitizer, ThreadSanitizer): tests that measure peak memory leave the measure out
// there. Header-only.

namespace lumeto::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif

}  // namespace lumeto::testing
