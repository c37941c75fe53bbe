#pragma once
// The graph executor: a parsed model made ready once (PreparedGraph), then run any number of times,
// each run single-threaded, in float32 exactly as each operator is written (core/model/ops/).
//
// Preparing resolves every operand to the graph input, a model constant or an earlier result,
// checks every operator's operands and shapes, works out each result's size and work and holds
// them to the caps (core/model/ops/ops.h, and GRAPH_WORK_CAP for the whole run) before anything is
// allocated, repacks the constant kernels, and lays the results out in buffers that are used again
// once the last reader of their value has run (about 5 MB for the embedded model, where keeping
// every result would take 30 MB). A failure found while preparing is kept and given by run() when
// it reaches that operator, after the cancel check before it, as if it were found there; a model
// past GRAPH_WORK_CAP, or whose tables do not fit together, fails before any operator runs.
//
// A run allocates nothing but the array it returns: it borrows a workspace (the buffers) from the
// prepared graph's pool, or makes one when every one is in use, and gives it back when it ends. So
// any number of threads may run one PreparedGraph at once; the pool keeps as many workspaces as
// were ever in use at the same time. The cancel check is asked before every operator (136 times for
// the embedded model). Failures are CoreErrors of kind internal, "Cancelled" (kind cancelled), or
// the memory failure of core_error_from_exception when a workspace cannot be allocated.
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.h"
#include "core/model/ops/ops.h"
#include "core/model/tflite.h"

namespace lumeto {

inline constexpr size_t MODEL_INPUT_VALUES = 256 * 256 * 3;

// The most work one run may do, counted as ops::STEP_WORK_CAP counts it: 16 times what the embedded
// model does (66,302,768), so that a model of many operators, each within its own cap, still ends
// within seconds even in the fuzz build.
inline constexpr uint64_t GRAPH_WORK_CAP = uint64_t{1} << 30;

class PreparedGraph {
 public:
  // Keeps `model` for as long as the prepared graph lives: the steps read its constants in place.
  explicit PreparedGraph(std::shared_ptr<const TfliteModel> model);
  PreparedGraph(const PreparedGraph&) = delete;
  PreparedGraph& operator=(const PreparedGraph&) = delete;

  Result<std::vector<float>> run(std::span<const float> input, const std::function<bool()>& cancelled) const;

  // The float32 values of one workspace.
  size_t workspace_values() const { return workspace_values_; }

 private:
  // An operand: a constant of the model, or the buffer holding an earlier result or the input.
  struct Source {
    const float* constant = nullptr;
    uint32_t buffer = 0;
  };
  struct Planned {
    ops::StepPtr step;
    std::array<Source, 3> inputs{};
    uint32_t output = 0;
  };

  void prepare();

  std::shared_ptr<const TfliteModel> model_;
  std::vector<Planned> steps_;              // the operators up to the first that failed to prepare
  std::optional<CoreError> step_failure_;   // the failure of operator steps_.size(), if any
  std::optional<CoreError> graph_failure_;  // the model cannot run at all
  std::vector<size_t> offsets_;             // of each buffer in the workspace
  size_t workspace_values_ = 0;
  uint32_t input_buffer_ = 0;
  std::optional<uint32_t> output_buffer_;  // none when nothing produces the output
  size_t output_values_ = 0;

  mutable std::mutex pool_mutex_;
  mutable std::vector<std::vector<float>> pool_;
};

// One run of `model`, prepared for this run alone (tests and single runs; background removal keeps
// its PreparedGraph in the model slot).
Result<std::vector<float>> run_graph(const TfliteModel& model, std::span<const float> input,
                                     const std::function<bool()>& cancelled);

}  // namespace lumeto
