#include "core/base/error.h"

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
  return "internal";
}

}  // namespace lumeto
