#pragma once
#include <cstdint>
#include <optional>

#include "platform/SignalConstants.h"

namespace audio {

// What one read delivered.
struct ReadResult {
    // Frames written to each array: all that were asked for, fewer when the
    // input closed or the recording ended during the read, none when it was
    // closed or ended before (the arrays are then untouched).
    platform::Frames Delivered;
    // Frames of the input's current buffer not read yet: how far the audio
    // just read lags behind what the driver has already delivered.
    platform::Frames Waiting;

    bool Nothing() const { return Delivered.Count == 0; }
    friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

// What the processing loop reads its blocks from (the sound device, or a test).
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Blocks until `frames` frames are written to each array given (first: left,
    // second: right; a mono input fills both alike), or until the input is
    // closed or the recording ends.
    virtual ReadResult ReadSamples(float* first, float* second, int frames) = 0;
    // Monotonic time (SystemClock::MonotonicNanoseconds) at which the first
    // frame of the last read was captured; empty when the driver gives none.
    virtual std::optional<int64_t> LastReadCaptureTime() const = 0;
};

}  // namespace audio
