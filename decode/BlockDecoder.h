#pragma once
#include <cstdint>
#include <optional>

#include "decode/Stations.h"
#include "platform/SignalConstants.h"

namespace decode {

// What the processing loop hands to the decoder step for every block.
struct BlockContext {
    const float* SignalBlock = nullptr;  // BlockSize samples of audio, after the noise blanker
    const uint8_t* BitBlock = nullptr;   // BlockSize decisions, 1 = tone of Fir1
    double InputLevel = 0;
    double Fir1Level = 0;
    double Fir2Level = 0;
    float SnrDb = 0;
    decode::ReceiveMode ReceiveMode = decode::ReceiveMode::Telegrams;
    platform::Frames FramesWaiting;        // behind the block, as its read reported
    std::optional<int64_t> CaptureTimeNs;  // monotonic capture time of the block's first frame
};

// The decoder step of the loop.
class BlockDecoder {
  public:
    virtual ~BlockDecoder() = default;
    // Returns true when the iteration is to end with the 2 ms pause (the block
    // went to the character receiver), false when the next one starts at once.
    virtual bool DecodeBlock(const BlockContext& block) = 0;
};

}  // namespace decode
