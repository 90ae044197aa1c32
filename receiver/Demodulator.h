#pragma once
// Third stage of the loop: one decision per sample from the two tone filters.
//
// Two discriminators are kept up to date on every sample (0.1 of the new
// value, 0.9 of the old): |Fir1Out| - |Fir2Out| for the two-filter detector,
// |Fir1Out| - Fir1Level / 2 for the one-filter detector, which RWM always
// uses. A counter steps toward the sign of the one in use and is clamped to
// -5..6, so that the decision (1 above 0: the tone of Fir1 prevails) turns
// only after six steps the other way.
#include <cstdint>

#include "config/Settings.h"
#include "decode/Stations.h"
#include "receiver/Block.h"

namespace receiver {

class Demodulator {
  public:
    // Settings must outlive the object.
    explicit Demodulator(const config::Settings& settings);

    // Discriminators, counter and BitBlock back to 0.
    void Reset();
    // RWM forces the one-filter detector.
    const DecisionBlock& Process(const SampleBlock& fir1Out, const SampleBlock& fir2Out,
                                 double fir1Level, decode::ReceiveMode mode);

    const DecisionBlock& BitBlock() const { return Bits; }
    int32_t DecisionCounter() const { return Counter; }

  private:
    const config::Settings& Config;
    double TwoFilterDiscriminator = 0;
    double OneFilterDiscriminator = 0;
    int32_t Counter = 0;
    DecisionBlock Bits{};
};

}  // namespace receiver
