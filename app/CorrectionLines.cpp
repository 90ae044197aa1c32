#include "app/CorrectionLines.h"

#include <cstdio>
#include <string>

#include "app/LogFiles.h"
#include "config/Settings.h"

namespace horavex {

void CorrectionLines::RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) {
    char line[256];
    int n = std::snprintf(line, sizeof line, "TIME CORRECTION: %d s of RWM time\n", seconds);
    for (uint8_t byte : bufferStart)
        n += std::snprintf(line + n, sizeof line - n, "%d, ", byte);
    std::snprintf(line + n, sizeof line - n, "\n");
    AppendLogLine(Settings.TimeLogPath, line);
}

void CorrectionLines::TelegramCorrection(const platform::UtcFields& t, double dtSeconds,
                                         double toleranceSeconds, const char* result) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "TIME CORRECTION: %02u/%02u/%04u %02u:%02u:%02u UTC dT=%.3fs dT_tol=%.4fs %s\n",
                  static_cast<unsigned>(t.Day), static_cast<unsigned>(t.Month),
                  static_cast<unsigned>(t.Year), static_cast<unsigned>(t.Hour),
                  static_cast<unsigned>(t.Minute), static_cast<unsigned>(t.Second), dtSeconds,
                  toleranceSeconds, result);
    AppendLogLine(Settings.TimeLogPath, line);
}

void CorrectionLines::DtMeasured(const platform::UtcFields& t, double dtSeconds, double sndDelayMs,
                                 double precTimerDeltaMs) {
    char line[256];
    std::snprintf(
        line, sizeof line,
        "%02d/%02d/%04d %02d:%02d:%02d UTC dT = %.3fs, snd_delay=%.3fms, prec_timer_delta=%.3fms\n",
        t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second, dtSeconds, sndDelayMs,
        precTimerDeltaMs);
    AppendLogLine(Settings.DtLogPath, line);
}

}  // namespace horavex
