#pragma once
// Keeps the fields of every log line the worker hands over.
#include <array>
#include <string>
#include <vector>

#include "clocksync/CorrectionLog.h"

namespace support {

class RecordingLog final : public clocksync::CorrectionLog {
  public:
    struct Rwm {
        int Seconds;
        std::array<uint8_t, 16> Bytes;
    };
    struct Correction {
        platform::UtcFields TimeSet;
        double Dt;
        double Tolerance;
        std::string Result;
    };
    struct DtLine {
        platform::UtcFields TelegramTime;
        double Dt;
        double SndDelayMs;
        double PrecTimerDeltaMs;
    };

    void RwmCorrection(int seconds, const uint8_t (&bytes)[16]) override {
        Rwm r{seconds, {}};
        std::copy(bytes, bytes + 16, r.Bytes.begin());
        RwmLines.push_back(r);
    }
    void TelegramCorrection(const platform::UtcFields& timeSet, double dt, double tolerance,
                            const char* result) override {
        Corrections.push_back({timeSet, dt, tolerance, result});
    }
    void DtMeasured(const platform::UtcFields& t, double dt, double sndDelayMs,
                    double precTimerDeltaMs) override {
        DtLines.push_back({t, dt, sndDelayMs, precTimerDeltaMs});
    }

    std::vector<Rwm> RwmLines;
    std::vector<Correction> Corrections;
    std::vector<DtLine> DtLines;
};

}  // namespace support
