#include "receiver/Demodulator.h"

#include <cmath>

namespace receiver {

Demodulator::Demodulator(const config::Settings& settings) : Config(settings) {}

void Demodulator::Reset() {
    TwoFilterDiscriminator = OneFilterDiscriminator = 0;
    Counter = 0;
    Bits.fill(0);
}

const DecisionBlock& Demodulator::Process(const SampleBlock& fir1Out, const SampleBlock& fir2Out,
                                          double fir1Level, decode::ReceiveMode mode) {
    const double halfLevel = 0.5 * fir1Level;
    double two = TwoFilterDiscriminator;
    double one = OneFilterDiscriminator;
    int32_t counter = Counter;
    for (int i = 0; i < BlockSize; ++i) {
        const double p = std::fabs(fir1Out[i]);
        const double q = std::fabs(fir2Out[i]);
        two = 0.1 * (p - q) + 0.9 * two;
        one = 0.1 * (p - halfLevel) + 0.9 * one;
        // The menu may switch the detector in the middle of a block.
        const bool useTwo = Config.DEMOD_USE_2_FILTERS.load(std::memory_order_relaxed) &&
                            mode != decode::ReceiveMode::Rwm;
        const double d = useTwo ? two : one;
        counter += d > 0 ? 1 : -1;
        // Asymmetric clamp with "1 only above 0": six steps to turn either way.
        if (counter > 6)
            counter = 6;
        if (counter < -5)
            counter = -5;
        Bits[i] = counter > 0 ? 1 : 0;
    }
    TwoFilterDiscriminator = two;
    OneFilterDiscriminator = one;
    Counter = counter;
    return Bits;
}

}  // namespace receiver
