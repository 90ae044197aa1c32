#include "config/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/FloatToStr.h"

namespace config {

namespace {

constexpr size_t MaxStringLength = 2047;
constexpr std::string_view NewLine = "\r\n";

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One line of the file, its end (LF, CR LF or none) kept apart so that
// untouched lines are written back byte for byte.
struct Line {
    std::string Text;
    std::string End;
};

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t lf = content.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back({content.substr(start), ""});
            break;
        }
        size_t textEnd = lf;
        if (textEnd > start && content[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back(
            {content.substr(start, textEnd - start), content.substr(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
    return lines;
}

std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyValue {
    std::string_view Key;
    std::string_view Value;
};

std::optional<KeyValue> KeyOf(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return KeyValue{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Where a key sits in the file: the first section of that name, and in it
// the first line with that key.
struct Location {
    std::optional<size_t> SectionLine;
    std::optional<size_t> KeyLine;
    size_t SectionEnd = 0;  // one past the section's last non-blank line
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = lines[i].Text;
        // Editors that save UTF-8 may put a byte order mark before the first section.
        if (i == 0 && text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        if (const auto name = SectionName(text)) {
            if (inside)
                break;  // the section ended
            if (!where.SectionLine && SameName(*name, section)) {
                where.SectionLine = i;
                where.SectionEnd = i + 1;
                inside = true;
            }
            continue;
        }
        if (!inside)
            continue;
        if (!Trim(text).empty())
            where.SectionEnd = i + 1;
        if (!where.KeyLine) {
            if (const auto kv = KeyOf(text); kv && SameName(kv->Key, key))
                where.KeyLine = i;
        }
    }
    return where;
}

// The whole file, or nothing with the reason in `failure` (ENOENT: no file).
// Only a regular file of at most MaxProfileBytes is one: a device, a pipe or a
// folder is refused without being read (a pipe without waiting for a writer).
std::optional<std::string> ReadFile(const std::filesystem::path& path, int* failure = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int problem = fd < 0 ? errno : 0;
    std::string content;
    struct stat info {};
    if (!problem && fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            problem = EISDIR;
        else if (!S_ISREG(info.st_mode))
            problem = EINVAL;
        else if (uintmax_t(info.st_size) > MaxProfileBytes)
            problem = EFBIG;
    }
    while (!problem) {
        char block[65536];
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = errno;
        else if (n == 0)
            break;
        else if (content.size() + size_t(n) > MaxProfileBytes)
            problem = EFBIG;  // grew while being read
        else
            content.append(block, static_cast<size_t>(n));
    }
    if (fd >= 0)
        close(fd);
    if (failure)
        *failure = problem;
    if (problem)
        return std::nullopt;
    return content;
}

std::string ErrorText(const std::filesystem::path& path, int error) {
    return "cannot write the settings file " + path.string() + ": " + std::strerror(error);
}

int WriteAll(int fd, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<size_t>(n);
    }
    return fsync(fd) != 0 ? errno : 0;
}

// The last resort for a folder we may not create files in, or a file that a
// rename cannot replace (a bind mount): rewrite it where it stands.
int WriteInPlace(const std::filesystem::path& target, const std::string& content) {
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int failure = WriteAll(fd, content);
    if (close(fd) != 0 && !failure)
        failure = errno;
    return failure;
}

// Failures that say "not this way" rather than "not at all" (a full disk
// would only cost the file its old content).
bool MayWriteInPlace(int failure) {
    return failure == EACCES || failure == EPERM || failure == EBUSY || failure == EXDEV;
}

// The file a chain of symbolic links ends at, whether or not it exists yet
// (a dangling link is written through, and stays a link).
std::filesystem::path LinkTarget(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(target, ec))
            break;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec)
            break;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

// Replaces the file's content in one rename, so that a crash or a full disk
// never leaves half a settings file behind. A symbolic link stays a link: the
// file it points to is replaced.
bool ReplaceFile(const std::filesystem::path& path, const std::string& content,
                 std::string* error) {
    const std::filesystem::path target = LinkTarget(path);
    // Only a regular file is ever replaced: never a device node, a pipe or a
    // socket that happens to carry the name.
    struct stat existing {};
    if (lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (error)
            *error = ErrorText(path, EINVAL) + " (not a regular file)";
        return false;
    }
    // A file made read-only stays as it is, although the rename could replace it.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
        if (error)
            *error = ErrorText(path, errno);
        return false;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int failure = 0;
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        failure = errno;
        if (MayWriteInPlace(failure))
            failure = WriteInPlace(target, content);
    } else {
        struct stat original {};
        if (stat(target.c_str(), &original) == 0) {
            fchmod(fd, original.st_mode & 07777);
            if (fchown(fd, original.st_uid, original.st_gid) != 0) {
                // Not ours to give away: the file becomes the writer's.
            }
        } else {
            fchmod(fd, 0644);
        }
        failure = WriteAll(fd, content);
        if (close(fd) != 0 && !failure)
            failure = errno;
        if (failure) {
            unlink(temporary.c_str());
        } else if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            failure = errno;
            unlink(temporary.c_str());
            if (MayWriteInPlace(failure))
                failure = WriteInPlace(target, content);
        }
    }
    if (failure) {
        if (error)
            *error = ErrorText(path, failure);
        return false;
    }
    return true;
}

// Writers of one process take turns, so that two keys written at once both
// survive the read-modify-write of the file.
std::mutex WriteLock;

// A value or name is one line of the file.
std::string_view OneLine(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::string FormatFloat(double value) {
    return platform::FloatToStr(value);
}

std::optional<double> ParseFloat(std::string_view text) {
    text = Trim(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<int> ParseInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    uint64_t magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    int64_t value = 0;
    if (base == 16) {
        // Eight hex digits fill the 32 bits, so 0xFFFFFFFF reads as -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    } else {
        if (magnitude > 0x80000000ull)
            return std::nullopt;
        value = static_cast<int64_t>(magnitude);
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::string> Profile::ReadAll(int* failure) const {
    return ReadFile(Path, failure);
}

std::optional<std::string> Profile::ReadRaw(std::string_view section, std::string_view key) const {
    const auto content = ReadFile(Path);
    if (!content)
        return std::nullopt;
    return RawValue(*content, section, key);
}

std::optional<std::string> Profile::RawValue(const std::string& content, std::string_view section,
                                             std::string_view key) {
    const std::vector<Line> lines = SplitLines(content);
    const Location where = Find(lines, section, key);
    if (!where.KeyLine)
        return std::nullopt;
    std::string value(KeyOf(lines[*where.KeyLine].Text)->Value);
    if (value.size() > MaxStringLength)
        value.resize(MaxStringLength);
    return value;
}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                const std::string& fallback) const {
    return ReadRaw(section, key).value_or(fallback);
}

int Profile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    const auto raw = ReadRaw(section, key);
    if (!raw)
        return fallback;
    return ParseInteger(*raw).value_or(fallback);
}

bool Profile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double Profile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
    const auto raw = ReadRaw(section, key);
    if (!raw)
        return fallback;
    return ParseFloat(*raw).value_or(fallback);
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value,
                          std::string* error) const {
    section = OneLine(section);
    key = OneLine(key);
    value = OneLine(value);
    const std::lock_guard guard(WriteLock);
    int unreadable = 0;
    const std::optional<std::string> existing = ReadFile(Path, &unreadable);
    if (!existing && unreadable != ENOENT) {
        // Writing now would cost every other line of the file.
        if (error)
            *error = ErrorText(Path, unreadable);
        return false;
    }
    const std::string content = existing.value_or("");
    std::vector<Line> lines = SplitLines(content);
    const Location where = Find(lines, section, key);
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    if (where.KeyLine) {
        lines[*where.KeyLine].Text = keyLine;
    } else if (where.SectionLine) {
        // The line before the insertion point may be the file's last, without an end.
        Line& before = lines[where.SectionEnd - 1];
        if (before.End.empty())
            before.End = NewLine;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where.SectionEnd),
                     Line{keyLine, std::string(NewLine)});
    } else {
        if (!lines.empty() && lines.back().End.empty())
            lines.back().End = NewLine;
        lines.push_back({"[" + std::string(section) + "]", std::string(NewLine)});
        lines.push_back({keyLine, std::string(NewLine)});
    }
    std::string out;
    out.reserve(content.size() + keyLine.size() + 32);
    for (const Line& line : lines)
        out += line.Text + line.End;
    // The file already says so (every start writes back every key): spare the
    // disk, but still tell whether the file could take a change.
    if (existing && out == content) {
        if (access(Path.c_str(), W_OK) == 0)
            return true;
        if (error)
            *error = ErrorText(Path, errno);
        return false;
    }
    return ReplaceFile(Path, out, error);
}

bool Profile::WriteInteger(std::string_view section, std::string_view key, int value,
                           std::string* error) const {
    return WriteString(section, key, std::to_string(value), error);
}

bool Profile::WriteBool(std::string_view section, std::string_view key, bool value,
                        std::string* error) const {
    return WriteString(section, key, value ? "1" : "0", error);
}

bool Profile::WriteFloat(std::string_view section, std::string_view key, double value,
                         std::string* error) const {
    return WriteString(section, key, FormatFloat(value), error);
}

}  // namespace config
