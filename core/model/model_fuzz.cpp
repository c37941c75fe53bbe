// Fuzz target for the model reader and the executor: any bytes give a model or a CoreError, never
// a read outside the buffer; a model that parses keeps its tables and indices consistent, can be
// prepared, and (when its workspace is small enough for the fuzzer's memory limit) runs or fails
// without touching memory outside its operands.
#include <cstdlib>

#include "core/model/graph.h"
#include "core/model/tflite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeto;
  auto m = parse_tflite(std::span(data, size));
  if (!m) return 0;
  const size_t n = m->shapes.size();
  if (m->float_consts.size() != n || m->int_consts.size() != n || m->input >= n || m->output >= n) std::abort();
  for (const GraphOp& op : m->ops) {
    if (op.output >= n) std::abort();
    for (uint32_t in : op.inputs)
      if (in >= n) std::abort();
  }
  const PreparedGraph graph(std::make_shared<const TfliteModel>(std::move(*m)));
  if (graph.workspace_values() <= (size_t{1} << 22)) {
    const std::vector<float> input(MODEL_INPUT_VALUES, 0.5f);
    (void)graph.run(input, {});
  }
  return 0;
}
