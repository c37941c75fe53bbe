// The body of ops::binary, shared by add.cpp and mul.cpp.
namespace lumeto::ops {

template <class F>
Result<Values> binary(const Operand& a, const Operand& b, F f) {
  const auto na = shape_count(a.shape), nb = shape_count(b.shape);
  if (!na || !nb) return op_error("unsupported broadcast");
  if (*na == *nb && a.shape == b.shape) {
    Values out(*na);
    for (size_t i = 0; i < out.size(); ++i) out[i] = f(a.values[i], b.values[i]);
    return out;
  }
  const bool a_large = *na >= *nb;
  const Operand& large = a_large ? a : b;
  const Operand& small = a_large ? b : a;
  const uint64_t n_large = a_large ? *na : *nb, n_small = a_large ? *nb : *na;
  if (large.shape.empty()) return op_error("bad rank");
  const uint64_t c = large.shape.back();
  if (small.shape.size() != 4 || small.shape[1] != 1 || small.shape[2] != 1 || n_small != c ||
      small.shape[3] != c || c == 0 || n_large % c != 0)
    return op_error("unsupported broadcast");
  Values out(n_large);
  for (size_t g = 0; g < out.size(); g += c)
    for (size_t j = 0; j < c; ++j)
      out[g + j] = a_large ? f(large.values[g + j], small.values[j]) : f(small.values[j], large.values[g + j]);
  return out;
}

}  // namespace lumeto::ops
