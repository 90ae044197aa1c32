#pragma once
#include <string>

#include "platform/SystemClock.h"

namespace platform {

// "dd/mm/yyyy hh:mm:ss" in the machine's local time zone, always with "/" and
// ":" as separators, whatever the locale says.
std::string FormatLocalTimestamp(UtcTime t);
std::string FormatLocalTimestamp(const SystemClock& clock);

// The local time broken down, for handlers that look at the minute and second.
struct LocalFields {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
LocalFields SplitLocalTime(UtcTime t);

// UTC calendar fields of a count of seconds since 1970 (any year the 64-bit
// calendar holds), and the way back.
struct UtcFields {
    int Year, Month, Day, Hour, Minute, Second;  // Month 1..12
};
UtcFields SplitUtc(int64_t seconds);
int64_t UtcFromFields(int year, int month, int day, int hour, int minute, int second);

// Day of the week of a count of seconds since 1970, 1 = Monday ... 7 = Sunday.
int WeekdayFromMonday(int64_t seconds);

// EU summer time, as the long-wave stations keep it: from 01:00 UTC on the
// last Sunday of March to 01:00 UTC on the last Sunday of October.
bool IsEuSummerTime(int64_t utcSeconds);

}  // namespace platform
