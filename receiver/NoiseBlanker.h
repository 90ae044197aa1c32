#pragma once
// First stage of the loop: the input level meter and the noise blanker.
//
// InputLevel is the mean |x| of the raw block (before blanking), smoothed
// with 0.05 per block (about 2 s). With NB_ENABLE, every sample above
// NbThresholdFactor x InputLevel is set to 0; a sample equal to it stays.
// Image1 shows when more than 60 samples of a block were blanked, and Label6
// gives the threshold in dB.
#include "config/Settings.h"
#include "platform/Display.h"
#include "receiver/Block.h"

namespace receiver {

class NoiseBlanker {
  public:
    struct Result {
        double InputLevel = 0;  // fraction of full scale
        int BlankedCount = 0;   // samples of this block set to 0
    };

    // Settings and display must outlive the object.
    NoiseBlanker(const config::Settings& settings, platform::Display& display);

    // InputLevel back to 0, as at the worker's start.
    void Reset();
    // Measures the raw block, then blanks it in place.
    const Result& Process(SampleBlock& signalBlock);
    const Result& Levels() const { return Out; }

    // Sets every sample of `block` above `threshold` to 0; returns how many.
    static int BlankAbove(std::span<float> block, double threshold);

  private:
    const config::Settings& Config;
    platform::Display& Output;
    Result Out;
};

}  // namespace receiver
