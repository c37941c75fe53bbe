// expect: json::Tagged: the table must hold one tag for each alternative of the variant
// A tagged variant with a tag missing for one of its alternatives does not compile.
#include "core/json/record.h"

namespace demo {
struct Free {};
struct Ratio {
  uint32_t w = 0;
  uint32_t h = 0;
};
using Aspect = std::variant<Free, Ratio>;
}  // namespace demo

template <>
struct lumeto::json::Record<demo::Free> {
  static constexpr std::string_view name = "Free";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct lumeto::json::Record<demo::Ratio> {
  static constexpr std::string_view name = "Ratio";
  static constexpr auto fields = std::make_tuple(required("w", &demo::Ratio::w), required("h", &demo::Ratio::h));
};
template <>
struct lumeto::json::Tagged<demo::Aspect> {
  static constexpr std::string_view name = "Aspect";
  static constexpr std::string_view tag = "kind";
#ifdef LUMETO_WRONG
  static constexpr std::array<std::string_view, 1> names{"free"};
#else
  static constexpr std::array<std::string_view, 2> names{"free", "ratio"};
#endif
};

template struct lumeto::json::Codec<demo::Aspect>;
