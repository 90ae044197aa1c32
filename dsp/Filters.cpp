#include "dsp/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/Convolve.h"

namespace dsp {

namespace {

constexpr double Pi = std::numbers::pi;

}  // namespace

TFilter::TFilter(float lower, float upper) {
    Centre = static_cast<float>((lower + upper) * 0.5);
    const float width = upper - lower;
    if (!(width != 0) || !std::isfinite(width) || !(Centre > 0) || !(Centre < 0.5f))
        throw FilterDesignError(
            "FIR band-pass needs a non-zero width and a centre between 0 and 0.5");

    const double n = std::fabs(3.0 * Pi / static_cast<double>(width));
    TapCount = n > MaxTaps ? MaxTaps : static_cast<int>(n);
    if (TapCount < 1)
        throw FilterDesignError("FIR band-pass too wide for a single tap");

    DelayLine = std::make_unique<float[]>(TapCount - 1 + Chunk);  // zeroed
    Taps = std::make_unique<float[]>(TapCount);
    float sum = 0;
    for (int i = 0; i < TapCount; ++i) {
        const float m = static_cast<float>(i - TapCount / 2);
        const float w = static_cast<float>(0.42 + 0.5 * std::cos(2 * Pi * m / TapCount) +
                                           0.08 * std::cos(4 * Pi * m / TapCount));
        Taps[i] = static_cast<float>(w * std::sin(2 * Pi * Centre * i));
        sum += std::fabs(Taps[i]);
    }
    if (!(sum > 0))
        throw FilterDesignError("FIR band-pass with all taps zero");
    for (int i = 0; i < TapCount; ++i)
        Taps[i] /= sum;
}

void TFilter::FilterBlock(const float* input, int count, float* output) {
    const int history = TapCount - 1;
    float* line = DelayLine.get();
    while (count > 0) {
        const int n = std::min(count, Chunk);
        // Copy first: input and output may be one array.
        std::memmove(line + history, input, sizeof(float) * n);
        Convolve(line, Taps.get(), TapCount, n, output);
        std::memmove(line, line + n, sizeof(float) * history);
        input += n;
        output += n;
        count -= n;
    }
}

TIIRBPF2::TIIRBPF2(float f, float BW) : Centre(f) {
    if (!(f > 0) || !(f < 0.5f) || !(BW > 0) || !(static_cast<double>(BW) < 1.0 / 3.0))
        throw FilterDesignError("resonator needs 0 < f < 0.5 and 0 < BW < 1/3");
    const double R = 1 - 3 * static_cast<double>(BW);
    const double c = std::cos(2 * Pi * f);
    const double K = (1 - 2 * R * c + R * R) / (2 - 2 * c);
    a0 = 1 - K;
    a1 = 2 * (K - R) * c;
    a2 = R * R - K;
    b1 = 2 * R * c;
    b2 = -R * R;
}

void TIIRBPF2::FilterBlock(const float* input, int count, float* output) {
    for (int i = 0; i < count; ++i)
        output[i] = static_cast<float>(Step(input[i]));
}

}  // namespace dsp
