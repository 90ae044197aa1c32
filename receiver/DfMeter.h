#pragma once
// Fourth stage of the loop: the receiver's tuning error dF, from the sign
// changes of NarrowResonator's output.
//
// Only blocks in which the resonators' tone clearly prevails count (SnrDb
// above 3 dB, Fir1 well above Fir2, some input). Within them the tone is
// followed from sign change to sign change, across blocks, while its
// amplitude holds. A stretch gives its frequency by the number of half
// cycles between its first and last sign change and the time between them,
// each placed between its two samples on a sine of the resonator's centre:
// exact at any phase. (Counting sign changes over whole blocks instead makes
// the same rounding error in every block when the tone has a whole number of
// cycles per block, as 2830 Hz has 283, and it never averages out.)
//
// The resonator settles with a time constant of 6.6 ms when the tone starts
// and rings at its own centre when it stops: the first SettleSamples and the
// last RingSamples of a stretch are left out. Each reading is the frequency
// of half a second of tone of its own, from where the previous one ended
// (on RWM's pulses, some eight of them), minus the resonator's centre:
// the readings scatter as much as one of them is uncertain, so the spread
// of their mean says how far the mean may be off. The last 1024 readings
// (about nine minutes of DCF39 or HGA22) give DfMean and DfSpread
// (3 x the root of the summed squares / n), where 0 marks an empty entry.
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
    // Samples of tone behind one reading.
    static constexpr double ReadingSamples = 0.5 * platform::SampleRate;
    // What is left out at the start of a stretch (seven time constants of the
    // resonator, which leaves 0.1 % of its settling) and at its end (more
    // than its ringing takes to fall below the amplitude test).
    static constexpr double SettleSamples = 560;
    static constexpr double RingSamples = 120;
    // A sign change counts while the amplitude there is at least this share
    // of the largest of recent blocks.
    static constexpr double AmplitudeShare = 0.4;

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

    // Stretches, readings, DfMean and DfSpread back to 0.
    void Reset();
    // A change of station: stretches and readings start again; DfMean and
    // DfSpread stay until the next reading.
    void RestartStatistics();
    // `narrowCentre`: NarrowResonator's centre as a fraction of SampleRate.
    void Process(const SampleBlock& narrowOut, const Gate& gate, float narrowCentre);

    // Mean and spread of the readings present.
    static Summary Summarise(const History& history);

    double DfMean() const { return Mean.load(); }
    double DfSpread() const { return Spread.load(); }
    int32_t DfHistoryIndex() const { return Index.load(); }
    // Readings since the last restart (DfHistoryIndex wraps); any thread.
    int64_t DfReadings() const { return ReadingCount.load(); }
    // The worker's thread only.
    const History& DfHistory() const { return Readings; }
    // The tone gathered toward the next reading: half cycles, and the
    // samples they span.
    double PendingHalfCycles() const { return HalfCycles + OpenHalfCycles(); }
    double PendingSamples() const { return Samples + OpenSamples(); }
    // Sign changes examined since the last restart, for tests.
    int64_t SignChanges() const { return Changes; }

  private:
    // A sign change: where the sample before it lies (samples since the
    // restart), and the samples on either side. Its time between the two is
    // worked out only where a reading needs it.
    struct Change {
        double Position = 0;
        float Before = 0, After = 0;
    };
    // A run of sign changes with the tone's amplitude, as it grows.
    struct Stretch {
        bool Open = false;
        bool Settled = false;
        double First = 0;  // where it opened
        Change Start;      // the first one counted, once settled
        int64_t StartCount = 0;
        Change Last;  // the last one counted
        int64_t LastCount = 0;
        int64_t Count = 0;  // sign changes since it opened
        // Sign changes within RingSamples of the newest: counted only once a
        // later one shows that the tone went on.
        std::array<Change, 128> Waiting{};
        std::array<int64_t, 128> WaitingCount{};
        int WaitingFirst = 0, WaitingSize = 0;
    };

    // Between its two samples on a sine of the resonator's centre.
    double TimeOf(const Change& c) const;
    void SignChange(const Change& c, bool strong);
    void CloseStretch();
    // The counted part of the open stretch ends a reading: it is taken
    // into the sums and the stretch goes on from its last sign change.
    void TakeOpenStretch();
    double OpenHalfCycles() const;
    double OpenSamples() const;
    void AddReading(float df);

    Stretch Run;
    double HalfCycles = 0;  // of closed stretches since the last reading
    double Samples = 0;
    double Position = 0;  // samples since the restart, at the block's start
    float Previous = 0;   // the last sample of the previous block
    bool Linked = false;  // the previous block counted: its last sample leads on
    double Reference = 0;
    int64_t Changes = 0;
    // The resonator's centre as radians per sample, its sine and cosine.
    double Step = 1, StepSin = 1, StepCos = 0;

    History Readings{};
    std::atomic<int32_t> Index{0};
    std::atomic<int64_t> ReadingCount{0};
    std::atomic<double> Mean{0};
    std::atomic<double> Spread{0};
};

}  // namespace receiver
