#include "clocksync/ClockSetting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/LocalTime.h"

namespace clocksync {

CorrectedTime CorrectTime(int64_t telegramUtc, double stationDelay, double sndDelay) {
    int64_t t = telegramUtc;
    // Toward zero; held within any sane range so the conversion is defined.
    const double sum = 1000 * stationDelay + 1000 * sndDelay;
    int64_t ms = static_cast<int64_t>(std::isfinite(sum) ? std::clamp(sum, -1e12, 1e12) : 0.0);
    t += ms / 1000;
    ms %= 1000;
    if (ms < 0) {
        ms += 1000;
        --t;
    }
    return CorrectedTime{t, static_cast<int>(ms)};
}

ClockSetting::ClockSetting(config::Settings& settings, platform::Display& display,
                           platform::SystemClock& clock, CorrectionLog& log,
                           OffsetMeasurement& offset)
    : Config(settings), Output(display), Clock(clock), Log(log), Offset(offset) {}

bool ClockSetting::Allowed(double dt) const {
    return Config.ENABLE.load() && Offset.Agreeing() >= Config.COUNT_DT_EQUAL &&
           std::fabs(dt) > Config.DtTolerance.Value();
}

const char* ClockSetting::Run(int64_t telegramUtc, const Measurement& m) {
    if (!Allowed(m.Dt))
        return nullptr;
    const CorrectedTime target = CorrectTime(telegramUtc, Offset.StationDelay(), m.SndDelay);
    const platform::UtcTime setTo{target.Seconds, target.Milliseconds * 1'000'000};

    const char* result = Done;
    if (!Clock.Set(setTo)) {
        result = NotSet;
    } else {
        // The whole time read back, so a read across a second boundary is no error;
        // after a refused setting the honest report is that it was refused.
        const int64_t difference = Clock.Now().AsNanoseconds() - setTo.AsNanoseconds();
        if (std::llabs(difference) > ReadBackToleranceNs)
            result = ReadBackWrong;
    }
    Output.SetStatusLine(result);
    Offset.RestartStatistics();
    Log.TelegramCorrection(platform::SplitUtc(target.Seconds), m.Dt, Config.DtTolerance.Value(),
                           result);
    return result;
}

}  // namespace clocksync
