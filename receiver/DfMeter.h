#pragma once
// Fourth stage of the loop: the receiver's tuning error dF, from the zero
// crossings of NarrowResonator's output.
//
// Only blocks in which the resonators' tone clearly prevails count (SnrDb
// above 3 dB, Fir1 well above Fir2, some input). From two seconds of counted
// samples on, every such block gives a reading: crossings / 2 per second
// minus the resonator's centre, in Hz; from 100 s on the counts are halved,
// so the reading follows changes within minutes. The last 1024 readings
// give DfMean and DfSpread (3 x the root of the summed squares / n), where
// 0 marks an empty entry.
//
// The window's timers read DfMean, DfSpread and DfHistoryIndex from another
// thread, without a lock: each is stored whole.
#include <array>
#include <atomic>
#include <cstdint>

#include "receiver/Block.h"

namespace receiver {

class DfMeter {
  public:
    static constexpr int DfHistorySize = 1024;
    // Readings in Hz, each a float value; 0 marks an empty entry.
    using History = std::array<double, DfHistorySize>;

    // What decides whether a block counts.
    struct Gate {
        float SnrDb = 0;
        float Fir1BlockMean = 0;
        float Fir2BlockMean = 0;
        double InputLevel = 0;

        bool Open() const;
    };
    struct Summary {
        double Mean = 0;
        double Spread = 0;
    };

    DfMeter() = default;

    // Counts, readings, DfMean and DfSpread back to 0.
    void Reset();
    // A change of station: counts and readings start again; DfMean and
    // DfSpread stay until the next reading.
    void RestartStatistics();
    // `narrowCentre`: NarrowResonator's centre as a fraction of SampleRate.
    void Process(const SampleBlock& narrowOut, const Gate& gate, float narrowCentre);

    // Mean and spread of the readings present.
    static Summary Summarise(const History& history);

    double DfMean() const { return Mean.load(); }
    double DfSpread() const { return Spread.load(); }
    int32_t DfHistoryIndex() const { return Index.load(); }
    // The worker's thread only.
    const History& DfHistory() const { return Readings; }
    uint32_t DfSampleCount() const { return SampleCount; }
    uint32_t DfCrossings() const { return Crossings; }

  private:
    uint32_t Crossings = 0;
    uint32_t SampleCount = 0;
    History Readings{};
    std::atomic<int32_t> Index{0};
    std::atomic<double> Mean{0};
    std::atomic<double> Spread{0};
};

}  // namespace receiver
