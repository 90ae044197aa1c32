#pragma once
// The PC clock's offset dT against a decoded telegram, smoothed over the last
// ten telegrams, with the agreement count that the clock setting waits for.
//
// Units and signs: dT, delays and StationDelay in seconds; dT > 0 means the
// PC clock is ahead of the transmitter's time. prec_timer_delta in ms.
// Every reading of the time goes through the SystemClock given.
#include <array>
#include <cstdint>
#include <optional>

#include "clocksync/CorrectionLog.h"
#include "config/Settings.h"
#include "platform/Display.h"
#include "platform/SignalConstants.h"
#include "platform/SystemClock.h"

namespace clocksync {

// Where the end of a telegram lies in the audio.
struct AudioTiming {
    int Pos = 0;             // sample index in the current block at which the end was recognised;
                             // negative for a telegram found late, before the block
    double PosFraction = 0;  // and the fraction of a sample beyond it, 0 to 1
    platform::Frames FramesWaiting;        // behind the block, as its read reported
    std::optional<int64_t> CaptureTimeNs;  // monotonic ns of the block's first frame
};

struct Measurement {
    int32_t WholeDt = 0;        // seconds
    double SndDelay = 0;        // seconds
    double RawDt = 0;           // seconds, this telegram alone
    double Dt = 0;              // seconds, smoothed when the ring agreed
    double PrecTimerDelta = 0;  // ms
};

class OffsetMeasurement {
  public:
    static constexpr int RingSize = 10;

    // Settings, display, clock and log must outlive the object. The interval
    // of the first telegram counts from here until ThreadStart() says otherwise.
    OffsetMeasurement(config::Settings& settings, platform::Display& display,
                      const platform::SystemClock& clock, CorrectionLog& log);

    // The worker's start: its counter values; the agreement count and the
    // last whole-second offset to 0.
    void ThreadStart(int64_t perfFrequency, int64_t perfCount);

    // Steps up to the state of the PC time read-out, for a telegram stating `telegramUtc`;
    // `nowSeconds` is the time read when the telegram was decoded. Agreeing
    // telegrams lie within 2 s of the last.
    Measurement Measure(int64_t telegramUtc, int64_t nowSeconds, const AudioTiming& audio);

    // A whole-second offset measured on its own (an RWM marker's): it agrees
    // only when equal to the last. The agreement count, which telegrams and
    // markers share, afterwards.
    int32_t CountWholeSecond(int32_t seconds);
    // The agreement count starts again (the clock was stepped by whole
    // seconds); the ring stays.
    void RestartAgreement() { DtAgreeCount = 0; }

    // The automatic tolerance and the dT tolerance read-out; nothing while
    // the spread is 0.
    void UpdateTolerance();

    // After a clock setting and on a change to a long-wave dial: the
    // agreement count and the ring start again, the spread stays.
    void RestartStatistics();

    // The transmitter delay taken off every telegram's offset, seconds.
    void SetStationDelay(double seconds) { StationDelaySeconds = seconds; }

    // --- what it reports ---
    int32_t Agreeing() const { return DtAgreeCount; }
    int32_t LastWholeSeconds() const { return LastWholeDt; }
    double StationDelay() const { return StationDelaySeconds; }
    // The ring's spread when it was last evaluated; 0 until then or after a reset.
    double Sigma() const { return DtSigma; }
    const std::array<double, RingSize>& Ring() const { return DtRing; }
    int RingPosition() const { return DtRingPos; }
    // Readings still to come before the ring is evaluated.
    int RingCountdown() const { return DtRingCountdown; }

    // --- the pure rules, for tests ---
    // ms since the previous telegram -> distance from a multiple of 10 s, or 0.
    static double PrecTimerDelta(double intervalMs);
    // The ring's mean and spread in single precision.
    struct RingStats {
        float Mean;
        float Sigma;
    };
    static RingStats Evaluate(const std::array<double, RingSize>& ring);

  private:
    double SoundDelay(const AudioTiming& audio, int64_t monotonicNowNs) const;

    config::Settings& Config;
    platform::Display& Output;
    const platform::SystemClock& Clock;
    CorrectionLog& Log;

    std::array<double, RingSize> DtRing{};
    int DtRingPos = 0;
    int DtRingCountdown = RingSize;
    double DtSigma = 0;
    int32_t DtAgreeCount = 0;
    int32_t LastWholeDt = 0;
    int64_t PerfFrequency = 0;
    int64_t PerfLastCount = 0;
    double StationDelaySeconds = 0;
};

}  // namespace clocksync
