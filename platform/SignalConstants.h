#pragma once
#include <compare>
#include <cstdint>

namespace platform {

constexpr int SampleRate = 12000;  // frames per second of the whole signal chain
constexpr int BlockSize = 1200;    // frames per block: 100 ms

// A number of audio frames (one sample of every channel), at SampleRate.
struct Frames {
    int32_t Count = 0;

    constexpr double Seconds() const { return static_cast<double>(Count) / SampleRate; }
    friend constexpr auto operator<=>(Frames, Frames) = default;
};

}  // namespace platform
