#include "dsp/Convolve.h"

#include "platform/WideLoops.h"

namespace dsp {

namespace {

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

// 128-bit vectors: NEON on ARM, SSE2 on x86, plain code where there are none.
void ConvolvePortable(const float* line, const float* tap, int taps, int count, float* out) {
    ConvolveWith<16>(line, tap, taps, count, out);
}

// The FIR's paths, by processor (platform/WideLoops.h). Every path sums each
// output the same way, so they all give the same values, bit for bit.
#if HORAVEX_X86_PATHS

__attribute__((target("avx512f"))) void ConvolveAvx512(const float* line, const float* tap,
                                                       int taps, int count, float* out) {
    ConvolveWith<64>(line, tap, taps, count, out);
}

HORAVEX_WIDE_LOOPS void Convolve256(const float* line, const float* tap, int taps, int count,
                                    float* out) {
    ConvolveWith<32>(line, tap, taps, count, out);
}

// The widest the processor has.
bool HasAvx512() {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    return avx512;
}

}  // namespace

void Convolve(const float* line, const float* tap, int taps, int count, float* out) {
    if (HasAvx512())
        ConvolveAvx512(line, tap, taps, count, out);
    else
        Convolve256(line, tap, taps, count, out);
}

std::vector<ConvolvePath> ConvolvePaths() {
    std::vector<ConvolvePath> paths = {{"portable", ConvolvePortable},
                                       {"256-bit (AVX2 where there is one)", Convolve256}};
    if (HasAvx512())
        paths.push_back({"avx512", ConvolveAvx512});
    return paths;
}

#else

}  // namespace

void Convolve(const float* line, const float* tap, int taps, int count, float* out) {
    ConvolvePortable(line, tap, taps, count, out);
}

std::vector<ConvolvePath> ConvolvePaths() {
    return {{"portable", ConvolvePortable}};
}

#endif

}  // namespace dsp
