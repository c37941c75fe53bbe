/*
 * Turns error kinds into their spellings and caught exceptions into error values, dropping the
 * exception's own text.
 */
#include "core/base/error.h"

#include <new>

namespace lumeto {

std::string_view core_error_kind_name(CoreErrorKind kind) {
  switch (kind) {
    case CoreErrorKind::io: return "io";
    case CoreErrorKind::unsupported: return "unsupported";
    case CoreErrorKind::corrupt: return "corrupt";
    case CoreErrorKind::tooLarge: return "tooLarge";
    case CoreErrorKind::invalidOptions: return "invalidOptions";
    case CoreErrorKind::cancelled: return "cancelled";
    case CoreErrorKind::internal: return "internal";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "internal";
}

CoreError core_error_from_exception(const std::exception_ptr& e) {
  try {
    // Rethrowing a null pointer is undefined, so null skips this and ends as internal.
    if (e) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return core_error(CoreErrorKind::tooLarge, "Not enough memory to process this picture");
  } catch (...) {
  }
  return core_error(CoreErrorKind::internal, "Internal error while processing");
}

}  // namespace lumeto
