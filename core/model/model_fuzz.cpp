// Fuzz target for the model reader: any bytes give a model or a CoreError, never a read outside
// the buffer, and a model that parses keeps its tables and indices consistent.
#include <cstdlib>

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
  return 0;
}
