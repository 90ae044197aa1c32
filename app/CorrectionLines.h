#pragma once
// The worker's lines in the TimeLog and the dT log, at the paths in force.
#include "clocksync/CorrectionLog.h"

namespace config {
class Settings;
}
namespace platform {
class SystemClock;
}

namespace app {

class CorrectionLines final : public clocksync::CorrectionLog {
  public:
    CorrectionLines(const config::Settings& settings, const platform::SystemClock& clock)
        : Settings(settings), Clock(clock) {}

    void RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) override;
    void TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                            double toleranceSeconds, const char* result) override;
    void DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds, double sndDelayMs,
                    double precTimerDeltaMs) override;

  private:
    const config::Settings& Settings;
    const platform::SystemClock& Clock;
};

}  // namespace app
