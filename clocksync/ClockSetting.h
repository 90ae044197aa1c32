#pragma once
// Sets the PC clock from a telegram when the user allows it, the offset is
// confirmed by enough telegrams and larger than the tolerance.
//
// The clock is set to TelegramUtc + StationDelay + snd_delay, to the
// millisecond: the instant the measurement took as true.
#include <cstdint>

#include "clocksync/CorrectionLog.h"
#include "clocksync/OffsetMeasurement.h"
#include "config/Settings.h"
#include "platform/Display.h"
#include "platform/SystemClock.h"

namespace clocksync {

// The whole seconds and milliseconds to set, the milliseconds carried into 0..999.
struct CorrectedTime {
    int64_t Seconds;
    int Milliseconds;
};
CorrectedTime CorrectTime(int64_t telegramUtc, double stationDelay, double sndDelay);

class ClockSetting {
  public:
    static constexpr const char* Done = " ";
    static constexpr const char* NotSet = "ERROR: TIME NOT SET!";
    static constexpr const char* ReadBackWrong = "MILLISECONDS ERROR!";
    // How far the time read back may be from the time set.
    static constexpr int64_t ReadBackToleranceNs = 10'000'000;

    ClockSetting(config::Settings& settings, platform::Display& display,
                 platform::SystemClock& clock, CorrectionLog& log, OffsetMeasurement& offset);

    // CheckBox1 checked, DtAgreeCount >= COUNT_DT_EQUAL and |dT| > DtTolerance.
    bool Allowed(double dt) const;
    // Sets the clock when allowed; returns the result text, or nullptr when
    // the clock was left alone.
    const char* Run(int64_t telegramUtc, const Measurement& m);

  private:
    config::Settings& Config;
    platform::Display& Output;
    platform::SystemClock& Clock;
    CorrectionLog& Log;
    OffsetMeasurement& Offset;
};

}  // namespace clocksync
