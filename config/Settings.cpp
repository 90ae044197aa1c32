#include "config/Settings.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "config/Profile.h"

namespace config {

namespace {

constexpr const char* File = "FILE";
constexpr const char* Audio = "AUDIO";
constexpr const char* TimeCorrection = "TIME_CORRECTION";
constexpr const char* Freq = "FREQ";
constexpr const char* Data = "DATA";

// The clamps, in exactly this form: a value that compares as unordered (NaN)
// fails every "not at least" test and takes the limit.
double ClampDfPeriod(double v) {
    if (v < 1)
        v = 1;
    if (v > 59)
        v = 59;
    return v;
}
double ClampCountDtEqual(double v) {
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

using Type = KeyInfo::Type;

const KeyInfo Keys[] = {
    {Key::PATH, File, "PATH", Type::String, std::string("TimeLog.txt")},
    {Key::DF_PATH, File, "DF_PATH", Type::String, std::string("df.txt")},
    {Key::WRITE_DF_TO_FILE, File, "WRITE_DF_TO_FILE", Type::Boolean, false},
    {Key::WRITE_DF_PERIOD_MIN, File, "WRITE_DF_PERIOD_MIN", Type::Integer, 15, ClampDfPeriod},
    {Key::DT_PATH, File, "DT_PATH", Type::String, std::string("dt.txt")},
    {Key::WRITE_DT_TO_FILE, File, "WRITE_DT_TO_FILE", Type::Boolean, false},
    {Key::SND_INPUT, Audio, "SND_INPUT", Type::Integer, -1},
    {Key::USE_LEFT_CHANNEL, Audio, "USE_LEFT_CHANNEL", Type::Boolean, true},
    {Key::NB_ENABLE, Audio, "NB_ENABLE", Type::Boolean, true},
    {Key::NB_THRESHOLD_DB, Audio, "NB_THRESHOLD_DB", Type::Float, 20.0, ClampNbThreshold},
    {Key::DEMOD_USE_2_FILTERS, Audio, "DEMOD_USE_2_FILTERS", Type::Boolean, true},
    {Key::ENABLE, TimeCorrection, "ENABLE", Type::Boolean, true},
    {Key::EU_GMT_TIME_DIF, TimeCorrection, "EU_GMT_TIME_DIF", Type::Integer, DefaultEuGmtTimeDif},
    {Key::COUNT_DT_EQUAL, TimeCorrection, "COUNT_DT_EQUAL", Type::Integer, 3, ClampCountDtEqual},
    {Key::DT_TOLERANCE, TimeCorrection, "DT_TOLERANCE", Type::Float, 0.1, ClampDtTolerance},
    {Key::AUTO_DT_TOL, TimeCorrection, "AUTO_DT_TOL", Type::Boolean, true},
    {Key::DCF_DELAY_MS, TimeCorrection, "DCF_DELAY_MS", Type::Float,
     static_cast<double>(DefaultDcfDelayMs), ClampDelay},
    {Key::HGA_DELAY_MS, TimeCorrection, "HGA_DELAY_MS", Type::Float,
     static_cast<double>(DefaultHgaDelayMs), ClampDelay},
    {Key::DIAL, Freq, "DIAL", Type::Integer, DefaultDial},
    {Key::PARITY_CHECK_ENABLE, Data, "PARITY_CHECK_ENABLE", Type::Boolean, true},
    {Key::WEAK_DECODER, Data, "WEAK_DECODER", Type::Boolean, true, nullptr,
     KeyInfo::Startup::LeftAlone},
};

// `value` as the key's type holds it.
Value AsType(Type type, const Value& value) {
    const double number = std::visit(
        [](const auto& v) -> double {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return 0;
            else
                return static_cast<double>(v);
        },
        value);
    switch (type) {
        case Type::String:
            return std::holds_alternative<std::string>(value) ? value : Value(std::string());
        case Type::Integer:
            return static_cast<int>(number);
        case Type::Boolean:
            return number != 0;
        case Type::Float:
            return number;
    }
    return value;
}

// The value's text in the file.
std::string Text(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, int>)
                return std::to_string(v);
            else
                return FormatFloat(v);
        },
        value);
}

// The stored text read as the key's type; empty when it cannot be read.
std::optional<Value> Parse(Type type, const std::string& text) {
    switch (type) {
        case Type::String:
            return text;
        case Type::Integer:
            if (const auto v = ParseInteger(text))
                return *v;
            return std::nullopt;
        case Type::Boolean:
            if (const auto v = ParseInteger(text))
                return *v != 0;
            return std::nullopt;
        case Type::Float:
            if (const auto v = ParseFloat(text))
                return *v;
            return std::nullopt;
    }
    return std::nullopt;
}

Value Clamped(const KeyInfo& info, const Value& value) {
    if (!info.Clamp)
        return value;
    const double clamped = info.Clamp(std::get<double>(AsType(Type::Float, value)));
    return AsType(info.Kind, clamped);
}

// A handler's write never throws: a failure reads as "not written".
bool WriteKey(const std::filesystem::path& path, const KeyInfo& info, const Value& value,
              std::string* error = nullptr) noexcept {
    try {
        return Profile(path).WriteString(info.Section, info.Name, Text(value), error);
    } catch (...) {
        return false;
    }
}

// Refuses a settings file that is neither a regular file nor absent, or that
// is too large for one; a link counts as its target.
void CheckFile(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    if (error && error.value() == ENOTDIR)
        return;  // a folder that is a file: no settings, and writes will say so
    const std::string name = path.string();
    if (error)
        throw SettingsError("settings file " + name + ": " + error.message());
    // A folder can be neither read nor replaced: its writes fail and say so.
    if (status.type() == std::filesystem::file_type::directory)
        return;
    if (status.type() != std::filesystem::file_type::regular)
        throw SettingsError("settings file " + name + " is not a regular file");
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > MaxProfileBytes)
        throw SettingsError("settings file " + name + " is larger than 1 MiB");
}

// Where a path leads, for comparing: through links, and relative to the
// current folder as the logs take it.
std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    return error ? path : resolved;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    return Resolved(a) == Resolved(b);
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

std::span<const KeyInfo> SettingsKeys() {
    return Keys;
}

const KeyInfo& InfoOf(Key key) {
    return Keys[static_cast<size_t>(key)];
}

void Settings::Apply(Key key, const Value& value, bool loading) {
    const auto flag = [&] { return std::get<bool>(value); };
    const auto integer = [&] { return std::get<int>(value); };
    const auto number = [&] { return std::get<double>(value); };
    switch (key) {
        case Key::PATH:
            TimeLogPath = std::get<std::string>(value);
            break;
        case Key::DF_PATH:
            DfLogPath = std::get<std::string>(value);
            break;
        case Key::WRITE_DF_TO_FILE:
            WRITE_DF_TO_FILE = flag();
            break;
        case Key::WRITE_DF_PERIOD_MIN:
            WRITE_DF_PERIOD_MIN = integer();
            break;
        case Key::DT_PATH:
            DtLogPath = std::get<std::string>(value);
            break;
        case Key::WRITE_DT_TO_FILE:
            WRITE_DT_TO_FILE = flag();
            break;
        case Key::SND_INPUT:
            SND_INPUT = integer();
            break;
        case Key::USE_LEFT_CHANNEL:
            USE_LEFT_CHANNEL = flag();
            break;
        case Key::NB_ENABLE:
            NB_ENABLE = flag();
            break;
        case Key::NB_THRESHOLD_DB:
            // Only ever the linear factor: the worker never sees dB in its place.
            NbThresholdFactor = ThresholdFactorFromDb(number());
            NB_THRESHOLD_DB = number();
            break;
        case Key::DEMOD_USE_2_FILTERS:
            DEMOD_USE_2_FILTERS = flag();
            break;
        case Key::ENABLE:
            ENABLE = flag();
            break;
        case Key::EU_GMT_TIME_DIF:
            EU_GMT_TIME_DIF = integer();
            break;
        case Key::COUNT_DT_EQUAL:
            COUNT_DT_EQUAL = integer();
            break;
        case Key::DT_TOLERANCE:
            if (loading)
                DtTolerance.Load(number(), DtTolerance.Automatic());
            else
                DtTolerance.SetFixed(number());
            break;
        case Key::AUTO_DT_TOL:
            if (loading)
                DtTolerance.Load(DtTolerance.Value(), flag());
            else
                DtTolerance.SetAutomatic(flag());
            break;
        case Key::DCF_DELAY_MS:
            DcfDelay = number() * 0.001;
            break;
        case Key::HGA_DELAY_MS:
            HgaDelay = number() * 0.001;
            break;
        case Key::DIAL:
            DIAL = integer();
            break;
        case Key::PARITY_CHECK_ENABLE:
            PARITY_CHECK_ENABLE = flag();
            break;
        case Key::WEAK_DECODER:
            WEAK_DECODER = loading ? WeakDecoderOverride.value_or(flag()) : flag();
            break;
    }
}

Settings::LoadResult Settings::Load() {
    CheckFile(Path);
    // One reading for every key. A file that is there but cannot be read is
    // not a file of defaults: its ENABLE=0 would turn into 1.
    int failure = 0;
    const std::optional<std::string> content = Profile(Path).ReadAll(&failure);
    if (!content && failure != ENOENT && failure != ENOTDIR && failure != EISDIR)
        throw SettingsError("cannot read the settings file " + Path.string() + ": " +
                            std::strerror(failure));
    LoadResult result;
    std::vector<Value> values;
    for (const KeyInfo& info : Keys) {
        Value value = info.Default;
        const auto raw =
            content ? Profile::RawValue(*content, info.Section, info.Name) : std::nullopt;
        if (raw) {
            if (const auto parsed = Parse(info.Kind, *raw))
                value = *parsed;
            else
                result.Unreadable.push_back("settings file: " + std::string(info.Name) + "=" +
                                            *raw + " cannot be read; using the default " +
                                            Text(info.Default));
        }
        value = Clamped(info, value);
        Apply(info.Id, value, true);
        values.push_back(value);
    }
    UserDfPeriod = WRITE_DF_PERIOD_MIN;
    UserNbThresholdDb = NB_THRESHOLD_DB;
    UserDtTolerance = DtTolerance.Value();
    CheckFilesApart();

    std::string error;
    for (size_t i = 0; i < std::size(Keys); ++i) {
        const KeyInfo& info = Keys[i];
        if (info.AtStartup == KeyInfo::Startup::WrittenBack &&
            !WriteKey(Path, info, values[i], &error) && !result.WriteFailed) {
            result.WriteFailed = true;
            result.WriteError = error;
        }
    }
    return result;
}

void Settings::CheckFilesApart() const {
    struct File {
        std::string Name;   // the key or option that names it
        std::string Label;  // the same with the name given
        std::string Given;
    };
    std::vector<File> files{{"", "", Path.string()}};
    for (const RunFile& other : OtherFiles)
        if (!other.Path.empty())
            files.push_back(
                {other.Option, other.Option + " " + other.Path.string(), other.Path.string()});
    const std::pair<const char*, const std::string*> logs[] = {
        {"PATH", &TimeLogPath}, {"DF_PATH", &DfLogPath}, {"DT_PATH", &DtLogPath}};
    for (const auto& [name, log] : logs)
        if (!log->empty())
            files.push_back({name, std::string(name) + "=" + *log, *log});
    // The previous event log becomes its ".old", whose file goes first.
    if (!TimeLogPath.empty())
        files.push_back(
            {"PATH's .old", "PATH=" + TimeLogPath + " (its .old)", TimeLogPath + ".old"});
    for (size_t j = 1; j < files.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            if (!SameFile(files[j].Given, files[i].Given))
                continue;
            if (i == 0)
                throw SettingsError(files[j].Label + " names the settings file " + files[0].Given);
            throw SettingsError(files[i].Name + " and " + files[j].Name +
                                " name one file: " + files[j].Given);
        }
    }
}

bool Settings::Change(Key key, const Value& value) {
    const KeyInfo& info = InfoOf(key);
    const Value typed = AsType(info.Kind, value);
    Apply(key, typed, false);
    return WriteKey(Path, info, typed);
}

}  // namespace config
