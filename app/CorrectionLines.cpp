#include "app/CorrectionLines.h"

#include "config/Logs.h"
#include "config/Settings.h"

namespace app {

// The paths are read when a line is written: start-up has loaded them by then.
void CorrectionLines::RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) {
    config::Logs(Settings, Clock).RwmCorrection(seconds, bufferStart);
}

void CorrectionLines::TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                                         double toleranceSeconds, const char* result) {
    config::Logs(Settings, Clock).TelegramCorrection(timeSet, dtSeconds, toleranceSeconds, result);
}

void CorrectionLines::DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds,
                                 double sndDelayMs, double precTimerDeltaMs) {
    config::Logs(Settings, Clock).DtMeasured(telegramTime, dtSeconds, sndDelayMs, precTimerDeltaMs);
}

}  // namespace app
