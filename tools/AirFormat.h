#pragma once
// What DCF39 and HGA22 put on the air: the dials and their audio tones, and
// frames as the bits sent (the characters' format: decode/TimeTelegram.h).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The bits of characters sent back to back.
std::vector<uint8_t> FrameBits(const uint8_t* bytes, size_t count);

// "68 0A 0A 68 ..." (upper case, one blank between bytes).
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace tools
