#pragma once
// A settings (INI) file read and written key by key, with the rules users of
// profile files rely on:
//   - a missing file, section or key, or a value that does not parse, gives
//     the caller's default;
//   - writing a key leaves every other line as it was, appends a new section
//     at the end of the file and a new key at the end of its section;
//   - sections and keys compare without regard to case; the first of a
//     duplicated section or key counts;
//   - strings are read up to 2047 characters; integers are decimal or "0x"
//     hexadecimal; booleans are written "1"/"0" and read as integers;
//   - floating point is written in the shortest general form of up to 15
//     significant digits, always with a point, and read with a point.
// New lines end in CR LF; LF and CR LF are both read. The file is never held
// open: every call reads it afresh, and a write replaces it in one rename.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// Larger than any settings file: a file beyond it is not read, nor replaced.
inline constexpr uintmax_t MaxProfileBytes = 1 << 20;

class Profile {
  public:
    explicit Profile(std::filesystem::path path) : Path(std::move(path)) {}
    const std::filesystem::path& FilePath() const { return Path; }

    // The whole file as it stands; empty with the reason in `failure`
    // (ENOENT: there is no file).
    std::optional<std::string> ReadAll(int* failure = nullptr) const;
    // A key's stored text in `content`, the file's text as ReadAll gave it.
    static std::optional<std::string> RawValue(const std::string& content, std::string_view section,
                                               std::string_view key);

    std::optional<std::string> ReadRaw(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& fallback) const;
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    double ReadFloat(std::string_view section, std::string_view key, double fallback) const;

    // Each returns false and fills `error` (one line for the user) when the
    // file could not be written; the file is then left as it was.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     std::string* error = nullptr) const;
    bool WriteInteger(std::string_view section, std::string_view key, int value,
                      std::string* error = nullptr) const;
    bool WriteBool(std::string_view section, std::string_view key, bool value,
                   std::string* error = nullptr) const;
    bool WriteFloat(std::string_view section, std::string_view key, double value,
                    std::string* error = nullptr) const;

  private:
    std::filesystem::path Path;
};

// The value texts, exposed for the tests and for callers that format alike.
std::string FormatFloat(double value);
std::optional<double> ParseFloat(std::string_view text);
std::optional<int> ParseInteger(std::string_view text);

}  // namespace config
