/*
 * Turns the bytes of a TFLite flatbuffer into a TfliteModel: tensor shapes, decoded constants and
 * a list of operators in file order. parse_tflite reads the operator codes, then the buffers and
 * the tensors, and only then the operators, because operators refer to codes and tensors by
 * position. The lists of shapes, float constants and int constants grow together, so one tensor
 * index serves all three. A DEQUANTIZE becomes a constant at parse time and leaves no operator
 * behind. Failures travel up as error results, and a last pass confirms that the operators can run
 * in the order stored.
 */
#include "core/model/tflite.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/model/flatbuffer.h"

// Early return of a failed Result; `var` receives the value otherwise.
#define LUMETO_TFL_TRY(var, expr)                 \
  auto var##_result = (expr);                     \
  if (!var##_result) return var##_result.error(); \
  auto var = std::move(*var##_result)
// Early return of a failed Status.
#define LUMETO_TFL_CHECK(expr)                        \
  do {                                                \
    auto check_result_ = (expr);                      \
    if (!check_result_) return check_result_.error(); \
  } while (0)

namespace lumeto {

namespace {

// Field numbers of the TFLite schema.
namespace model_f {
constexpr unsigned operator_codes = 1, subgraphs = 2, buffers = 4;
}
namespace opcode_f {
constexpr unsigned deprecated_code = 0, custom_code = 1, builtin_code = 3;
}
namespace subgraph_f {
constexpr unsigned tensors = 0, inputs = 1, outputs = 2, operators = 3;
}
namespace tensor_f {
constexpr unsigned shape = 0, type = 1, buffer = 2, quantization = 4;
}
namespace op_f {
constexpr unsigned opcode_index = 0, inputs = 1, outputs = 2, options = 4, custom_options = 5;
}

// CODE_CUSTOM is resolved by name in read_opcodes and CODE_DEQUANTIZE is folded in read_operator,
// so neither has a case in map_operator. A code that is not listed here ends in that switch's
// default.
constexpr int32_t CODE_ADD = 0, CODE_AVERAGE_POOL = 1, CODE_CONV = 3, CODE_DEPTHWISE = 4, CODE_DEQUANTIZE = 6,
                  CODE_LOGISTIC = 14, CODE_MUL = 18, CODE_RELU = 19, CODE_RESIZE_BILINEAR = 23, CODE_CUSTOM = 32,
                  CODE_HARD_SWISH = 117;
constexpr std::string_view TRANSPOSE_CONV_NAME = "Convolution2DTransposeBias";

// One entry of the model's operator code table, found by the position that operators store. With
// transpose_conv set, code is still CODE_CUSTOM, so the flag has to be tested before the code.
struct OpCode {
  int32_t code = 0;
  bool transpose_conv = false;
};

// Values are copied as they are, negatives included, because the callers treat them differently: a
// shape turns them into 0, an index list refuses them.
Result<std::vector<int32_t>> read_i32_list(const FbReader& fb, size_t table, unsigned index) {
  LUMETO_TFL_TRY(v, fb.vector_field(table, index, 4));
  std::vector<int32_t> out;
  out.reserve(v.count);
  for (uint32_t i = 0; i < v.count; ++i) {
    LUMETO_TFL_TRY(x, fb.i32(v.data + 4 * size_t(i)));
    out.push_back(x);
  }
  return out;
}

Result<std::vector<OpCode>> read_opcodes(const FbReader& fb, size_t model) {
  LUMETO_TFL_TRY(at, fb.ref_field(model, model_f::operator_codes));
  if (!at) return tflite_error("tflite: no operator codes");
  LUMETO_TFL_TRY(v, fb.vector(*at, 4));
  std::vector<OpCode> codes;
  codes.reserve(v.count);
  for (uint32_t i = 0; i < v.count; ++i) {
    LUMETO_TFL_TRY(t, fb.element_ref(v, i));
    LUMETO_TFL_TRY(deprecated, fb.u8_field(t, opcode_f::deprecated_code, 0));
    LUMETO_TFL_TRY(builtin, fb.i32_field(t, opcode_f::builtin_code, 0));
    OpCode c;
    // Older files hold the code only in the signed byte; newer ones use the 32-bit field and cap
    // the byte at 127. The larger value is right for both: 117 with 0 gives 117, 127 with 130
    // gives 130.
    c.code = std::max<int32_t>(static_cast<int8_t>(deprecated), builtin);
    if (c.code == CODE_CUSTOM) {
      LUMETO_TFL_TRY(name_at, fb.ref_field(t, opcode_f::custom_code));
      if (!name_at) return tflite_error("tflite: custom op without name");
      auto name = fb.vector(*name_at, 1);
      if (!name) return tflite_error("tflite: bad string");
      const auto chars = fb.bytes(name->data, name->count);
      // The view takes its length from the vector's count, so the name needs no terminator and
      // must match in full, not just as a prefix.
      if (std::string_view(reinterpret_cast<const char*>(chars.data()), chars.size()) != TRANSPOSE_CONV_NAME)
        return tflite_error("tflite: unsupported custom operator");
      c.transpose_conv = true;
    }
    codes.push_back(c);
  }
  return codes;
}

// The element count a constant of this shape must hold: the product of the dimensions, 1 for an
// empty shape or a product of 0; nullopt when the product does not fit 64 bits (no buffer can match).
std::optional<uint64_t> element_count(const std::vector<uint32_t>& shape) {
  // Looked for before multiplying, so that three dimensions of two billion followed by a 0 give 1
  // instead of an overflow.
  if (std::find(shape.begin(), shape.end(), 0u) != shape.end()) return 1;
  uint64_t n = 1;
  for (uint32_t d : shape)
    if (__builtin_mul_overflow(n, uint64_t{d}, &n)) return std::nullopt;
  return n;
}

// The division comes first so that the product after it cannot wrap; the product then refuses
// leftover bytes. With count 3 and elem 4, 12 bytes match, while 13 pass the first test (3 <= 3)
// and fail the second (12 != 13).
bool size_matches(const std::optional<uint64_t>& count, size_t bytes, size_t elem) {
  return count && *count <= bytes / elem && *count * elem == bytes;
}

// Appends one entry to each of the three per-tensor lists, or none on an error. An entry is added
// even for a tensor without data; otherwise later tensor indices would point at the wrong slots.
Status<> read_tensor(const FbReader& fb, size_t tensor, const FbVector& buffers, TfliteModel& m) {
  LUMETO_TFL_TRY(dims, read_i32_list(fb, tensor, tensor_f::shape));
  std::vector<uint32_t> shape;
  shape.reserve(dims.size());
  // Dimensions below 1, such as the -1 of an unknown size, are stored as 0, which element_count
  // then treats as a count of 1.
  for (int32_t d : dims) shape.push_back(d < 1 ? 0u : static_cast<uint32_t>(d));
  LUMETO_TFL_TRY(type, fb.u8_field(tensor, tensor_f::type, 0));
  LUMETO_TFL_TRY(quant, fb.ref_field(tensor, tensor_f::quantization));
  if (quant) {
    // A quantization table may be present without quantizing anything, so the tensor is refused
    // only when field 2, the scale, is there.
    LUMETO_TFL_TRY(scale, fb.field(*quant, 2));
    if (scale) return tflite_error("tflite: quantized tensors are not supported");
  }
  LUMETO_TFL_TRY(buffer, fb.u32_field(tensor, tensor_f::buffer, 0));
  if (buffer >= buffers.count) return tflite_error("tflite: bad buffer index");
  LUMETO_TFL_TRY(buf, fb.element_ref(buffers, buffer));
  LUMETO_TFL_TRY(data_at, fb.ref_field(buf, 0));
  std::optional<std::vector<float>> fconst;
  std::optional<std::vector<int32_t>> iconst;
  // Without data both optionals stay empty, and the type is not looked at. Such a tensor has to be
  // the graph input or be filled by an operator, which check_execution_order confirms for those in
  // use.
  if (data_at) {
    auto data = fb.vector(*data_at, 1);
    if (!data) return tflite_error("tflite: bad buffer data");
    const auto raw = fb.bytes(data->data, data->count);
    const auto count = element_count(shape);
    switch (type) {
      case 0: {
        if (!size_matches(count, raw.size(), 4)) return tflite_error("tflite: f32 buffer size mismatch");
        std::vector<float> values(raw.size() / 4);
        std::memcpy(values.data(), raw.data(), raw.size());  // little-endian host
        fconst = std::move(values);
        break;
      }
      case 1: {
        // Half floats are widened here, so the rest of the model sees only 32-bit float constants.
        if (!size_matches(count, raw.size(), 2)) return tflite_error("tflite: f16 buffer size mismatch");
        std::vector<float> values(raw.size() / 2);
        // The low byte comes first: bytes 0x00 0x3C form 0x3C00, which widens to 1.0.
        for (size_t i = 0; i < values.size(); ++i)
          values[i] = widen_half(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
        fconst = std::move(values);
        break;
      }
      case 2: {
        if (!size_matches(count, raw.size(), 4)) return tflite_error("tflite: i32 buffer size mismatch");
        std::vector<int32_t> values(raw.size() / 4);
        std::memcpy(values.data(), raw.data(), raw.size());
        iconst = std::move(values);
        break;
      }
      default: return tflite_error("tflite: unsupported tensor type");
    }
  }
  m.shapes.push_back(std::move(shape));
  m.float_consts.push_back(std::move(fconst));
  m.int_consts.push_back(std::move(iconst));
  return Ok{};
}

// An absent field reads as 0, meaning no activation. The index is a parameter because the field
// sits at a different place in each operator's options.
Status<> check_no_activation(const FbReader& fb, size_t options, unsigned index) {
  LUMETO_TFL_TRY(act, fb.u8_field(options, index, 0));
  if (act != 0) return tflite_error("tflite: fused activations are not supported");
  return Ok{};
}

Result<ConvPadding> read_padding(const FbReader& fb, size_t options) {
  LUMETO_TFL_TRY(p, fb.u8_field(options, 0, 0));
  return parse_padding(static_cast<int8_t>(p));
}

// Reads a non-negative int32 option as unsigned; a negative value is refused like a zero stride
// would be later, as an unsupported operator setting.
Result<uint32_t> read_count(const FbReader& fb, size_t options, unsigned index, int32_t dflt) {
  LUMETO_TFL_TRY(v, fb.i32_field(options, index, dflt));
  if (v < 0) return tflite_error("tflite: negative operator option");
  return static_cast<uint32_t>(v);
}

// The padding (field 0) and the strides (fields 1 and 2, width first) that the windowed
// operators' options all begin with.
Status<> read_window(const FbReader& fb, size_t options, GraphOp& op) {
  LUMETO_TFL_TRY(pad, read_padding(fb, options));
  LUMETO_TFL_TRY(sw, read_count(fb, options, 1, 0));
  LUMETO_TFL_TRY(sh, read_count(fb, options, 2, 0));
  op.padding = pad, op.stride_w = sw, op.stride_h = sh;
  return Ok{};
}

// Fills the kind and options of `op` from its code (the table of operator kinds).
Status<> map_operator(const FbReader& fb, size_t op_table, const OpCode& code, std::optional<size_t> options,
                      GraphOp& op) {
  // Has to run before options is dereferenced in the cases below; the operators that can do
  // without options skip it.
  auto required = [&]() -> Status<> {
    if (!options) return tflite_error("tflite: missing operator options");
    return Ok{};
  };
  // Decided before the switch, where CODE_CUSTOM would fall into the default and be refused.
  if (code.transpose_conv) {
    op.kind = OpKind::TransposeConvBias;
    LUMETO_TFL_TRY(at, fb.ref_field(op_table, op_f::custom_options));
    if (!at) return tflite_error("tflite: custom options missing");
    LUMETO_TFL_TRY(v, fb.vector(*at, 1));
    // These options are 12 raw bytes, not a flatbuffer table, so the length is fixed first and the
    // strides are then read as words at offsets 4 and 8.
    if (v.count != 12) return tflite_error("tflite: unexpected custom options");
    LUMETO_TFL_TRY(sw, fb.u32(v.data + 4));
    LUMETO_TFL_TRY(sh, fb.u32(v.data + 8));
    if (sw != 2 || sh != 2) return tflite_error("tflite: unsupported transpose-conv stride");
    op.stride_h = op.stride_w = 2;
    return Ok{};
  }
  switch (code.code) {
    case CODE_ADD:
    case CODE_MUL: {
      op.kind = code.code == CODE_ADD ? OpKind::Add : OpKind::Mul;
      // Absent options stand for the defaults, hence no activation, so they are accepted for these
      // two.
      if (options) {
        LUMETO_TFL_CHECK(check_no_activation(fb, *options, 0));
      }
      return Ok{};
    }
    case CODE_AVERAGE_POOL: {
      op.kind = OpKind::AveragePool2D;
      LUMETO_TFL_CHECK(required());
      // The activation is field 5 here because the two filter sizes come before it; it is field 3
      // for a convolution and field 4 for a depthwise one.
      LUMETO_TFL_CHECK(check_no_activation(fb, *options, 5));
      LUMETO_TFL_CHECK(read_window(fb, *options, op));
      LUMETO_TFL_TRY(fw, read_count(fb, *options, 3, 0));
      LUMETO_TFL_TRY(fh, read_count(fb, *options, 4, 0));
      op.filter_w = fw, op.filter_h = fh;
      return Ok{};
    }
    case CODE_CONV: {
      op.kind = OpKind::Conv2D;
      LUMETO_TFL_CHECK(required());
      LUMETO_TFL_CHECK(check_no_activation(fb, *options, 3));
      LUMETO_TFL_CHECK(read_window(fb, *options, op));
      // An absent dilation means 1, neighbouring samples, unlike the strides and filter sizes,
      // whose default is 0.
      LUMETO_TFL_TRY(dw, read_count(fb, *options, 4, 1));
      LUMETO_TFL_TRY(dh, read_count(fb, *options, 5, 1));
      op.dilation_w = dw, op.dilation_h = dh;
      return Ok{};
    }
    case CODE_DEPTHWISE: {
      op.kind = OpKind::DepthwiseConv2D;
      LUMETO_TFL_CHECK(required());
      LUMETO_TFL_CHECK(check_no_activation(fb, *options, 4));
      // Read as signed values without read_count: 1 is the sole accepted value, so the comparison
      // below refuses negatives as well.
      LUMETO_TFL_TRY(dw, fb.i32_field(*options, 5, 1));
      LUMETO_TFL_TRY(dh, fb.i32_field(*options, 6, 1));
      if (dw != 1 || dh != 1) return tflite_error("tflite: dilated depthwise conv is not supported");
      LUMETO_TFL_CHECK(read_window(fb, *options, op));
      LUMETO_TFL_TRY(mult, read_count(fb, *options, 3, 1));
      op.depth_multiplier = mult;
      return Ok{};
    }
    case CODE_LOGISTIC: op.kind = OpKind::Logistic; return Ok{};
    case CODE_RELU: op.kind = OpKind::Relu; return Ok{};
    case CODE_HARD_SWISH: op.kind = OpKind::HardSwish; return Ok{};
    case CODE_RESIZE_BILINEAR: {
      op.kind = OpKind::ResizeBilinear;
      LUMETO_TFL_CHECK(required());
      LUMETO_TFL_TRY(align, fb.u8_field(*options, 2, 0));
      LUMETO_TFL_TRY(half, fb.u8_field(*options, 3, 0));
      op.align_corners = align != 0, op.half_pixel_centers = half != 0;
      return Ok{};
    }
    default: return tflite_error("tflite: unsupported operator code " + std::to_string(code.code));
  }
}

// Replaces the operator by its result. read_tensor has already widened the constant, so the output
// slot only needs the same floats, and later operators find a constant there. This relies on the
// tensors having been read before the operators.
Status<> fold_dequantize(const std::vector<int32_t>& inputs, uint32_t output, TfliteModel& m) {
  // Out-of-range indices here would otherwise index the tensor table unchecked.
  if (inputs.empty()) return tflite_error("tflite: DEQUANTIZE without input");
  if (inputs[0] < 0) return tflite_error("tflite: optional inputs are not supported");
  const auto in = static_cast<size_t>(inputs[0]);
  if (in >= m.float_consts.size() || output >= m.float_consts.size()) return tflite_error("tflite: bad tensor index");
  // Only float constants count: an int32 constant or a computed tensor has no entry here and is
  // refused.
  if (!m.float_consts[in]) return tflite_error("tflite: DEQUANTIZE of a non-constant tensor");
  // Copied, not moved, since other operators may read the same input constant.
  m.float_consts[output] = m.float_consts[in];
  return Ok{};
}

Status<> read_operator(const FbReader& fb, size_t t, const std::vector<OpCode>& codes, TfliteModel& m) {
  LUMETO_TFL_TRY(opcode_index, fb.u32_field(t, op_f::opcode_index, 0));
  if (opcode_index >= codes.size()) return tflite_error("tflite: bad opcode index");
  LUMETO_TFL_TRY(inputs, read_i32_list(fb, t, op_f::inputs));
  LUMETO_TFL_TRY(outputs, read_i32_list(fb, t, op_f::outputs));
  if (outputs.size() != 1) return tflite_error("tflite: operators with several outputs are not supported");
  LUMETO_TFL_TRY(options, fb.ref_field(t, op_f::options));
  if (outputs[0] < 0) return tflite_error("tflite: optional inputs are not supported");
  const auto output = static_cast<uint32_t>(outputs[0]);
  const OpCode& code = codes[opcode_index];
  // Handled before map_operator, so that no GraphOp is added for it.
  if (!code.transpose_conv && code.code == CODE_DEQUANTIZE) return fold_dequantize(inputs, output, m);
  GraphOp op;
  LUMETO_TFL_CHECK(map_operator(fb, t, code, options, op));
  LUMETO_TFL_TRY(indices, read_tensor_index_list(inputs));
  op.inputs = std::move(indices);
  // Only the sign of the indices has been checked so far; check_execution_order compares them with
  // the number of tensors once the graph is complete.
  op.output = output;
  m.ops.push_back(std::move(op));
  return Ok{};
}

}  // namespace

// Gives the parser's own failures the kind internal. Errors from the flatbuffer reader that pass
// through the macros keep the kind they came with.
CoreError tflite_error(std::string message) { return core_error(CoreErrorKind::internal, std::move(message)); }

// Exact, since each half float has a 32-bit equivalent. The sign moves from bit 15 to bit 31, and
// the 10 mantissa bits move up by 13 to the top of the 23.
float widen_half(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  const uint32_t exp = (h >> 10) & 0x1Fu;
  uint32_t mant = h & 0x3FFu;
  uint32_t bits;
  if (exp == 0x1F) {
    // Infinity has a zero mantissa and NaN a nonzero one; keeping the mantissa keeps the two
    // apart.
    bits = sign | 0x7F800000u | (mant << 13);
  } else if (exp != 0) {
    // 112 is the difference of the exponent biases, 127 - 15. For 0x3C00 the exponent 15 becomes
    // 127, which is 1.0.
    bits = sign | ((exp + 112) << 23) | (mant << 13);
  } else if (mant == 0) {
    bits = sign;
  } else {
    // Subnormal: shift the leading one into the implicit bit, lowering the exponent to match.
    uint32_t e = 113;
    // Ends because mant is nonzero here. For 0x0001 it shifts ten times, so e falls from 113 to
    // 103 and the result is 2^-24.
    while ((mant & 0x400u) == 0) {
      mant <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mant & 0x3FFu) << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

Result<ConvPadding> parse_padding(int8_t padding) {
  if (padding == 0) return ConvPadding::Same;
  if (padding == 1) return ConvPadding::Valid;
  return tflite_error("tflite: unsupported padding");
}

Result<std::vector<uint32_t>> read_tensor_index_list(std::span<const int32_t> indices) {
  std::vector<uint32_t> out;
  out.reserve(indices.size());
  for (int32_t i : indices) {
    // TFLite writes -1 for an optional input left out. A single one refuses the whole list, so
    // positions in the result match those in the file.
    if (i < 0) return tflite_error("tflite: optional inputs are not supported");
    out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

// Replays the operators in file order and tracks which tensors hold a value. The graph input and
// the constants do from the start, including outputs filled by fold_dequantize; an operator's
// output does once that operator has passed.
Status<> check_execution_order(const TfliteModel& m) {
  const size_t n = m.shapes.size();
  std::vector<bool> ready(n, false);
  if (m.input < n) ready[m.input] = true;
  for (size_t i = 0; i < n; ++i)
    if ((i < m.float_consts.size() && m.float_consts[i]) || (i < m.int_consts.size() && m.int_consts[i]))
      ready[i] = true;
  for (const GraphOp& op : m.ops) {
    for (uint32_t in : op.inputs)
      if (in >= n || !ready[in]) return tflite_error("tflite: graph is not in execution order");
    if (op.output >= n) return tflite_error("tflite: graph is not in execution order");
    // Marked after the inputs were checked, so an operator cannot count its own output as a ready
    // input.
    ready[op.output] = true;
  }
  if (m.output >= n || !ready[m.output]) return tflite_error("tflite: output is never produced");
  return Ok{};
}

Result<TfliteModel> parse_tflite(std::span<const uint8_t> bytes) {
  // The identifier follows the 4-byte root offset. The length test comes first so that the
  // comparison stays inside the slice.
  if (bytes.size() < 8 || std::memcmp(bytes.data() + 4, "TFL3", 4) != 0) return tflite_error("not a TFLite flatbuffer");
  const FbReader fb(bytes);
  LUMETO_TFL_TRY(model, fb.root());
  LUMETO_TFL_TRY(codes, read_opcodes(fb, model));

  LUMETO_TFL_TRY(buffers_at, fb.ref_field(model, model_f::buffers));
  if (!buffers_at) return tflite_error("tflite: no buffers");
  LUMETO_TFL_TRY(buffers, fb.vector(*buffers_at, 4));
  LUMETO_TFL_TRY(subgraphs_at, fb.ref_field(model, model_f::subgraphs));
  if (!subgraphs_at) return tflite_error("tflite: no subgraphs");
  LUMETO_TFL_TRY(subgraphs, fb.vector(*subgraphs_at, 4));
  if (subgraphs.count != 1) return tflite_error("tflite: expected exactly one subgraph");
  LUMETO_TFL_TRY(graph, fb.element_ref(subgraphs, 0));

  TfliteModel m;
  LUMETO_TFL_TRY(tensors_at, fb.ref_field(graph, subgraph_f::tensors));
  if (!tensors_at) return tflite_error("tflite: no tensors");
  LUMETO_TFL_TRY(tensors, fb.vector(*tensors_at, 4));
  // All tensors are read before the first operator, because folding a DEQUANTIZE needs its input's
  // constant and its output's slot.
  for (uint32_t i = 0; i < tensors.count; ++i) {
    LUMETO_TFL_TRY(t, fb.element_ref(tensors, i));
    LUMETO_TFL_CHECK(read_tensor(fb, t, buffers, m));
  }

  LUMETO_TFL_TRY(inputs, read_i32_list(fb, graph, subgraph_f::inputs));
  LUMETO_TFL_TRY(outputs, read_i32_list(fb, graph, subgraph_f::outputs));
  if (inputs.size() != 1 || outputs.size() != 1) return tflite_error("tflite: expected one input and one output");

  LUMETO_TFL_TRY(ops_at, fb.ref_field(graph, subgraph_f::operators));
  if (!ops_at) return tflite_error("tflite: no operators");
  LUMETO_TFL_TRY(ops, fb.vector(*ops_at, 4));
  for (uint32_t i = 0; i < ops.count; ++i) {
    LUMETO_TFL_TRY(t, fb.element_ref(ops, i));
    LUMETO_TFL_CHECK(read_operator(fb, t, codes, m));
  }

  const size_t n = m.shapes.size();
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (inputs[0] < 0 || static_cast<size_t>(inputs[0]) >= n) return tflite_error("tflite: bad input");
  if (outputs[0] < 0 || static_cast<size_t>(outputs[0]) >= n) return tflite_error("tflite: bad output");
  m.input = static_cast<uint32_t>(inputs[0]);
  m.output = static_cast<uint32_t>(outputs[0]);
  // Indexing is in range thanks to the two checks above. The output's 256 × 256 × 1 values are the
  // 65536 that upsample_mask requires.
  if (m.shapes[m.input] != std::vector<uint32_t>{1, 256, 256, 3} ||
      m.shapes[m.output] != std::vector<uint32_t>{1, 256, 256, 1})
    return tflite_error("tflite: unexpected model input/output shape");
  // Comes last because it reads m.input and m.output as well as the finished operator list.
  LUMETO_TFL_CHECK(check_execution_order(m));
  return m;
}

}  // namespace lumeto
