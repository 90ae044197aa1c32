#include "tools/AirFormat.h"

#include <cstdio>

#include "platform/LocalTime.h"

namespace tools {

namespace {

constexpr DialInfo Dials[] = {
    {136000, Station::Dcf39, 2830.0, 3170.0},
    {135500, Station::Dcf39, 3330.0, 3670.0},
    {135000, Station::Hga22, 430.0, 770.0},
    {9995, Station::Rwm, 1000.0, 0.0},
};

}  // namespace

const DialInfo* FindDial(int dial) {
    for (const auto& d : Dials)
        if (d.Dial == dial)
            return &d;
    return nullptr;
}

int DefaultDial(Station station) {
    switch (station) {
        case Station::Dcf39:
            return 136000;
        case Station::Hga22:
            return 135000;
        case Station::Rwm:
            break;
    }
    return 9995;
}

const char* StationName(Station station) {
    switch (station) {
        case Station::Dcf39:
            return "DCF39";
        case Station::Hga22:
            return "HGA22";
        case Station::Rwm:
            break;
    }
    return "RWM";
}

int DefaultDelayMs(Station station) {
    switch (station) {
        case Station::Dcf39:
            return 100;
        case Station::Hga22:
            return 120;
        case Station::Rwm:
            break;
    }
    return 0;
}

std::array<uint8_t, 16> TimeTelegram(int64_t utcSeconds, int counter) {
    const bool summer = IsEuSummerTime(utcSeconds);
    const int64_t local = utcSeconds + 3600 * (summer ? 2 : 1);
    const auto f = platform::SplitUtc(local);
    const int weekday = platform::WeekdayFromMonday(local);

    std::array<uint8_t, 16> t{0x68, 0x0A, 0x0A, 0x68};
    t[4] = static_cast<uint8_t>((counter & 0x0F) << 4 | 0x07);
    t[5] = 0;
    t[6] = 0;
    t[7] = 0;
    t[8] = static_cast<uint8_t>(f.Second << 2);
    t[9] = static_cast<uint8_t>(f.Minute);
    t[10] = static_cast<uint8_t>(f.Hour | (summer ? 0x80 : 0));
    t[11] = static_cast<uint8_t>(weekday << 5 | f.Day);
    t[12] = static_cast<uint8_t>(f.Month);
    t[13] = static_cast<uint8_t>(f.Year - 2000);
    unsigned sum = 0;
    for (int i = 4; i <= 13; ++i)
        sum += t[i];
    t[14] = static_cast<uint8_t>(sum);
    t[15] = 0x16;
    return t;
}

std::array<uint8_t, 11> CharacterBits(uint8_t c) {
    std::array<uint8_t, 11> bits{};
    uint8_t parity = 0;
    bits[0] = 0;
    for (int k = 0; k < 8; ++k) {
        bits[1 + k] = (c >> k) & 1;
        parity ^= bits[1 + k];
    }
    bits[9] = parity;
    bits[10] = 1;
    return bits;
}

std::vector<uint8_t> FrameBits(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> bits;
    bits.reserve(count * 11);
    for (size_t i = 0; i < count; ++i) {
        const auto c = CharacterBits(bytes[i]);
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
