#pragma once
// The reader of the embedded segmentation model: the subset of the TFLite FlatBuffers format that
// the model uses, read into a TfliteModel. Everything else is rejected with a CoreError of kind
// internal whose message begins "tflite: " (the one exception: "not a TFLite flatbuffer"). Every
// index, count, rank and offset is checked against the buffer and the tensor table, so damaged bytes
// give an error, never a read out of bounds. parse_tflite is pure and may run on any thread; the
// model it returns owns copies of the constants (float16 widened to float32) and is immutable, so
// it is shared read-only by every run.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace lumeto {

enum class OpKind : uint8_t {
  Conv2D,
  DepthwiseConv2D,
  AveragePool2D,
  Add,
  Mul,
  Relu,
  HardSwish,
  Logistic,
  ResizeBilinear,
  TransposeConvBias,
};

enum class ConvPadding : uint8_t { Same, Valid };

// One operator; a kind reads only its own option fields.
struct GraphOp {
  OpKind kind = OpKind::Add;
  std::vector<uint32_t> inputs;
  uint32_t output = 0;
  ConvPadding padding = ConvPadding::Same;
  uint32_t stride_h = 0, stride_w = 0;
  uint32_t dilation_h = 1, dilation_w = 1;
  uint32_t depth_multiplier = 1;
  uint32_t filter_h = 0, filter_w = 0;
  bool align_corners = false, half_pixel_centers = false;
};

// Per tensor (by file index): its dimensions (NHWC for rank 4, 0 for a dimension stored as 0 or
// negative), its float constant and its int32 constant. Computed tensors have neither constant.
struct TfliteModel {
  std::vector<std::vector<uint32_t>> shapes;
  std::vector<std::optional<std::vector<float>>> float_consts;
  std::vector<std::optional<std::vector<int32_t>>> int_consts;
  std::vector<GraphOp> ops;  // execution order, DEQUANTIZE folded away
  uint32_t input = 0;
  uint32_t output = 0;
};

Result<TfliteModel> parse_tflite(std::span<const uint8_t> bytes);

// The last step of parse_tflite: every operand is the graph input, a constant or an earlier result,
// and the graph output is produced.
Status<> check_execution_order(const TfliteModel& model);

Result<ConvPadding> parse_padding(int8_t padding);

// Operand indices; a negative entry (an omitted optional operand) is refused.
Result<std::vector<uint32_t>> read_tensor_index_list(std::span<const int32_t> indices);

// The IEEE 754 half with these bits as the float32 of exactly the same value (NaN payloads kept).
float widen_half(uint16_t bits);

// The fixed failures of the reader, kind internal.
CoreError tflite_error(std::string message);

}  // namespace lumeto
