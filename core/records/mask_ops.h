#pragma once
// Mask-edit operations as the page sends them (`ops` of refine_commit) and the saved edit list of one
// picture (`RefineSession`, the ".ops.json" file of the mask store). The values are carried as they
// arrive: the replay checks the brush mode text and the sizes, not the reader. The saved file is
// compact JSON written from these declarations; it is read back only as a generic JSON value (with
// parse_message, so that the page sees every object's keys in ascending order).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.h"

namespace lumeto {

struct StrokeOp {
  std::string mode;  // "erase", "restore" or "revert"; anything else is refused by the replay
  double size = 0;   // brush diameter in full-resolution pixels
  double softness = 0;
  std::vector<double> pts;  // flat x0, y0, x1, y1, ...; an odd last value is ignored
  bool operator==(const StrokeOp&) const = default;
};

// Back to the picture's starting mask.
struct ResetOp {
  bool operator==(const ResetOp&) const = default;
};

using OpDto = std::variant<StrokeOp, ResetOp>;  // tagged by "op": stroke, reset

struct RefineSession {
  std::vector<OpDto> ops;
  uint64_t cursor = 0;  // operations in effect, from the first; never more than ops.size() when saved
  bool operator==(const RefineSession&) const = default;
};

}  // namespace lumeto

namespace lumeto::json {

template <>
struct Record<StrokeOp> {
  static constexpr std::string_view name = "Stroke";
  static constexpr auto fields = std::make_tuple(required("mode", &StrokeOp::mode), required("size", &StrokeOp::size),
                                                 required("softness", &StrokeOp::softness),
                                                 required("pts", &StrokeOp::pts));
};
template <>
struct Record<ResetOp> {
  static constexpr std::string_view name = "Reset";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Tagged<OpDto> {
  static constexpr std::string_view name = "OpDto";
  static constexpr std::string_view tag = "op";
  static constexpr std::array<std::string_view, 2> names{"stroke", "reset"};
};
template <>
struct Record<RefineSession> {
  static constexpr std::string_view name = "RefineSession";
  static constexpr auto fields = std::make_tuple(required("ops", &RefineSession::ops),
                                                 required("cursor", &RefineSession::cursor));
};

// Read and written in mask_ops.cpp only: callers use the one instantiation there.
extern template struct Codec<OpDto>;
extern template struct Codec<RefineSession>;

}  // namespace lumeto::json
