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
//
// Every character goes out as 11 bits: a start bit 0, the eight data bits
// least significant first, an even parity bit and a stop bit 1.
//
// The encoder below makes such telegrams (the generator's, the weak-signal
// decoder's predictions); DecodeFrame reads any frame the receivers hand on.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/LocalTime.h"

namespace decode::telegram {

constexpr int Chars = 16;
using Bytes = std::array<uint8_t, Chars>;

// Where the fields stand.
constexpr int LengthAt = 1, NumberAt = 4, SecondAt = 8, MinuteAt = 9, HourAt = 10, DayAt = 11,
              MonthAt = 12, YearAt = 13, ChecksumAt = 14;
// The characters every time telegram carries, and their places.
constexpr int FixedCount = 8;
constexpr int FixedAt[FixedCount] = {0, 1, 2, 3, 5, 6, 7, 15};
constexpr uint8_t FixedValue[FixedCount] = {0x68, 0x0A, 0x0A, 0x68, 0x00, 0x00, 0x00, 0x16};
// The low half of byte 4 beside the number.
constexpr uint8_t NumberLow = 0x07;
constexpr int SecondShift = 2;
// The hour and the day in their low five bits; above them the summer-time
// flag (bit 7 as sent; any of the three top bits as read) and the weekday.
constexpr uint8_t FieldBits = 0x1F;
constexpr uint8_t SummerFlag = 0x80;
constexpr uint8_t HourFlags = 0xE0;
constexpr int WeekdayShift = 5;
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

// One character's bits in the order sent; 1 is the tone the line rests on.
constexpr int CharBits = 11;
constexpr std::array<uint8_t, CharBits> SentBits(uint8_t value) {
    std::array<uint8_t, CharBits> bits{};
    uint8_t parity = 0;
    bits[0] = 0;
    for (int k = 0; k < 8; ++k) {
        bits[1 + k] = (value >> k) & 1;
        parity ^= bits[1 + k];
    }
    bits[9] = parity;
    bits[10] = 1;
    return bits;
}

// A frame's checks and, for a time telegram, its time.
struct FrameResult {
    enum class Verdict {
        Accepted,    // frame and fields good: TelegramUtc and Fields are set
        Rejected,    // a frame check failed: shown on the status line
        OutOfRange,  // a time field out of range: dropped silently
    };
    Verdict What = Verdict::Rejected;
    int Number = 0;  // telegram number, bits 7..4 of byte 4
    int Length = 0;  // byte 1
    bool ChecksumBad = false;
    bool Summer = false;
    // The telegram's own (transmitter local) date and time: a date of the
    // calendar, as sent.
    platform::UtcFields Fields{};
    int64_t TelegramUtc = 0;  // seconds since 1970 UTC
};

// Checks and decodes `count` characters of `buffer` (bytes beyond `count` are
// read as they are, up to 14 of them): the FT 1.2 frame (68 L L 68 data...
// checksum 16), the time fields, and the transmitter's local time as UTC.
// `euGmtTimeDif`: hours by which the transmitter's standard time is ahead of
// UTC. The result does not depend on the machine's time zone.
FrameResult DecodeFrame(const uint8_t* buffer, size_t bufferSize, int count, bool parityCheck,
                        int euGmtTimeDif);

}  // namespace decode::telegram
