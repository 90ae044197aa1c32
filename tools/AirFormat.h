#pragma once
// What DCF39 and HGA22 put on the air: the dials and their audio tones, the
// time telegram of an instant, and the bits of an 11-bit character.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

namespace tools {

enum class Station { Dcf39, Hga22, Rwm };

struct DialInfo {
    int Dial;  // as the receiver's buttons name it: Hz, or kHz for RWM
    Station Kind;
    double LowerHz;  // bit 1, the tone the line rests on (RWM: the only tone)
    double UpperHz;  // bit 0; 0 for RWM
};

// nullptr for a dial the receiver does not offer.
const DialInfo* FindDial(int dial);
// The dial a station is received on when none is given.
int DefaultDial(Station station);
const char* StationName(Station station);  // "DCF39", "HGA22", "RWM"
// Transmitter delay the receiver assumes by default, in ms.
int DefaultDelayMs(Station station);

using platform::IsEuSummerTime;

// The time telegram stating the UTC instant `utcSeconds` in the transmitter's
// local time (UTC+1, UTC+2 in summer), with telegram number `counter` (0-15):
// 68 0A 0A 68 N7 00 00 00 SS MM HH DD MO YY CS 16.
std::array<uint8_t, 16> TimeTelegram(int64_t utcSeconds, int counter);

// Start bit 0, eight data bits least significant first, even parity, stop bit 1.
std::array<uint8_t, 11> CharacterBits(uint8_t c);

// The bits of characters sent back to back.
std::vector<uint8_t> FrameBits(const uint8_t* bytes, size_t count);

// "68 0A 0A 68 ..." (upper case, one blank between bytes).
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace tools
