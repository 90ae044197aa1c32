#include "receiver/DfMeter.h"

#include <cmath>

namespace receiver {

namespace {
constexpr int SampleRate = platform::SampleRate;
}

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
    int n = 0;
    float s = 0;
    for (double entry : history) {
        if (entry != 0) {
            ++n;
            s = static_cast<float>(s + entry);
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

    uint32_t crossings = 0;
    for (int k = 0; k + 1 < BlockSize; ++k)
        crossings += (narrowOut[k] < 0) != (narrowOut[k + 1] < 0) ? 1 : 0;
    Crossings += crossings;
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
