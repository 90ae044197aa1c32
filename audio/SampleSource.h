#pragma once
#include <cstdint>
#include <optional>

namespace audio {

// What the processing loop reads its blocks from (the sound device, or a test).
class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Blocks until `frames` frames are written to each array given (first: left,
    // second: right; a mono input fills both alike). Returns the bytes left
    // unread in the current buffer per channel (0 when whole buffers are read),
    // or 0 at once, touching nothing, when the input is closed.
    virtual int ReadSamples(float* first, float* second, int frames) = 0;
    // Monotonic time (SystemClock::MonotonicNanoseconds) at which the first
    // frame of the last read was captured; empty when the driver gives none.
    virtual std::optional<int64_t> LastReadCaptureTime() const = 0;
};

}  // namespace audio
