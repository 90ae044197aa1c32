#include "platform/UtcText.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace platform {

namespace {

// Exactly `count` digits at text[at...]; -1 when they are not all digits.
int Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<UtcTime> ParseUtc(const std::string& text) {
    // yyyy-mm-ddThh:mm:ss
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
              second = Digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    int64_t seconds = UtcFromFields(year, month, day, hour, minute, second);
    if (SplitUtc(seconds).Day != day)
        return std::nullopt;  // 31 February and the like

    size_t at = 19;
    int32_t nanoseconds = 0;
    if (at < text.size() && text[at] == '.') {
        size_t digits = 0;
        int32_t scale = 100'000'000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            if (digits < 9)
                nanoseconds += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (digits == 0 || digits > 9)
            return std::nullopt;
    }
    if (at == text.size())
        return UtcTime{seconds, nanoseconds};
    if (text[at] == 'Z' && at + 1 == text.size())
        return UtcTime{seconds, nanoseconds};
    if (text[at] != '+' && text[at] != '-')
        return std::nullopt;
    const int sign = text[at] == '-' ? -1 : 1;
    const int zoneHours = Digits(text, at + 1, 2);
    const size_t minutesAt = at + 3 < text.size() && text[at + 3] == ':' ? at + 4 : at + 3;
    const int zoneMinutes = Digits(text, minutesAt, 2);
    if (zoneHours < 0 || zoneHours > 23 || zoneMinutes < 0 || zoneMinutes > 59 ||
        minutesAt + 2 != text.size())
        return std::nullopt;
    seconds -= sign * (zoneHours * 3600 + zoneMinutes * 60);
    return UtcTime{seconds, nanoseconds};
}

std::string FormatUtc(UtcTime t) {
    const auto f = SplitUtc(t.Seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09d", f.Year, f.Month, f.Day,
                  f.Hour, f.Minute, f.Second, static_cast<int>(t.Nanoseconds));
    std::string s = text;
    if (t.Nanoseconds == 0)
        s.resize(19);
    else
        while (s.size() > 23 && s.back() == '0')
            s.pop_back();
    return s + "Z";
}

}  // namespace platform
