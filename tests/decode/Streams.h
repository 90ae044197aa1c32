#pragma once
// Decision streams built sample by sample, as the demodulator would deliver
// them, and the pieces a decoder test needs around them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "config/Settings.h"
#include "decode/CharacterReceiver.h"
#include "platform/SignalConstants.h"

namespace decodetest {

constexpr int BlockSize = platform::BlockSize;
constexpr int Bit = decode::CharacterReceiver::BitSamples;

inline std::filesystem::path NoSettingsFile() {
    return "/nonexistent/horavex-decode-test.ini";
}

struct Stream {
    std::vector<uint8_t> Samples;

    Stream& Put(uint8_t value, int count) {
        Samples.insert(Samples.end(), static_cast<size_t>(count), value);
        return *this;
    }
    Stream& Rest(int count = 2 * Bit) { return Put(1, count); }
    // Start bit, eight data bits from the least significant, parity, stop bit.
    Stream& Character(uint8_t c, bool goodParity = true) {
        int parity = 0;
        Put(0, Bit);
        for (int k = 0; k < 8; ++k) {
            const int bit = (c >> k) & 1;
            parity ^= bit;
            Put(static_cast<uint8_t>(bit), Bit);
        }
        Put(static_cast<uint8_t>(goodParity ? parity : parity ^ 1), Bit);
        return Put(1, Bit);
    }
    Stream& Characters(const std::vector<uint8_t>& bytes) {
        for (uint8_t c : bytes)
            Character(c);
        return *this;
    }
    // Whole blocks: the rest is filled with the line at rest.
    size_t Blocks() const { return (Samples.size() + BlockSize - 1) / BlockSize; }
    const uint8_t* Block(size_t index) {
        Samples.resize(Blocks() * BlockSize, 1);
        return Samples.data() + index * BlockSize;
    }
};

// 68 L L 68 with the user data, checksum and 16 around `data`.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f{0x68, static_cast<uint8_t>(data.size()),
                           static_cast<uint8_t>(data.size()), 0x68};
    uint8_t sum = 0;
    for (uint8_t b : data) {
        f.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    f.push_back(sum);
    f.push_back(0x16);
    return f;
}

// The user data of a time telegram: number, 0, 0, 0, seconds, minutes,
// hours (with the summer flag), day, month, year - 2000.
inline std::vector<uint8_t> TimeData(int number, int second, int minute, int hour, int day,
                                     int month, int year, bool summer = false) {
    return {static_cast<uint8_t>(number << 4 | 7),
            0,
            0,
            0,
            static_cast<uint8_t>(second << 2),
            static_cast<uint8_t>(minute),
            static_cast<uint8_t>(hour | (summer ? 0x20 : 0)),
            static_cast<uint8_t>(day),
            static_cast<uint8_t>(month),
            static_cast<uint8_t>(year - 2000)};
}

}  // namespace decodetest
