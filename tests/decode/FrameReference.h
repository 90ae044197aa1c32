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
    const int second = b[8] / 4, minute = b[9], hour = b[10] % 32, month = b[12], year = b[13];
    return second < 60 && minute < 60 && hour < 24 && month >= 1 && month <= 13 && year >= 23 &&
           year <= 123;
}

// Where a frame whose two length bytes agree must have ended.
inline int LengthEnd(const uint8_t* b) {
    return b[1] + 6 < 26 ? b[1] + 6 : 26;
}

}  // namespace decodetest
