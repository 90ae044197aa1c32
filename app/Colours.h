#pragma once
#include <cstdint>

namespace app {

// Colours as the window library of the original design defines them:
// 0x00BBGGRR, blue in the high byte.
enum class Colour : uint32_t {
    clBlack = 0x000000,
    clMaroon = 0x000080,
    clGreen = 0x008000,
    clNavy = 0x800000,
    clGray = 0x808080,
    clRed = 0x0000FF,
    clLime = 0x00FF00,
    clYellow = 0x00FFFF,
    clWhite = 0xFFFFFF,
    clBtnFace = 0xF0F0F0,  // the usual button face of a desktop theme
    clWindowText = 0x000000,
};

constexpr uint8_t Red(Colour c) {
    return static_cast<uint32_t>(c) & 0xFF;
}
constexpr uint8_t Green(Colour c) {
    return (static_cast<uint32_t>(c) >> 8) & 0xFF;
}
constexpr uint8_t Blue(Colour c) {
    return (static_cast<uint32_t>(c) >> 16) & 0xFF;
}

}  // namespace app
