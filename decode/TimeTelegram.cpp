#include "decode/TimeTelegram.h"

namespace decode::telegram {

namespace {

// The shortest frame that can be a time telegram.
constexpr int MinimumCount = 9;

int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

}  // namespace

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
    t[SecondAt] = static_cast<uint8_t>(f.Second << SecondShift);
    t[MinuteAt] = static_cast<uint8_t>(f.Minute);
    t[HourAt] = static_cast<uint8_t>(f.Hour | (stated.Summer ? SummerFlag : 0));
    t[DayAt] =
        static_cast<uint8_t>(platform::WeekdayFromMonday(stated.Local) << WeekdayShift | f.Day);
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

FrameResult DecodeFrame(const uint8_t* buffer, size_t bufferSize, int count, bool parityCheck,
                        int euGmtTimeDif) {
    FrameResult r;
    // Bytes 0..13 are always read; a shorter buffer reads as zeros there.
    auto byte = [&](int i) -> int {
        return i >= 0 && static_cast<size_t>(i) < bufferSize ? buffer[i] : 0;
    };
    r.Number = byte(NumberAt) >> 4;
    r.Length = byte(LengthAt);

    const bool countFits = count >= 2 && static_cast<size_t>(count) <= bufferSize;
    int received = -1;  // no checksum byte at all: the frame is too short anyway
    int sum = 0;
    if (countFits) {
        // Any frame's checksum covers its data from byte 4 on.
        for (int i = NumberAt; i <= count - 3; ++i)
            sum += byte(i);
        sum &= 0xFF;
        received = byte(count - 2);
        if (!parityCheck)
            sum = received;  // with parity off the checksum is not checked either
    }
    r.ChecksumBad = countFits && sum != received;

    if (!countFits || count < MinimumCount || byte(LengthAt) != byte(LengthAt + 1) ||
        byte(6) != 0 || byte(7) != 0 || r.ChecksumBad) {
        r.What = FrameResult::Verdict::Rejected;
        return r;
    }

    r.What = FrameResult::Verdict::OutOfRange;
    r.Summer = (byte(HourAt) & HourFlags) != 0;
    const int second = byte(SecondAt) >> SecondShift;
    if (second > 59)
        return r;
    const int minute = byte(MinuteAt);
    if (minute > 59)
        return r;
    const int hour = byte(HourAt) & FieldBits;
    if (hour > 23)
        return r;
    const int day = byte(DayAt) & FieldBits;
    const int month = byte(MonthAt);
    if (month < 1 || month > 12)
        return r;
    const int year = 2000 + byte(YearAt);
    if (year < FirstYear || year > LastYear)
        return r;
    // Month 13, day 0 or 31 April would be carried into a neighbouring date:
    // a damaged telegram, not a time.
    if (day < 1 || day > DaysInMonth(year, month))
        return r;

    // The fields read as a calendar time of their own, then shifted by the
    // transmitter's offset from UTC: the machine's time zone plays no part.
    const int64_t stated = platform::UtcFromFields(year, month, day, hour, minute, second);
    r.Fields = platform::SplitUtc(stated);
    r.TelegramUtc = stated - 3600 * static_cast<int64_t>(euGmtTimeDif + (r.Summer ? 1 : 0));
    r.What = FrameResult::Verdict::Accepted;
    return r;
}

}  // namespace decode::telegram
