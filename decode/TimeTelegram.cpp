#include "decode/TimeTelegram.h"

#include "platform/LocalTime.h"

namespace decode::telegram {

Stated StatedTime(int64_t utc, int utcOffsetHours) {
    const bool summer = platform::IsEuSummerTime(utc);
    return {utc + 3600 * static_cast<int64_t>(utcOffsetHours + (summer ? 1 : 0)), summer};
}

Bytes Encode(int64_t utc, int number, int utcOffsetHours) {
    const Stated stated = StatedTime(utc, utcOffsetHours);
    const platform::UtcFields f = platform::SplitUtc(stated.Local);
    Bytes t{};
    for (int i = 0; i < FixedCount; ++i)
        t[FixedAt[i]] = FixedValue[i];
    t[NumberAt] = NumberByte(number);
    t[SecondAt] = static_cast<uint8_t>(f.Second << 2);
    t[MinuteAt] = static_cast<uint8_t>(f.Minute);
    t[HourAt] = static_cast<uint8_t>(f.Hour | (stated.Summer ? SummerFlag : 0));
    t[DayAt] = static_cast<uint8_t>(platform::WeekdayFromMonday(stated.Local) << 5 | f.Day);
    t[MonthAt] = static_cast<uint8_t>(f.Month);
    t[YearAt] = static_cast<uint8_t>(f.Year - 2000);
    t[ChecksumAt] = Checksum(t);
    return t;
}

uint8_t Checksum(const Bytes& bytes) {
    unsigned sum = 0;
    for (int i = NumberAt; i <= YearAt; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

}  // namespace decode::telegram
