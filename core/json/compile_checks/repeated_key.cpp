// expect: json::Record: two fields of one record have the same key
// A record whose keys repeat does not compile, already where its header declares the reader extern.
#include "core/json/record.h"

namespace demo {
struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};
}  // namespace demo

template <>
struct lumeto::json::Record<demo::Size> {
  static constexpr std::string_view name = "Size";
  static constexpr auto fields = std::make_tuple(required("width", &demo::Size::width),
#ifdef LUMETO_WRONG
                                                 required("width", &demo::Size::height));
#else
                                                 required("height", &demo::Size::height));
#endif
};

extern template struct lumeto::json::Codec<demo::Size>;
