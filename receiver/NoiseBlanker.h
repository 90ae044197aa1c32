#pragma once
// First stage of the loop: the input level meter and the noise blanker.
//
// InputLevel is the mean |x| of the raw block (before blanking), smoothed
// with 0.05 per block (about 2 s). With NB_ENABLE, every sample above
// NbThresholdFactor x InputLevel is set to 0; a sample equal to it stays.
// What it did is shown with the other levels (receiver/LevelDisplay.h).
#include "config/Settings.h"
#include "receiver/Block.h"

namespace receiver {

class NoiseBlanker {
  public:
    struct Result {
        double InputLevel = 0;       // fraction of full scale
        int BlankedCount = 0;        // samples of this block set to 0
        bool Blanking = false;       // NB_ENABLE was on for this block
        double ThresholdFactor = 0;  // the factor this block was blanked with
    };

    // Settings must outlive the object.
    explicit NoiseBlanker(const config::Settings& settings);

    // InputLevel back to 0, as at the worker's start.
    void Reset();
    // Measures the raw block, then blanks it in place.
    const Result& Process(SampleBlock& signalBlock);
    const Result& Levels() const { return Out; }

    // Sets every sample of `block` above `threshold` to 0; returns how many.
    static int BlankAbove(std::span<float> block, double threshold);

  private:
    const config::Settings& Config;
    Result Out;
};

}  // namespace receiver
