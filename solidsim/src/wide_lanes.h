#pragma once

namespace cv {

// Whether the processor runs the AVX2 forms of the library's hot loops
// (lane sums four at a time, a number spread over four lanes in one step,
// three-operand arithmetic that spares register copies). Each sum and
// product is the same in either form (none is fused), so the results do
// not depend on it.
inline bool WideLanes() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}

}  // namespace cv
