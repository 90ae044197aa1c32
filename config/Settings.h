#pragma once
// Every setting of the settings file, under the name of its key, plus the
// values derived from them. Values that the window's thread changes while
// the worker or a timer reads them are atomics, each stored whole.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace config {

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

class Settings {
  public:
    // The settings file: `path`, or beside the program when empty.
    explicit Settings(std::filesystem::path path = {});

    const std::filesystem::path& FilePath() const { return Path; }

    // The program's own path with its extension replaced by ".INI" (a name
    // without an extension gets ".INI" appended).
    static std::filesystem::path DefaultFilePath();

    // Reads every key in the order of the file's table, clamps it and writes it
    // straight back, key by key. Returns the first write error (if any) so the
    // caller can tell the user once; the values in memory are in force either way.
    struct LoadResult {
        bool WriteFailed = false;
        std::string WriteError;  // one line for the user
    };
    LoadResult Load();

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
    int EU_GMT_TIME_DIF = 1;
    int COUNT_DT_EQUAL = 3;
    DtToleranceState DtTolerance;  // DT_TOLERANCE and AUTO_DT_TOL
    double DcfDelay = 0.1;         // DCF_DELAY_MS, in seconds
    double HgaDelay = 0.12;        // HGA_DELAY_MS, in seconds
    // --- section FREQ ---
    int DIAL = 136000;
    // --- section DATA ---
    std::atomic<bool> PARITY_CHECK_ENABLE{true};
    // The weak-signal decoder beside the character receiver. Read at start-up
    // but written only by the menu, so a first start leaves the file as it was.
    std::atomic<bool> WEAK_DECODER{true};
    // --weak-decoder: in force for this run instead of the file's value.
    std::optional<bool> WeakDecoderOverride;

    // Stored values that match no preset menu item (set by start-up).
    int UserDfPeriod = 15;
    double UserNbThresholdDb = 20.0;
    double UserDtTolerance = 0.1;

    // --- writes of the handlers, one key each; false when the file could not
    // be written (the value in memory stays in force) ---
    bool WriteWriteDfToFile(bool value);
    bool WriteDfPeriodMin(int minutes);
    bool WriteWriteDtToFile(bool value);
    bool WriteSndInput(int device);
    bool WriteUseLeftChannel(bool value);
    bool WriteNbEnable(bool value);
    bool WriteNbThresholdDb(double db);
    bool WriteDemodUse2Filters(bool value);
    bool WriteEnable(bool value);
    bool WriteDtTolerance(double seconds);
    bool WriteAutoDtTol(bool value);
    bool WriteDial(int dial);
    bool WriteParityCheckEnable(bool value);
    bool WriteWeakDecoder(bool value);

    // 10^(0.05 dB), the noise blanker's linear factor.
    static double ThresholdFactorFromDb(double db);

  private:
    std::filesystem::path Path;
};

}  // namespace config
