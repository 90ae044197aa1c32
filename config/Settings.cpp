#include "config/Settings.h"

#include <cmath>
#include <string_view>

#include "config/Profile.h"

namespace config {

namespace {

constexpr const char* File = "FILE";
constexpr const char* Audio = "AUDIO";
constexpr const char* TimeCorrection = "TIME_CORRECTION";
constexpr const char* Freq = "FREQ";
constexpr const char* Data = "DATA";

// Reads each key with its default and writes it straight back, remembering
// the first write failure for the caller.
class StartupReader {
  public:
    explicit StartupReader(const std::filesystem::path& path) : File(path) {}

    std::string String(const char* section, const char* key, const std::string& fallback) {
        const std::string value = File.ReadString(section, key, fallback);
        Note(File.WriteString(section, key, value, &Error));
        return value;
    }
    int Integer(const char* section, const char* key, int fallback, int (*clamp)(int) = nullptr) {
        int value = File.ReadInteger(section, key, fallback);
        if (clamp)
            value = clamp(value);
        Note(File.WriteInteger(section, key, value, &Error));
        return value;
    }
    bool Bool(const char* section, const char* key, bool fallback) {
        const bool value = File.ReadBool(section, key, fallback);
        Note(File.WriteBool(section, key, value, &Error));
        return value;
    }
    // A key that is not written back: it appears in the file only once the
    // user has chosen it.
    bool BoolAsIs(const char* section, const char* key, bool fallback) {
        return File.ReadBool(section, key, fallback);
    }
    double Float(const char* section, const char* key, double fallback, double (*clamp)(double)) {
        const double value = clamp(File.ReadFloat(section, key, fallback));
        Note(File.WriteFloat(section, key, value, &Error));
        return value;
    }

    Settings::LoadResult Result() const { return Failed; }

  private:
    void Note(bool written) {
        if (!written && !Failed.WriteFailed) {
            Failed.WriteFailed = true;
            Failed.WriteError = Error;
        }
    }

    Profile File;
    std::string Error;
    Settings::LoadResult Failed;
};

// A handler's write never throws: a failure reads as "not written".
template <typename Write>
bool Guarded(Write write) noexcept {
    try {
        return write();
    } catch (...) {
        return false;
    }
}

// The clamps, in exactly this form: a value that compares as unordered (NaN)
// fails every "not at least" test and takes the limit.
int ClampDfPeriod(int v) {
    if (v < 1)
        v = 1;
    if (v > 59)
        v = 59;
    return v;
}
int ClampCountDtEqual(int v) {
    return v < 2 ? 2 : v;
}
double ClampNbThreshold(double v) {
    return !(v >= 3.0) ? 3.0 : v;
}
double ClampDtTolerance(double v) {
    if (v > 1.5)
        v = 1.5;
    if (!(v >= 0.01))
        v = 0.01;
    return v;
}
double ClampDelay(double v) {
    if (!(v >= -2000))
        v = -2000;
    if (v > 2000)
        v = 2000;
    return v;
}

}  // namespace

void DtToleranceState::SetFixed(double seconds) {
    std::lock_guard guard(Lock);
    Auto.store(false);
    Tolerance.store(seconds);
}

void DtToleranceState::SetAutomatic(bool automatic) {
    std::lock_guard guard(Lock);
    Auto.store(automatic);
}

double DtToleranceState::ApplyAutomatic(double seconds) {
    std::lock_guard guard(Lock);
    if (Auto.load())
        Tolerance.store(seconds);
    return Tolerance.load();
}

void DtToleranceState::Load(double seconds, bool automatic) {
    std::lock_guard guard(Lock);
    Tolerance.store(seconds);
    Auto.store(automatic);
}

Settings::Settings(std::filesystem::path path)
    : Path(path.empty() ? DefaultFilePath() : std::move(path)) {}

std::filesystem::path Settings::DefaultFilePath() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        program = "horavex";
    // A program replaced on disk while it runs reads as "name (deleted)".
    constexpr std::string_view Deleted = " (deleted)";
    std::string name = program.filename().string();
    if (name.size() > Deleted.size() && name.ends_with(Deleted))
        program.replace_filename(name.substr(0, name.size() - Deleted.size()));
    program.replace_extension(".INI");
    return program;
}

double Settings::ThresholdFactorFromDb(double db) {
    return std::pow(10.0, 0.05 * db);
}

Settings::LoadResult Settings::Load() {
    StartupReader read(Path);

    TimeLogPath = read.String(File, "PATH", "TimeLog.txt");
    DfLogPath = read.String(File, "DF_PATH", "df.txt");
    WRITE_DF_TO_FILE = read.Bool(File, "WRITE_DF_TO_FILE", false);
    WRITE_DF_PERIOD_MIN = read.Integer(File, "WRITE_DF_PERIOD_MIN", 15, ClampDfPeriod);
    UserDfPeriod = WRITE_DF_PERIOD_MIN;
    DtLogPath = read.String(File, "DT_PATH", "dt.txt");
    WRITE_DT_TO_FILE = read.Bool(File, "WRITE_DT_TO_FILE", false);

    SND_INPUT = read.Integer(Audio, "SND_INPUT", -1);
    USE_LEFT_CHANNEL = read.Bool(Audio, "USE_LEFT_CHANNEL", true);
    NB_ENABLE = read.Bool(Audio, "NB_ENABLE", true);
    NB_THRESHOLD_DB = read.Float(Audio, "NB_THRESHOLD_DB", 20.0, ClampNbThreshold);
    UserNbThresholdDb = NB_THRESHOLD_DB;
    NbThresholdFactor = ThresholdFactorFromDb(NB_THRESHOLD_DB);
    DEMOD_USE_2_FILTERS = read.Bool(Audio, "DEMOD_USE_2_FILTERS", true);

    ENABLE = read.Bool(TimeCorrection, "ENABLE", true);
    EU_GMT_TIME_DIF = read.Integer(TimeCorrection, "EU_GMT_TIME_DIF", 1);
    COUNT_DT_EQUAL = read.Integer(TimeCorrection, "COUNT_DT_EQUAL", 3, ClampCountDtEqual);
    const double tolerance = read.Float(TimeCorrection, "DT_TOLERANCE", 0.1, ClampDtTolerance);
    UserDtTolerance = tolerance;
    const bool automatic = read.Bool(TimeCorrection, "AUTO_DT_TOL", true);
    DtTolerance.Load(tolerance, automatic);
    DcfDelay = read.Float(TimeCorrection, "DCF_DELAY_MS", 100.0, ClampDelay) * 0.001;
    HgaDelay = read.Float(TimeCorrection, "HGA_DELAY_MS", 120.0, ClampDelay) * 0.001;

    DIAL = read.Integer(Freq, "DIAL", 136000);

    PARITY_CHECK_ENABLE = read.Bool(Data, "PARITY_CHECK_ENABLE", true);
    WEAK_DECODER = WeakDecoderOverride.value_or(read.BoolAsIs(Data, "WEAK_DECODER", true));

    return read.Result();
}

bool Settings::WriteWriteDfToFile(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(File, "WRITE_DF_TO_FILE", value); });
}
bool Settings::WriteDfPeriodMin(int minutes) {
    return Guarded(
        [&] { return Profile(Path).WriteInteger(File, "WRITE_DF_PERIOD_MIN", minutes); });
}
bool Settings::WriteWriteDtToFile(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(File, "WRITE_DT_TO_FILE", value); });
}
bool Settings::WriteSndInput(int device) {
    return Guarded([&] { return Profile(Path).WriteInteger(Audio, "SND_INPUT", device); });
}
bool Settings::WriteUseLeftChannel(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(Audio, "USE_LEFT_CHANNEL", value); });
}
bool Settings::WriteNbEnable(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(Audio, "NB_ENABLE", value); });
}
bool Settings::WriteNbThresholdDb(double db) {
    return Guarded([&] { return Profile(Path).WriteFloat(Audio, "NB_THRESHOLD_DB", db); });
}
bool Settings::WriteDemodUse2Filters(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(Audio, "DEMOD_USE_2_FILTERS", value); });
}
bool Settings::WriteEnable(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(TimeCorrection, "ENABLE", value); });
}
bool Settings::WriteDtTolerance(double seconds) {
    return Guarded(
        [&] { return Profile(Path).WriteFloat(TimeCorrection, "DT_TOLERANCE", seconds); });
}
bool Settings::WriteAutoDtTol(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(TimeCorrection, "AUTO_DT_TOL", value); });
}
bool Settings::WriteDial(int dial) {
    return Guarded([&] { return Profile(Path).WriteInteger(Freq, "DIAL", dial); });
}
bool Settings::WriteParityCheckEnable(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(Data, "PARITY_CHECK_ENABLE", value); });
}
bool Settings::WriteWeakDecoder(bool value) {
    return Guarded([&] { return Profile(Path).WriteBool(Data, "WEAK_DECODER", value); });
}

}  // namespace config
