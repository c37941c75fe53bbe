#pragma once
// run_graph: one run of a parsed model on the CPU, single-threaded, in float32 exactly as each
// operator is written (core/model/ops/). The model is only read, so any number of runs may share it
// on any threads; a run keeps its value slots (one per tensor, about 30 MB for the embedded model)
// to itself and releases them when it ends. Failures are CoreErrors of kind internal, or
// "Cancelled" (kind cancelled) when the cancel check, asked before every operator, answers true.
#include <functional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/model/tflite.h"

namespace lumeto {

inline constexpr size_t MODEL_INPUT_VALUES = 256 * 256 * 3;

Result<std::vector<float>> run_graph(const TfliteModel& model, std::span<const float> input,
                                     const std::function<bool()>& cancelled);

}  // namespace lumeto
