#pragma once
// The per-block arrays that the stages of the loop hand to one another.
#include <array>
#include <cstdint>
#include <span>

#include "platform/SignalConstants.h"

namespace receiver {

constexpr int BlockSize = platform::BlockSize;

using SampleBlock = std::array<float, BlockSize>;
using DecisionBlock = std::array<uint8_t, BlockSize>;  // 1 = the tone of Fir1 prevails

}  // namespace receiver
