#pragma once
// The seam between TSound and whatever delivers audio (a sound card through
// PortAudio, a recording, a test's fake).
//
// A stream owns none of the buffers: TSound hands it each buffer to fill
// (AddBuffer) and gets it back, filled and in order, through Filled() on the
// driver's own thread. Buffers are identified by their index 0..9.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace audio {

// The PCM format record of a device, as the wave functions know it.
struct PcmFormat {
    uint16_t FormatTag = 1;  // PCM
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;  // channels * bits / 8
    uint16_t BitsPerSample = 0;
    uint16_t Size = 0;  // extra bytes

    static PcmFormat Make(int sampleRate, unsigned bitsPerSample, unsigned channels);
};

struct StreamCallbacks {
    // A buffer is full. captureNs: monotonic time (SystemClock::MonotonicNanoseconds
    // of the clock the program runs on) at which its first frame was captured;
    // empty when the driver cannot tell.
    std::function<void(int index, std::optional<int64_t> captureNs)> Filled;
    // The source has nothing more and every buffer it delivered has come back
    // (a recording played to its end). Sound cards never call it.
    std::function<void()> Ended;
    // The stream stopped on an error of its own (the card or the sound server
    // went away): no buffer will come any more.
    std::function<void()> Failed;
};

class SoundStream {
  public:
    virtual ~SoundStream() = default;
    // Hands the driver a buffer to fill; a buffer it still holds is ignored.
    virtual void AddBuffer(uint8_t* data, int32_t bytes, int index) = 0;
    virtual void Start() = 0;
    // Stops at once: what the device still holds is dropped, not drained.
    virtual void Stop() = 0;
    // Forgets every buffer the driver holds; none comes back through Filled().
    virtual void Reset() = 0;
    // After Close() no callback runs any more. Returns within a short
    // deadline even when the device or its sound server hangs.
    virtual void Close() = 0;
};

class SoundDriver {
  public:
    virtual ~SoundDriver() = default;
    // Names by device number: position i is device i.
    virtual std::vector<std::string> InputDevices() = 0;
    virtual std::vector<std::string> OutputDevices() = 0;
    // device -1 is the default device; every buffer holds framesPerBuffer
    // frames. Null when it cannot be opened.
    virtual std::unique_ptr<SoundStream> OpenInput(int device, const PcmFormat& format,
                                                   unsigned framesPerBuffer,
                                                   StreamCallbacks callbacks) = 0;
    // Playback is opened and held, never played: no callback is ever made.
    virtual std::unique_ptr<SoundStream> OpenOutput(int device, const PcmFormat& format,
                                                    unsigned framesPerBuffer) = 0;
    // Looks for the devices afresh before an input is opened again (a sound
    // server or a card that came back). Device numbers then count the new list.
    virtual void Rescan() {}
};

}  // namespace audio
