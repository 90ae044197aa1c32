#include "tools/AirFormat.h"

#include <cstdio>

#include "decode/TimeTelegram.h"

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
