#pragma once
// Gaussian kernels and separable convolution of float32 planes, shared by sharpening and
// deblurring. Pure functions of their inputs (any thread); each call allocates its result and one
// scratch row. Edges repeat the border sample. Every output sums its taps from the first upward,
// starting at 0, so results do not depend on how the loops are vectorised.
#include <cstdint>
#include <vector>

namespace lumeto {

// 2R + 1 normalised taps with R = max(1, ceil(3 sigma)).
std::vector<float> gaussian_kernel(float sigma);

// A width x height plane blurred horizontally, then vertically; 0 x anything gives an empty plane.
std::vector<float> separable_convolve(const std::vector<float>& plane, uint32_t width, uint32_t height,
                                      const std::vector<float>& kernel);

}  // namespace lumeto
