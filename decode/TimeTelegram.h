#pragma once
// The time telegram of DCF39 and HGA22, byte by byte, as the transmitter
// sends it:
//
//   68 0A 0A 68 N7 00 00 00 SS MM HH DD MO YY CS 16
//
// N the telegram number (0-15), SS the second shifted left by 2, HH the hour
// with bit 7 set in summer time, DD the day with the weekday (1 Monday to
// 7 Sunday) in bits 7 to 5, MO the month, YY the year minus 2000, CS the sum
// of bytes 4 to 13. The time is the transmitter's local time: UTC plus
// EU_GMT_TIME_DIF hours, one more in EU summer time.
#include <array>
#include <cstdint>

namespace decode::telegram {

constexpr int Chars = 16;
using Bytes = std::array<uint8_t, Chars>;

// Where the fields stand.
constexpr int NumberAt = 4, SecondAt = 8, MinuteAt = 9, HourAt = 10, DayAt = 11, MonthAt = 12,
              YearAt = 13, ChecksumAt = 14;
// The characters every time telegram carries, and their places.
constexpr int FixedCount = 8;
constexpr int FixedAt[FixedCount] = {0, 1, 2, 3, 5, 6, 7, 15};
constexpr uint8_t FixedValue[FixedCount] = {0x68, 0x0A, 0x0A, 0x68, 0x00, 0x00, 0x00, 0x16};
// The low half of byte 4 beside the number.
constexpr uint8_t NumberLow = 0x07;
constexpr uint8_t SummerFlag = 0x80;
// The years a telegram may state.
constexpr int FirstYear = 2023, LastYear = 2123;

constexpr uint8_t NumberByte(int number) {
    return static_cast<uint8_t>((number & 0x0F) << 4 | NumberLow);
}

// The local time and the summer-time flag of a UTC instant.
struct Stated {
    int64_t Local = 0;  // seconds since 1970 of the local calendar time
    bool Summer = false;
};
Stated StatedTime(int64_t utc, int utcOffsetHours);

// The telegram stating the UTC instant `utc`, with telegram number `number`.
Bytes Encode(int64_t utc, int number, int utcOffsetHours);

// The sum of bytes 4 to 13, as byte 14 carries it.
uint8_t Checksum(const Bytes& bytes);

}  // namespace decode::telegram
