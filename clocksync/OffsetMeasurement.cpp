#include "clocksync/OffsetMeasurement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/LocalTime.h"
#include "platform/SignalConstants.h"

namespace clocksync {

using platform::Readout;
using platform::State;

OffsetMeasurement::OffsetMeasurement(config::Settings& settings, platform::Display& display,
                                     const platform::SystemClock& clock, CorrectionLog& log)
    : Config(settings),
      Output(display),
      Clock(clock),
      Log(log),
      PerfFrequency(clock.MonotonicFrequency()),
      PerfLastCount(clock.MonotonicCount()),
      StationDelaySeconds(settings.DcfDelay) {}

void OffsetMeasurement::ThreadStart(int64_t perfFrequency, int64_t perfCount) {
    PerfFrequency = perfFrequency;
    PerfLastCount = perfCount;
    DtAgreeCount = 0;
    LastWholeDt = 0;
}

double OffsetMeasurement::PrecTimerDelta(double intervalMs) {
    double d = intervalMs;
    while (d > 9000)
        d -= 10000;
    if (std::fabs(d) > 500)
        d = 0;
    return d;
}

OffsetMeasurement::RingStats OffsetMeasurement::Evaluate(const std::array<double, RingSize>& ring) {
    // Single precision throughout, as the readings have always been smoothed.
    float sum = 0;
    for (double entry : ring)
        sum += static_cast<float>(entry);
    const float mean = 0.1f * sum;
    float v = 0;
    for (double entry : ring) {
        const float e = mean - static_cast<float>(entry);
        v += e * e;
    }
    return RingStats{mean, std::sqrt(0.1f * v)};
}

double OffsetMeasurement::SoundDelay(const AudioTiming& audio, int64_t monotonicNowNs) const {
    if (audio.CaptureTimeNs) {
        // Now minus the capture time of the sample at which the telegram ended.
        const int64_t endNs =
            *audio.CaptureTimeNs +
            static_cast<int64_t>(audio.Pos) * 1'000'000'000 / platform::SampleRate +
            std::llround(audio.PosFraction * 1e9 / platform::SampleRate);
        return static_cast<double>(monotonicNowNs - endNs) * 1e-9;
    }
    return (static_cast<double>(audio.FramesWaiting.Count + platform::BlockSize - audio.Pos) -
            audio.PosFraction) /
           platform::SampleRate;
}

Measurement OffsetMeasurement::Measure(int64_t telegramUtc, int64_t nowSeconds,
                                       const AudioTiming& audio) {
    Measurement m;

    // Interval since the previous telegram on the monotonic counter.
    const int64_t count = Clock.MonotonicCount();
    const double frequency = PerfFrequency > 0 ? static_cast<double>(PerfFrequency) : 1e9;
    const double intervalMs = static_cast<double>(count - PerfLastCount) * 1000.0 / frequency;
    PerfLastCount = Clock.MonotonicCount();
    m.PrecTimerDelta = PrecTimerDelta(intervalMs);

    // Saturated: a telegram decades off must not wrap into agreement. A
    // telegram that ended before the current block (found late) is as many
    // whole seconds older as have passed since.
    const int64_t age = audio.Pos < 0 ? -static_cast<int64_t>(audio.Pos) / platform::SampleRate : 0;
    const int64_t whole = nowSeconds - age - telegramUtc;
    m.WholeDt = static_cast<int32_t>(std::clamp<int64_t>(whole, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));

    // One reading of the clock, seconds and fraction together, with the
    // monotonic counter read beside it for the audio path delay.
    const platform::UtcTime pc = Clock.Now();
    const int64_t monotonicNs = Clock.MonotonicNanoseconds();
    m.SndDelay = SoundDelay(audio, monotonicNs);
    double dt = static_cast<double>(pc.Seconds - telegramUtc) + pc.Nanoseconds * 1e-9 -
                StationDelaySeconds - m.SndDelay;

    m.RawDt = dt;
    DtRing[DtRingPos] = dt;
    DtRingPos = (DtRingPos + 1) % RingSize;
    if (DtRingCountdown > 0)
        --DtRingCountdown;

    if (DtRingCountdown == 0) {
        const RingStats stats = Evaluate(DtRing);
        DtSigma = stats.Sigma;
        if (DtSigma < 0.5)
            dt = stats.Mean;
        if (DtSigma > 1.0) {
            DtRingPos = 0;
            DtRingCountdown = RingSize;
            DtRing.fill(0);
            DtSigma = 0;
        }
    }
    m.Dt = dt;

    if (Config.WRITE_DT_TO_FILE.load())
        Log.DtMeasured(platform::SplitUtc(telegramUtc), dt, m.SndDelay * 1000, m.PrecTimerDelta);

    if (std::llabs(static_cast<int64_t>(m.WholeDt) - LastWholeDt) > 2)
        DtAgreeCount = 0;
    else
        ++DtAgreeCount;
    LastWholeDt = m.WholeDt;

    Output.SetState(Readout::PcTime,
                    std::fabs(dt) >= Config.DtTolerance.Value() ? State::Disagrees : State::Agrees);
    return m;
}

int32_t OffsetMeasurement::CountWholeSecond(int32_t seconds) {
    if (seconds == LastWholeDt)
        ++DtAgreeCount;
    else
        DtAgreeCount = 0;
    LastWholeDt = seconds;
    return DtAgreeCount;
}

void OffsetMeasurement::UpdateTolerance() {
    if (!(DtSigma > 0))
        return;
    double tolerance = Config.DtTolerance.Value();
    if (Config.DtTolerance.Automatic())
        tolerance = Config.DtTolerance.ApplyAutomatic(std::clamp(5 * DtSigma, 0.01, 1.0));
    char caption[48];
    std::snprintf(caption, sizeof caption, "dT tolerance=%.1f ms", tolerance * 1000);
    Output.SetCaption(Readout::DtTolerance, caption);
}

void OffsetMeasurement::RestartStatistics() {
    DtAgreeCount = 0;
    DtRingPos = 0;
    DtRingCountdown = RingSize;
    DtRing.fill(0);
}

}  // namespace clocksync
