#pragma once
// Every setting of the settings file, under the name of its key, plus the
// values derived from them. Values that the window's thread changes while
// the worker or a timer reads them are atomics, each stored whole.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace config {

// The station values these settings hold until the file says otherwise; the
// station table (decode/Stations.h) and the generator take them from here.
// The transmitter delays, in ms (DCF_DELAY_MS, HGA_DELAY_MS):
inline constexpr int DefaultDcfDelayMs = 100;
inline constexpr int DefaultHgaDelayMs = 120;
// The dial of the first button, which the program starts on (DIAL):
inline constexpr int DefaultDial = 136000;
// Hours by which the long-wave transmitters' standard time is ahead of UTC,
// one more in EU summer time (EU_GMT_TIME_DIF):
inline constexpr int DefaultEuGmtTimeDif = 1;

// The tolerance shared by the menu and the automatic rule of the offset
// measurement. A fixed choice from the menu clears AUTO_DT_TOL and sets the
// value in one step under the lock, so an automatic update already under
// way cannot replace it afterwards.
class DtToleranceState {
  public:
    double Value() const { return Tolerance.load(); }
    bool Automatic() const { return Auto.load(); }

    // The menu's fixed choice: value and AUTO_DT_TOL := false, as one step.
    void SetFixed(double seconds);
    // The menu's "auto": AUTO_DT_TOL := true; the value stays until the next update.
    void SetAutomatic(bool automatic);
    // The automatic rule: applies the value only while AUTO_DT_TOL is still on.
    // Returns the tolerance in force afterwards.
    double ApplyAutomatic(double seconds);
    // Start-up: both as read from the file.
    void Load(double seconds, bool automatic);

  private:
    mutable std::mutex Lock;
    std::atomic<double> Tolerance{0.0};
    std::atomic<bool> Auto{false};
};

// The keys of the settings file, in the file's order.
enum class Key : uint8_t {
    PATH,
    DF_PATH,
    WRITE_DF_TO_FILE,
    WRITE_DF_PERIOD_MIN,
    DT_PATH,
    WRITE_DT_TO_FILE,
    SND_INPUT,
    USE_LEFT_CHANNEL,
    NB_ENABLE,
    NB_THRESHOLD_DB,
    DEMOD_USE_2_FILTERS,
    ENABLE,
    EU_GMT_TIME_DIF,
    COUNT_DT_EQUAL,
    DT_TOLERANCE,
    AUTO_DT_TOL,
    DCF_DELAY_MS,
    HGA_DELAY_MS,
    DIAL,
    PARITY_CHECK_ENABLE,
    WEAK_DECODER,
};

// A value as one key holds it; the key's type decides which.
using Value = std::variant<bool, int, double, std::string>;

// One row of the settings file's table.
struct KeyInfo {
    enum class Type : uint8_t { String, Integer, Boolean, Float };
    // Start-up writes every key straight back, so that the file always holds
    // the complete set; a key added later may be written only once the user
    // changes it, so that files of older versions stay as they were.
    enum class Startup : uint8_t { WrittenBack, LeftAlone };

    Key Id;
    const char* Section;
    const char* Name;
    Type Kind;
    Value Default;
    // The clamp of a number, in exactly the file's form (a value that
    // compares as unordered fails every "at least" test); null: none.
    double (*Clamp)(double) = nullptr;
    Startup AtStartup = Startup::WrittenBack;
};

// Every key, in the file's order.
std::span<const KeyInfo> SettingsKeys();
const KeyInfo& InfoOf(Key key);

// The settings file or its log paths cannot be used: nothing was written.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Settings {
  public:
    // The settings file: `path`, or beside the program when empty.
    explicit Settings(std::filesystem::path path = {});

    const std::filesystem::path& FilePath() const { return Path; }

    // The program's own path with its extension replaced by ".INI" (a name
    // without an extension gets ".INI" appended).
    static std::filesystem::path DefaultFilePath();

    // Reads every key in the order of the file's table, clamps it and writes it
    // back, key by key. Returns the first write error (if any) so the caller
    // can tell the user once; the values in memory are in force either way.
    // Throws SettingsError, before anything is written, when the file is there
    // but cannot be read, or is not a regular file (through a link: its
    // target) of at most 1 MiB (a folder in its place only fails to be
    // written, as an unwritable file does), and when two of the run's files
    // name one file: the settings file, the logs (the event log's ".old"
    // included) and the OtherFiles.
    struct LoadResult {
        bool WriteFailed = false;
        std::string WriteError;  // one line for the user
        // One line for each value present but unreadable, naming the default used.
        std::vector<std::string> Unreadable;
    };
    LoadResult Load();

    // What a handler calls: puts `value` in force, with the values derived
    // from it, and writes its key. A DT_TOLERANCE is the menu's fixed choice:
    // it turns AUTO_DT_TOL off in force in the same step. False when the file
    // could not be written; the value stays in force.
    bool Change(Key key, const Value& value);

    // --- section FILE ---
    std::string TimeLogPath = "TimeLog.txt";  // PATH
    std::string DfLogPath = "df.txt";         // DF_PATH
    std::atomic<bool> WRITE_DF_TO_FILE{false};
    std::atomic<int> WRITE_DF_PERIOD_MIN{15};
    std::string DtLogPath = "dt.txt";  // DT_PATH
    std::atomic<bool> WRITE_DT_TO_FILE{false};
    // --- section AUDIO ---
    int SND_INPUT = -1;
    std::atomic<bool> USE_LEFT_CHANNEL{true};
    std::atomic<bool> NB_ENABLE{true};
    double NB_THRESHOLD_DB = 20.0;  // as stored; the worker uses NbThresholdFactor
    std::atomic<double> NbThresholdFactor{10.0};
    std::atomic<bool> DEMOD_USE_2_FILTERS{true};
    // --- section TIME_CORRECTION ---
    std::atomic<bool> ENABLE{true};  // the checked state of CheckBox1
    int EU_GMT_TIME_DIF = DefaultEuGmtTimeDif;
    int COUNT_DT_EQUAL = 3;
    DtToleranceState DtTolerance;                  // DT_TOLERANCE and AUTO_DT_TOL
    double DcfDelay = DefaultDcfDelayMs / 1000.0;  // DCF_DELAY_MS, in seconds
    double HgaDelay = DefaultHgaDelayMs / 1000.0;  // HGA_DELAY_MS, in seconds
    // --- section FREQ ---
    int DIAL = DefaultDial;
    // --- section DATA ---
    std::atomic<bool> PARITY_CHECK_ENABLE{true};
    // The weak-signal decoder beside the character receiver.
    std::atomic<bool> WEAK_DECODER{true};
    // --weak-decoder: in force for this run instead of the file's value,
    // which stays as it is.
    std::optional<bool> WeakDecoderOverride;

    // The run's files besides the settings file and the logs (the recording,
    // the --spectrum picture), each with the option that named it.
    struct RunFile {
        std::string Option;
        std::filesystem::path Path;
    };
    std::vector<RunFile> OtherFiles;

    // Stored values that match no preset menu item (set by start-up).
    int UserDfPeriod = 15;
    double UserNbThresholdDb = 20.0;
    double UserDtTolerance = 0.1;

    // 10^(0.05 dB), the noise blanker's linear factor.
    static double ThresholdFactorFromDb(double db);

  private:
    // The value in force, and what follows from it; `loading`: as start-up
    // reads it, where DT_TOLERANCE and AUTO_DT_TOL are two separate keys.
    void Apply(Key key, const Value& value, bool loading);
    // Throws SettingsError when two of the run's files name one file.
    void CheckFilesApart() const;

    std::filesystem::path Path;
};

}  // namespace config
