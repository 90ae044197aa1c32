#pragma once
// The three log lines the worker writes: the two corrections in the TimeLog
// and the measured offset in the dT log. The formats live with the logs; the
// worker only hands over the fields. A line that cannot be written is dropped.
#include <cstdint>

#include "platform/LocalTime.h"

namespace clocksync {

class CorrectionLog {
  public:
    virtual ~CorrectionLog() = default;
    // "TIME CORRECTION: %d s of RWM time" and the first sixteen bytes of the
    // telegram buffer. `seconds` > 0: the clock was set back by that much.
    virtual void RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) = 0;
    // "TIME CORRECTION: dd/mm/yyyy hh:mm:ss UTC dT=..s dT_tol=..s <result>":
    // the whole seconds of the time set, dT and the tolerance in seconds.
    virtual void TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                                    double toleranceSeconds, const char* result) = 0;
    // The dT log, when WRITE_DT_TO_FILE is on: the telegram's UTC time, dT in
    // seconds, the audio path delay and the timer difference in milliseconds.
    virtual void DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds,
                            double sndDelayMs, double precTimerDeltaMs) = 0;
};

// Writes nothing.
class NullCorrectionLog final : public CorrectionLog {
  public:
    void RwmCorrection(int, const uint8_t (&)[16]) override {}
    void TelegramCorrection(const platform::UtcFields&, double, double, const char*) override {}
    void DtMeasured(const platform::UtcFields&, double, double, double) override {}
};

}  // namespace clocksync
