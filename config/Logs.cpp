#include "config/Logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "config/Settings.h"
#include "platform/FormatC.h"

namespace config {

namespace {

// "\n" of a line is stored as CR LF.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A log that cannot be written once open (a full disk, a quota) is said
// once for each file, on standard error; its lines are lost meanwhile.
void SayWriteFailure(const std::string& path, const char* log, int error) {
    static std::mutex lock;
    static std::set<std::string> said;
    {
        std::lock_guard guard(lock);
        if (!said.insert(path).second)
            return;
    }
    std::fprintf(stderr, "horavex: cannot write the %s %s: %s\n", log, path.c_str(),
                 std::strerror(error));
    std::fflush(stderr);
}

// One open, one write of the whole text, one close. A file that cannot be
// opened is skipped without a word.
void WriteWhole(const std::string& path, int flags, std::string_view text, const char* log) {
    const int fd = open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string bytes = WithCrLf(text);
    size_t done = 0;
    int failure = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && !failure && errno != EINTR)
        failure = errno;
    if (failure)
        SayWriteFailure(path, log, failure);
}

// Only a file (or a link) is ever rotated or deleted: never a device, a pipe
// or a socket that a log path names (run as root, DT_PATH=/dev/null would
// take the device away from the whole machine).
bool Removable(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

constexpr const char* EventLog = "event log";
constexpr const char* DfLogName = "dF log";
constexpr const char* DtLogName = "dT log";

void Append(const std::string& path, std::string_view text, const char* log = EventLog) {
    WriteWhole(path, O_APPEND, text, log);
}
void Replace(const std::string& path, std::string_view text, const char* log = EventLog) {
    WriteWhole(path, O_TRUNC, text, log);
}

}  // namespace

namespace lines {

std::string RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) {
    std::string text = platform::FormatC("TIME CORRECTION: %d s of RWM time\n", seconds);
    for (const uint8_t byte : bufferStart)
        text += platform::FormatC("%d, ", byte);
    return text + "\n";
}

std::string TelegramCorrection(const platform::UtcFields& t, double dtSeconds,
                               double toleranceSeconds, std::string_view result) {
    return platform::FormatC(
        "TIME CORRECTION: %02u/%02u/%04u %02u:%02u:%02u UTC dT=%.3fs dT_tol=%.4fs %.*s\n",
        static_cast<unsigned>(t.Day), static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Year),
        static_cast<unsigned>(t.Hour), static_cast<unsigned>(t.Minute),
        static_cast<unsigned>(t.Second), dtSeconds, toleranceSeconds,
        static_cast<int>(result.size()), result.data());
}

std::string DtMeasured(const platform::UtcFields& t, double dtSeconds, double sndDelayMs,
                       double precTimerDeltaMs) {
    return platform::FormatC(
        "%02d/%02d/%04d %02d:%02d:%02d UTC dT = %.3fs, snd_delay=%.3fms, prec_timer_delta=%.3fms\n",
        t.Day, t.Month, t.Year, t.Hour, t.Minute, t.Second, dtSeconds, sndDelayMs,
        precTimerDeltaMs);
}

}  // namespace lines

Logs::Logs(std::string timeLogPath, std::string dfLogPath, std::string dtLogPath,
           const platform::SystemClock& clock)
    : TimeLog(std::move(timeLogPath)),
      DfLog(std::move(dfLogPath)),
      DtLog(std::move(dtLogPath)),
      Clock(clock) {}

Logs::Logs(const Settings& settings, const platform::SystemClock& clock)
    : Logs(settings.TimeLogPath, settings.DfLogPath, settings.DtLogPath, clock) {}

std::string Logs::Stamp() const {
    return platform::FormatLocalTimestamp(Clock);
}

void Logs::RestartRun() const {
    // unlink, not remove: a log path naming a folder must not empty it away.
    // An empty PATH means no event log, not a file ".old" to delete here.
    if (!TimeLog.empty()) {
        const std::string old = TimeLog + ".old";
        if (Removable(old))
            unlink(old.c_str());
        if (Removable(TimeLog) && !Exists(old))
            std::rename(TimeLog.c_str(), old.c_str());
        Replace(TimeLog, "Horavex log:\n" + Stamp() + " STARTED \n");
    }
    if (!DfLog.empty() && Removable(DfLog))
        unlink(DfLog.c_str());
    if (!DtLog.empty() && Removable(DtLog))
        unlink(DtLog.c_str());
}

void Logs::DialFreq(int dialHz) const {
    Append(TimeLog, platform::FormatC("%s DIAL FREQ = %d \n", Stamp().c_str(), dialHz));
}

void Logs::DialFreqKhz(int dialKhz) const {
    Append(TimeLog, platform::FormatC("%s DIAL FREQ = %d kHz\n", Stamp().c_str(), dialKhz));
}

void Logs::SoundInput(int device) const {
    Append(TimeLog, platform::FormatC("%s SOUND INPUT IS %d\n", Stamp().c_str(), device));
}

void Logs::TimeCorrectionSwitch(bool enabled) const {
    Append(TimeLog,
           Stamp() + (enabled ? " TIME CORRECTION ENABLED \n" : " TIME CORRECTION DISABLED \n"));
}

void Logs::RwmCorrection(int seconds, const uint8_t (&bufferStart)[16]) const {
    Append(TimeLog, lines::RwmCorrection(seconds, bufferStart));
}

void Logs::TelegramCorrection(const platform::UtcFields& timeSet, double dtSeconds,
                              double toleranceSeconds, std::string_view result) const {
    Append(TimeLog, lines::TelegramCorrection(timeSet, dtSeconds, toleranceSeconds, result));
}

void Logs::Exit() const {
    Append(TimeLog, Stamp() + " EXIT. \n");
}

void Logs::DfStable(double dfMean) const {
    Replace(DfLog, platform::FormatC("%.3f\n", dfMean), DfLogName);
}

void Logs::DfPeriodic(double dfMean, double dfSpread) const {
    Append(DfLog, platform::FormatC("%s DF=%.3f +-%.3f Hz\n", Stamp().c_str(), dfMean, dfSpread),
           DfLogName);
}

void Logs::DtMeasured(const platform::UtcFields& telegramTime, double dtSeconds, double sndDelayMs,
                      double precTimerDeltaMs) const {
    Append(DtLog, lines::DtMeasured(telegramTime, dtSeconds, sndDelayMs, precTimerDeltaMs),
           DtLogName);
}

}  // namespace config
