#pragma once
#include "clock/CorrectionLog.h"
#include "config/Logs.h"

namespace clocksync {

// The worker's log lines, written to the program's log files.
class CorrectionLogFiles final : public CorrectionLog {
public:
    explicit CorrectionLogFiles(const config::Logs& logs) : Files(logs) {}

    void RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) override {
        Files.RwmCorrection(seconds, bufferStart);
    }
    void TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds, double toleranceSeconds,
                            const char* result) override {
        Files.TelegramCorrection(timeSet, dtSeconds, toleranceSeconds, result);
    }
    void DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds, double sndDelayMs,
                    double precTimerDeltaMs) override {
        Files.DtMeasured(telegramTime, dtSeconds, sndDelayMs, precTimerDeltaMs);
    }

private:
    const config::Logs& Files;
};

}  // namespace clocksync
