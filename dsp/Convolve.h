#pragma once
// The FIR's sums, on every path a processor can take:
//   out[k] = sum for j = 0 .. taps - 1 of line[taps - 1 + k - j] * tap[j]
// for k = 0 .. count - 1, in single precision, in that order, product by
// product (built with -ffp-contract=off). Every path gives the same values,
// bit for bit; only their speed differs.
#include <vector>

namespace dsp {

// The fastest path this processor has.
void Convolve(const float* line, const float* tap, int taps, int count, float* out);

struct ConvolvePath {
    const char* Name;
    void (*Run)(const float* line, const float* tap, int taps, int count, float* out);
};

// Every path this processor can run, the portable one first.
std::vector<ConvolvePath> ConvolvePaths();

}  // namespace dsp
