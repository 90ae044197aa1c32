#pragma once
// An independent statement of what an accepted time telegram is, for the
// property and fuzz tests: written from the frame format, not from the decoder.
#include <cstdint>

namespace decodetest {

// With parity checking on. `count` characters of `b` (at least 14 and
// `count` readable).
inline bool IsGoodTimeTelegram(const uint8_t* b, int count) {
    if (count < 9 || count > 128)
        return false;
    if (b[0] != 0x68 || b[3] != 0x68 || b[1] != b[2] || b[6] != 0 || b[7] != 0)
        return false;
    unsigned sum = 0;
    for (int i = 4; i < count - 2; ++i)
        sum += b[i];
    if ((sum & 0xFFu) != b[count - 2])
        return false;
    const int second = b[8] / 4, minute = b[9], hour = b[10] % 32, day = b[11] % 32, month = b[12],
              year = b[13];
    if (!(second < 60 && minute < 60 && hour < 24 && month >= 1 && month <= 12 && year >= 23 &&
          year <= 123))
        return false;
    // Every fourth year is a leap year from 2023 to 2123, except 2100.
    const int leap = year % 4 == 0 && year != 100 ? 1 : 0;
    const int days[] = {31, 28 + leap, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day >= 1 && day <= days[month - 1];
}

// Where a frame whose two length bytes agree must have ended.
inline int LengthEnd(const uint8_t* b) {
    return b[1] + 6 < 26 ? b[1] + 6 : 26;
}

}  // namespace decodetest
