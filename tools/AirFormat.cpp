#include "tools/AirFormat.h"

#include <cstdio>

#include "decode/TimeTelegram.h"

namespace tools {

std::vector<uint8_t> FrameBits(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> bits;
    bits.reserve(count * 11);
    for (size_t i = 0; i < count; ++i) {
        const auto c = decode::telegram::SentBits(bytes[i]);
        bits.insert(bits.end(), c.begin(), c.end());
    }
    return bits;
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    char hex[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace tools
