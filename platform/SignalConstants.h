#pragma once

namespace platform {

constexpr int SampleRate = 12000;  // frames per second of the whole signal chain
constexpr int BlockSize = 1200;    // frames per block: 100 ms

}  // namespace platform
