#include "receiver/DfMeter.h"

#include <cmath>

namespace receiver {

namespace {

constexpr int SampleRate = platform::SampleRate;

// Pairs of neighbouring samples of which exactly one is below 0, four pairs
// at a time.
uint32_t CountCrossings(const SampleBlock& y) {
    typedef float Floats __attribute__((vector_size(16), aligned(4)));
    typedef int32_t Ints __attribute__((vector_size(16)));
    Ints differ = {};  // -1 in a lane for each crossing
    int k = 0;
    for (; k + 4 < BlockSize; k += 4) {
        const Floats a = *reinterpret_cast<const Floats*>(y.data() + k);
        const Floats b = *reinterpret_cast<const Floats*>(y.data() + k + 1);
        differ += (a < 0) ^ (b < 0);
    }
    int32_t count = 0;
    for (int lane = 0; lane < 4; ++lane)
        count -= differ[lane];
    for (; k + 1 < BlockSize; ++k)
        count += (y[k] < 0) != (y[k + 1] < 0) ? 1 : 0;
    return static_cast<uint32_t>(count);
}

}  // namespace

bool DfMeter::Gate::Open() const {
    return SnrDb > 3 && 1.4 * Fir2BlockMean < Fir1BlockMean && InputLevel > 0.001;
}

void DfMeter::Reset() {
    RestartStatistics();
    Mean.store(0);
    Spread.store(0);
}

void DfMeter::RestartStatistics() {
    SampleCount = 0;
    Crossings = 0;
    Index.store(0);
    Readings.fill(0);
}

DfMeter::Summary DfMeter::Summarise(const History& history) {
    // The mean is a single-precision sum: s + entry in double, rounded to
    // float. Every entry is a float reading, and double holds more than
    // twice float's digits, so that equals the plain float sum, which
    // takes a third of the time.
    int n = 0;
    float s = 0;
    for (double entry : history) {
        if (entry != 0) {
            ++n;
            s += static_cast<float>(entry);
        }
    }
    const double mean = n > 0 ? static_cast<double>(s / static_cast<float>(n)) : 0.0;
    double q = 0;
    for (double entry : history)
        if (entry != 0)
            q += (entry - mean) * (entry - mean);
    return Summary{mean, n > 0 ? 3 * std::sqrt(q) / n : 0.0};
}

void DfMeter::Process(const SampleBlock& narrowOut, const Gate& gate, float narrowCentre) {
    if (!gate.Open())
        return;

    Crossings += CountCrossings(narrowOut);
    SampleCount += BlockSize - 1;
    if (SampleCount / SampleRate < 2)
        return;

    const float df =
        static_cast<float>(static_cast<double>(Crossings) * SampleRate * 0.5 / SampleCount -
                           static_cast<double>(narrowCentre) * SampleRate);
    if (SampleCount / SampleRate >= 100) {
        Crossings /= 2;
        SampleCount /= 2;
    }
    const int32_t index = Index.load();
    Readings[index] = df;
    Index.store((index + 1) % DfHistorySize);

    const Summary summary = Summarise(Readings);
    Mean.store(summary.Mean);
    Spread.store(summary.Spread);
}

}  // namespace receiver
