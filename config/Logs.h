#pragma once
// The three logs: TimeLog (events and corrections), DfLog (receiver tuning
// error) and DtLog (measured clock offsets). Every line is written by opening
// the file, writing the whole line in one go and closing it again, so that
// lines from the window's thread and the worker never interleave. A log that
// cannot be opened drops its line without a word. Lines end in CR LF.
// Numbers use a point; stamps are the local time of the program's clock.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LocalTime.h"
#include "platform/SystemClock.h"

namespace config {

class Settings;

class Logs {
  public:
    Logs(std::string timeLogPath, std::string dfLogPath, std::string dtLogPath,
         const platform::SystemClock& clock);
    // The paths as the settings hold them now: build it after Settings::Load().
    Logs(const Settings& settings, const platform::SystemClock& clock);

    // The start of a run: the previous TimeLog kept as ".old", a new one begun
    // with its header and started line, the dF and dT logs removed. Every
    // failure is ignored.
    void RestartRun() const;

    void DialFreq(int dialHz) const;      // "%s DIAL FREQ = %d "
    void DialFreqKhz(int dialKhz) const;  // "%s DIAL FREQ = %d kHz"
    void SoundInput(int device) const;    // "%s SOUND INPUT IS %d"
    void TimeCorrectionSwitch(bool enabled) const;
    void RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) const;
    void TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                            double toleranceSeconds, std::string_view result) const;
    void Exit() const;                   // "%s EXIT. "
    void DfStable(double dfMean) const;  // replaces DfLog with "%.3f"
    void DfPeriodic(double dfMean, double dfSpread) const;
    void DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds, double sndDelayMs,
                    double precTimerDeltaMs) const;

    const std::string& TimeLogPath() const { return TimeLog; }
    const std::string& DfLogPath() const { return DfLog; }
    const std::string& DtLogPath() const { return DtLog; }

  private:
    std::string Stamp() const;

    std::string TimeLog;
    std::string DfLog;
    std::string DtLog;
    const platform::SystemClock& Clock;
};

// The texts of the lines, without their stamp, for the writers above and tests.
namespace lines {
std::string RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]);
std::string TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                               double toleranceSeconds, std::string_view result);
std::string DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds, double sndDelayMs,
                       double precTimerDeltaMs);
}  // namespace lines

}  // namespace config
