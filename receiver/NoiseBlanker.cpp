#include "receiver/NoiseBlanker.h"

#include <cmath>

namespace receiver {

NoiseBlanker::NoiseBlanker(const config::Settings& settings) : Config(settings) {}

void NoiseBlanker::Reset() {
    Out = Result{};
}

int NoiseBlanker::BlankAbove(std::span<float> block, double threshold) {
    // |x| > threshold for a float x is |x| > the largest float not above the
    // threshold: the test runs in single precision, four samples at a time.
    float limit = static_cast<float>(threshold);
    if (limit > threshold)
        limit = std::nextafter(limit, -INFINITY);
    typedef float Floats __attribute__((vector_size(16), aligned(4)));
    typedef int32_t Ints __attribute__((vector_size(16)));
    float* x = block.data();
    const size_t n = block.size();
    const size_t whole = n - n % 4;
    Ints blankedLanes = {};
    for (size_t i = 0; i < whole; i += 4) {
        Floats v = *reinterpret_cast<Floats*>(x + i);
        const Ints above = (v < 0 ? -v : v) > limit;  // -1 or 0 per lane
        *reinterpret_cast<Floats*>(x + i) = above ? Floats{} : v;
        blankedLanes -= above;
    }
    int blanked = 0;
    for (int lane = 0; lane < 4; ++lane)
        blanked += blankedLanes[lane];
    for (size_t i = whole; i < n; ++i) {
        if (std::fabs(x[i]) > limit) {
            x[i] = 0;
            ++blanked;
        }
    }
    return blanked;
}

const NoiseBlanker::Result& NoiseBlanker::Process(SampleBlock& signalBlock) {
    // A single-precision sum, as the level has always been measured.
    float sum = 0;
    for (float x : signalBlock)
        sum += std::fabs(x);
    Out.InputLevel = 0.05 * (sum / BlockSize) + 0.95 * Out.InputLevel;

    Out.Blanking = Config.NB_ENABLE.load();
    if (!Out.Blanking) {
        Out.BlankedCount = 0;
        return Out;
    }
    Out.ThresholdFactor = Config.NbThresholdFactor.load();
    Out.BlankedCount = BlankAbove(signalBlock, Out.ThresholdFactor * Out.InputLevel);
    return Out;
}

}  // namespace receiver
