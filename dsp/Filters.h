#pragma once
// The two band-pass filters of the signal chain. Frequencies are fractions of
// the sample rate (2830.4 Hz at 12000 frames/s is 2830.4f / 12000).
//
// Both produce exactly the outputs of their plain sample-by-sample
// definitions: the FIR sums are single precision, product by product in tap
// order (this code must be built with -ffp-contract=off so that no multiply
// and add are fused), the resonators double precision.
#include <memory>
#include <stdexcept>

namespace dsp {

// Raised by a constructor asked for a filter that cannot be built.
class FilterDesignError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// FIR band-pass: a Blackman window modulated by a sine at the band's centre,
// at most MaxTaps taps, the absolute values of the taps adding up to 1.
//   lower, upper  band edges (either order); the width must not be 0 and the
//                 centre (lower + upper) / 2 must lie strictly between 0 and 0.5.
class TFilter {
  public:
    static constexpr int MaxTaps = 65;

    TFilter(float lower, float upper);
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    // y[n] = sum over j of Taps[j] * x[n - j]; consecutive calls filter one
    // continuous stream. input and output may be the same array.
    void FilterBlock(const float* input, int count, float* output);

    float GetCentre() const { return Centre; }
    int GetTapCount() const { return TapCount; }
    const float* GetTaps() const { return Taps.get(); }

  private:
    // Inputs are appended to a linear history and the newest TapCount - 1 of
    // them moved to its front after each chunk, instead of shifting the whole
    // delay line on every sample: DelayLine[0 .. TapCount - 2] holds the last
    // TapCount - 1 inputs, oldest first.
    static constexpr int Chunk = 1200;

    std::unique_ptr<float[]> DelayLine;
    std::unique_ptr<float[]> Taps;
    int TapCount = 0;
    float Centre = 0;
};

// Two-pole resonator with gain 1 at f and a 3 dB width close to BW.
//   f   centre, above 0;  BW  bandwidth, above 0 and below 1/3.
class TIIRBPF2 {
  public:
    TIIRBPF2(float f, float BW);

    double Step(float x) {
        x2 = x1;
        x1 = x0;
        x0 = x;
        y2 = y1;
        y1 = y0;
        y0 = a0 * x0 + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2;
        return y0;
    }

    // output[i] = Step(input[i]) as float; input and output may be the same array.
    void FilterBlock(const float* input, int count, float* output);

    float GetCentre() const { return Centre; }

    double a0, a1, a2;
    double b1, b2;
    double y0 = 0, y1 = 0, y2 = 0;
    double x0 = 0, x1 = 0, x2 = 0;
    float Centre;
};

// first.FilterBlock(input, count, firstOut) and second.FilterBlock(input,
// count, secondOut) in one pass, so that the two recursions overlap in time.
// Same outputs, bit for bit. `alongside(i)` runs after sample i of both is
// written: work of the caller's that the recursions' latency hides.
template <class Alongside>
void FilterBlockPair(TIIRBPF2& first, TIIRBPF2& second, const float* input, int count,
                     float* firstOut, float* secondOut, Alongside alongside) {
    // Local copies keep the two recursions in registers.
    TIIRBPF2 a = first;
    TIIRBPF2 b = second;
    for (int i = 0; i < count; ++i) {
        const float x = input[i];
        const double ya = a.Step(x);
        const double yb = b.Step(x);
        firstOut[i] = static_cast<float>(ya);
        secondOut[i] = static_cast<float>(yb);
        alongside(i);
    }
    first = a;
    second = b;
}

inline void FilterBlockPair(TIIRBPF2& first, TIIRBPF2& second, const float* input, int count,
                            float* firstOut, float* secondOut) {
    FilterBlockPair(first, second, input, count, firstOut, secondOut, [](int) {});
}

}  // namespace dsp
