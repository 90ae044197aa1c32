#pragma once
// Frames as DCF39 and HGA22 put them on the air: the bits sent, back to back
// (the characters' format: decode/TimeTelegram.h), and the bytes as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The bits of characters sent back to back.
std::vector<uint8_t> FrameBits(const uint8_t* bytes, size_t count);

// "68 0A 0A 68 ..." (upper case, one blank between bytes).
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace tools
