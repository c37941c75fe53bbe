// expect: json::EnumNames: the table must hold one name for each value of the enumeration
// A name table with a value left out does not compile.
#include "core/json/record.h"

namespace demo {
enum class Side : uint8_t { left, right, top };
}

template <>
struct lumeto::json::EnumNames<demo::Side> {
  static constexpr std::string_view name = "Side";
#ifdef LUMETO_WRONG
  static constexpr std::array<std::string_view, 2> names{"left", "right"};
#else
  static constexpr std::array<std::string_view, 3> names{"left", "right", "top"};
#endif
};

template struct lumeto::json::Codec<demo::Side>;
