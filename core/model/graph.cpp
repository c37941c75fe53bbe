#include "core/model/graph.h"

#include <algorithm>

namespace lumeto {

namespace {

using ops::Operand;

// The operand count and the ranks an operator reads (0: any rank); the embedded model always
// matches, anything else is refused before an operator could index past its operands.
struct Arity {
  size_t operands;
  size_t rank0, rank1;
};

Arity arity(OpKind kind) {
  switch (kind) {
    case OpKind::Conv2D:
    case OpKind::DepthwiseConv2D:
    case OpKind::TransposeConvBias: return {3, 4, 4};
    case OpKind::AveragePool2D: return {1, 4, 0};
    case OpKind::Add:
    case OpKind::Mul: return {2, 0, 0};
    case OpKind::ResizeBilinear: return {2, 4, 0};
    case OpKind::Relu:
    case OpKind::HardSwish:
    case OpKind::Logistic: return {1, 0, 0};
  }
  return {0, 0, 0};
}

Result<ops::StepPtr> prepare_step(const TfliteModel& m, const GraphOp& op, const std::vector<Operand>& in) {
  switch (op.kind) {
    case OpKind::Conv2D: return ops::prepare_conv2d(op, in[0], in[1], in[2]);
    case OpKind::DepthwiseConv2D: return ops::prepare_depthwise_conv2d(op, in[0], in[1], in[2]);
    case OpKind::TransposeConvBias: return ops::prepare_transpose_conv_bias(op, in[0], in[1], in[2]);
    case OpKind::AveragePool2D: return ops::prepare_average_pool2d(op, in[0]);
    case OpKind::Add: return ops::prepare_add(in[0], in[1]);
    case OpKind::Mul: return ops::prepare_mul(in[0], in[1]);
    case OpKind::Relu: return ops::prepare_relu(in[0]);
    case OpKind::HardSwish: return ops::prepare_hard_swish(in[0]);
    case OpKind::Logistic: return ops::prepare_logistic(in[0]);
    case OpKind::ResizeBilinear: {
      const uint32_t size = op.inputs[1];
      if (size >= m.int_consts.size() || !m.int_consts[size]) return ops::op_error("resize size must be constant");
      return ops::prepare_resize_bilinear(op, in[0], *m.int_consts[size]);
    }
  }
  return ops::op_error("unsupported operator");
}

// Buffers of the workspace, each used again once the value it holds has been read for the last
// time: a request takes the smallest free buffer that is large enough, else grows the largest free
// one, else adds a buffer.
class BufferPlan {
 public:
  uint32_t take(uint64_t values) {
    std::optional<size_t> fit, largest;
    for (size_t i = 0; i < free_.size(); ++i) {
      const uint64_t cap = capacity_[free_[i]];
      if (cap >= values && (!fit || cap < capacity_[free_[*fit]])) fit = i;
      if (!largest || cap > capacity_[free_[*largest]]) largest = i;
    }
    const std::optional<size_t> pick = fit ? fit : largest;
    if (!pick) {
      capacity_.push_back(values);
      return static_cast<uint32_t>(capacity_.size() - 1);
    }
    const uint32_t b = free_[*pick];
    free_.erase(free_.begin() + static_cast<ptrdiff_t>(*pick));
    capacity_[b] = std::max(capacity_[b], values);
    return b;
  }
  void give_back(uint32_t buffer) { free_.push_back(buffer); }

  // Offsets of the buffers in one workspace, each on a 64-byte boundary, and its total size;
  // nullopt when the total does not fit in memory at all.
  std::optional<std::pair<std::vector<size_t>, size_t>> layout() const {
    std::vector<size_t> offsets;
    uint64_t at = 0;
    for (uint64_t cap : capacity_) {
      offsets.push_back(static_cast<size_t>(at));
      if (__builtin_add_overflow(at, (cap + 15) / 16 * 16, &at) || at > (uint64_t{1} << 60)) return std::nullopt;
    }
    return std::pair{std::move(offsets), static_cast<size_t>(at)};
  }

 private:
  std::vector<uint64_t> capacity_;
  std::vector<uint32_t> free_;
};

}  // namespace

PreparedGraph::PreparedGraph(std::shared_ptr<const TfliteModel> model) : model_(std::move(model)) { prepare(); }

void PreparedGraph::prepare() {
  const TfliteModel& m = *model_;
  const size_t n = m.shapes.size();
  if (m.input >= n || m.output >= n || m.float_consts.size() != n || m.int_consts.size() != n) {
    graph_failure_ = ops::op_error("missing tensor");
    return;
  }

  // Values in the order they are made: the input, then one per step. `current` is the value each
  // tensor holds so far (a computed value hides a constant of the same tensor).
  struct Value {
    uint64_t count;
    std::optional<size_t> last_read;  // the step that reads it last
  };
  std::vector<Value> values{{MODEL_INPUT_VALUES, std::nullopt}};
  std::vector<std::optional<uint32_t>> current(n);
  current[m.input] = 0;
  std::vector<std::array<std::optional<uint32_t>, 3>> reads;  // per step, the values it reads

  const auto resolve = [&](size_t k, const GraphOp& op) -> Status<> {
    if (op.output >= n) return ops::op_error("missing tensor");
    const Arity a = arity(op.kind);
    if (op.inputs.size() != a.operands) return ops::op_error("unexpected operand count");
    Planned planned;
    std::array<std::optional<uint32_t>, 3> read{};
    std::vector<Operand> in;
    for (size_t i = 0; i < op.inputs.size(); ++i) {
      if (op.kind == OpKind::ResizeBilinear && i == 1) break;
      const uint32_t t = op.inputs[i];
      if (t >= n) return ops::op_error("missing tensor");
      uint64_t held = 0;
      std::optional<std::span<const float>> constant;
      if (current[t]) {
        read[i] = *current[t];
        held = values[*current[t]].count;
      } else if (m.float_consts[t]) {
        constant = *m.float_consts[t];
        held = constant->size();
        planned.inputs[i].constant = constant->data();
      } else {
        return ops::op_error("missing tensor");
      }
      const auto need = ops::shape_count(m.shapes[t]);
      if (!need || held < *need) return ops::op_error("operand does not match its shape");
      const size_t rank = i == 0 ? a.rank0 : i == 1 ? a.rank1 : 0;
      if (rank != 0 && m.shapes[t].size() != rank) return ops::op_error("unexpected operand rank");
      // The spatial operators read batch 0 of their four-dimensional operands, so a batch of 0
      // (a shape that needs no values) must not pass as holding one.
      if (rank == 4 && m.shapes[t][0] == 0) return ops::op_error("operand does not match its shape");
      in.push_back(Operand{m.shapes[t], constant});
    }
    auto step = prepare_step(m, op, in);
    if (!step) return step.error();
    const auto want = ops::shape_count(m.shapes[op.output]);
    if (!want || (*step)->out_count() != *want) return ops::op_error("operator produced an unexpected tensor size");
    for (const auto& v : read)
      if (v) values[*v].last_read = k;
    current[op.output] = static_cast<uint32_t>(values.size());
    values.push_back({(*step)->out_count(), std::nullopt});
    planned.step = std::move(*step);
    steps_.push_back(std::move(planned));
    reads.push_back(read);
    return Ok{};
  };
  uint64_t work = 0;
  for (size_t k = 0; k < m.ops.size(); ++k) {
    if (auto r = resolve(k, m.ops[k]); !r) {
      step_failure_ = std::move(r).error();
      break;
    }
    // Each step is within its own cap, so the sum cannot overflow before it passes this one.
    work += steps_.back().step->work();
    if (work > GRAPH_WORK_CAP) {
      graph_failure_ = ops::op_error("model does too much work");
      return;
    }
  }

  const std::optional<uint32_t> result = current[m.output];
  BufferPlan plan;
  std::vector<uint32_t> buffer_of(values.size());
  const auto done_with = [&](uint32_t v, size_t k) {
    if (v != result && (!values[v].last_read || *values[v].last_read == k)) plan.give_back(buffer_of[v]);
  };
  buffer_of[0] = plan.take(values[0].count);
  if (!values[0].last_read) done_with(0, 0);
  for (size_t k = 0; k < steps_.size(); ++k) {
    const auto out = static_cast<uint32_t>(k + 1);
    buffer_of[out] = plan.take(values[out].count);
    steps_[k].output = buffer_of[out];
    for (size_t i = 0; i < 3; ++i)
      if (const auto v = reads[k][i]) {
        steps_[k].inputs[i].buffer = buffer_of[*v];
        // An operand read twice by this step is given back once.
        if (std::find(reads[k].begin(), reads[k].begin() + static_cast<ptrdiff_t>(i), v) ==
            reads[k].begin() + static_cast<ptrdiff_t>(i))
          done_with(*v, k);
      }
    if (!values[out].last_read) done_with(out, k);
  }
  input_buffer_ = buffer_of[0];
  if (result) {
    output_buffer_ = buffer_of[*result];
    output_values_ = values[*result].count;
  }
  auto layout = plan.layout();
  if (!layout) {
    graph_failure_ = core_error(CoreErrorKind::tooLarge, "Not enough memory to process this picture");
    return;
  }
  offsets_ = std::move(layout->first);
  workspace_values_ = layout->second;
}

Result<std::vector<float>> PreparedGraph::run(std::span<const float> input,
                                              const std::function<bool()>& cancelled) const {
  if (input.size() != MODEL_INPUT_VALUES) return ops::op_error("bad input length");
  if (graph_failure_) return *graph_failure_;
  return catch_as_error([&]() -> Result<std::vector<float>> {
    std::vector<float> workspace;
    {
      std::lock_guard lock(pool_mutex_);
      if (!pool_.empty()) {
        workspace = std::move(pool_.back());
        pool_.pop_back();
      }
    }
    if (workspace.size() != workspace_values_) workspace.assign(workspace_values_, 0.0f);
    struct GiveBack {
      const PreparedGraph& g;
      std::vector<float>& w;
      ~GiveBack() {
        std::lock_guard lock(g.pool_mutex_);
        g.pool_.push_back(std::move(w));
      }
    } give_back{*this, workspace};

    float* base = workspace.data();
    std::copy(input.begin(), input.end(), base + offsets_[input_buffer_]);
    const auto stop = [&] { return cancelled && cancelled(); };
    for (const Planned& s : steps_) {
      if (stop()) return core_error(CoreErrorKind::cancelled, "Cancelled");
      std::array<const float*, 3> in{};
      for (size_t i = 0; i < 3; ++i)
        in[i] = s.inputs[i].constant ? s.inputs[i].constant : base + offsets_[s.inputs[i].buffer];
      s.step->run(in.data(), base + offsets_[s.output]);
    }
    if (step_failure_) {
      if (stop()) return core_error(CoreErrorKind::cancelled, "Cancelled");
      return *step_failure_;
    }
    if (!output_buffer_) return ops::op_error("no output");
    const float* out = base + offsets_[*output_buffer_];
    return std::vector<float>(out, out + output_values_);
  });
}

Result<std::vector<float>> run_graph(const TfliteModel& model, std::span<const float> input,
                                     const std::function<bool()>& cancelled) {
  // The caller keeps the model alive for the call: the prepared graph holds it without owning it.
  return PreparedGraph(std::shared_ptr<const TfliteModel>(std::shared_ptr<const TfliteModel>(), &model))
      .run(input, cancelled);
}

}  // namespace lumeto
