#include "platform/LocalTime.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

LocalFields SplitLocalTime(UtcTime t) {
    const time_t seconds = static_cast<time_t>(t.Seconds);
    tm local{};
    localtime_r(&seconds, &local);
    return LocalFields{
        local.tm_year + 1900, local.tm_mon + 1,         local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec,         t.Nanoseconds / 1'000'000};
}

std::string FormatLocalTimestamp(UtcTime t) {
    const LocalFields f = SplitLocalTime(t);
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.Day, f.Month, f.Year,
                  f.Hour, f.Minute, f.Second);
    return text;
}

std::string FormatLocalTimestamp(const SystemClock& clock) {
    return FormatLocalTimestamp(clock.Now());
}

UtcFields SplitUtc(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Inverse of DaysFromCivil.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    return UtcFields{static_cast<int>(y),
                     static_cast<int>(m),
                     static_cast<int>(d),
                     static_cast<int>(rest / 3600),
                     static_cast<int>(rest % 3600 / 60),
                     static_cast<int>(rest % 60)};
}

int64_t UtcFromFields(int year, int month, int day, int hour, int minute, int second) {
    // Normalise the month first, so month 13 is January of the next year and
    // month 0 December of the year before; days and times may run over freely.
    int64_t y = year;
    int64_t m0 = static_cast<int64_t>(month) - 1;
    y += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
    m0 = ((m0 % 12) + 12) % 12;
    const int64_t days = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (day - 1);
    return days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 +
           second;
}

int WeekdayFromMonday(int64_t seconds) {
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0)
        --days;
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
}

namespace {

// 01:00 UTC on the last Sunday of `month` in `year`.
int64_t LastSundayOneUtc(int year, int month) {
    const int64_t lastDay = UtcFromFields(year, month + 1, 1, 0, 0, 0) - 86400;
    const int64_t sunday = lastDay - static_cast<int64_t>(WeekdayFromMonday(lastDay) % 7) * 86400;
    return sunday + 3600;
}

}  // namespace

bool IsEuSummerTime(int64_t utcSeconds) {
    const int year = SplitUtc(utcSeconds).Year;
    return utcSeconds >= LastSundayOneUtc(year, 3) && utcSeconds < LastSundayOneUtc(year, 10);
}

}  // namespace platform
