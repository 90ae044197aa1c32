#include "dsp/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace dsp {

namespace {

constexpr double Pi = std::numbers::pi;

// Each lane of an accumulator is one output sample's own sequential sum;
// eight accumulators are in flight, so that the adds overlap.
template <int Width>
struct Vectors {
    static constexpr int Lanes = Width / 4;
    typedef float Lane __attribute__((vector_size(Width)));
    // The same at any float address.
    typedef float LaneAt __attribute__((vector_size(Width), aligned(4), may_alias));
    static constexpr int Group = 8 * Lanes;
};

// Outputs k0 .. k0 + Group - 1; see Convolve.
template <int Width>
__attribute__((always_inline)) inline void ConvolveGroup(const float* newest, const float* tap,
                                                         int taps, int k0, float* out) {
    using V = Vectors<Width>;
    using Lane = typename V::Lane;
    using LaneAt = typename V::LaneAt;
    Lane a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (int j = 0; j < taps; ++j) {
        Lane t = {};
        t += tap[j];  // every lane
        const LaneAt* x = reinterpret_cast<const LaneAt*>(newest + k0 - j);
        a0 += x[0] * t;
        a1 += x[1] * t;
        a2 += x[2] * t;
        a3 += x[3] * t;
        a4 += x[4] * t;
        a5 += x[5] * t;
        a6 += x[6] * t;
        a7 += x[7] * t;
    }
    LaneAt* y = reinterpret_cast<LaneAt*>(out + k0);
    y[0] = a0;
    y[1] = a1;
    y[2] = a2;
    y[3] = a3;
    y[4] = a4;
    y[5] = a5;
    y[6] = a6;
    y[7] = a7;
}

// out[k] = sum for j = 0 .. taps - 1 of line[taps - 1 + k - j] * tap[j], summed
// in that order in single precision, for k = 0 .. count - 1.
template <int Width>
__attribute__((always_inline)) inline void ConvolveWith(const float* line, const float* tap,
                                                        int taps, int count, float* out) {
    constexpr int Group = Vectors<Width>::Group;
    const float* newest = line + taps - 1;
    int k0 = 0;
    for (; k0 + Group <= count; k0 += Group)
        ConvolveGroup<Width>(newest, tap, taps, k0, out);
    if (k0 == count)
        return;
    if (count >= Group) {
        // The last group overlaps outputs already written; it writes the same values.
        ConvolveGroup<Width>(newest, tap, taps, count - Group, out);
        return;
    }
    for (int k = k0; k < count; ++k) {
        float y = 0;
        for (int j = 0; j < taps; ++j)
            y += newest[k - j] * tap[j];
        out[k] = y;
    }
}

__attribute__((target("avx512f"))) void ConvolveAvx512(const float* line, const float* tap,
                                                       int taps, int count, float* out) {
    ConvolveWith<64>(line, tap, taps, count, out);
}

__attribute__((target_clones("avx2", "default"))) void Convolve256(const float* line,
                                                                   const float* tap, int taps,
                                                                   int count, float* out) {
    ConvolveWith<32>(line, tap, taps, count, out);
}

// The widest the processor has; every width gives the same sums.
void Convolve(const float* line, const float* tap, int taps, int count, float* out) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        ConvolveAvx512(line, tap, taps, count, out);
    else
        Convolve256(line, tap, taps, count, out);
}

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
