#pragma once
// Gaussian kernels and separable convolution of float32 planes, shared by sharpening and
// deblurring. Pure functions of their inputs (any thread); each call allocates its result and its
// scratch unless given reusable buffers. Edges repeat the border sample. Every output sums its taps from the first upward,
// starting at 0, so results do not depend on how the loops are vectorised.
#include <cstdint>
#include <vector>

namespace lumeto {

// 2R + 1 normalised taps with R = max(1, ceil(3 sigma)).
std::vector<float> gaussian_kernel(float sigma);

// Buffers reused across repeated convolutions of planes of one size.
struct ConvolveScratch {
  std::vector<float> mid, row;
  std::vector<const float*> sources;
};

// A width x height plane blurred horizontally, then vertically; 0 x anything gives an empty plane.
std::vector<float> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                      const std::vector<float>& kernel);
// The same into `out` (resized to width x height), without fresh allocations when called again.
void separable_convolve_into(const std::vector<float>& plane, uint32_t width, uint32_t height,
                             const std::vector<float>& kernel, std::vector<float>& out, ConvolveScratch& scratch);

}  // namespace lumeto
