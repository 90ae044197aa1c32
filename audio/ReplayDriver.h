#pragma once
// Replays a recording as if it came from a sound card.
//
// Any file libsndfile opens (WAV, FLAC...; mono or stereo; 8/16/24-bit or
// float; any sample rate, converted with soxr's high quality: libsamplerate's
// sinc converters took 13 s (fastest) to 32 s (medium) of one core per hour
// of 48 kHz audio, soxr under 1 s). Stereo files opened with one channel
// give their left channel; mono files opened with two give the same samples
// on both.
//
// Time: the driver moves a VirtualClock's time base so that while the reader
// works on block k (blocks of the stream's buffer size, 100 ms for the
// program's format) the clock reads start + (k + 1) x 0.1 s + the clock's own
// offset; the capture time of block k is start + k x 0.1 s on the clock's
// monotonic counter. The last, partial block is filled up with silence.
//
// Pace: free-running delivers the next block as soon as the reader hands the
// previous one back, on the reader's own thread (one block in flight, so the
// clock never runs ahead of what was read); real-time delivers a block every 100 ms of the
// machine's monotonic clock and, rather than lose audio, waits for a reader that is more than ten
// blocks behind.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

#include "audio/SoundDriver.h"
#include "platform/VirtualClock.h"

namespace audio {

struct ReplayOptions {
    // The recording's start (UTC). Empty: the file's Broadcast Wave start
    // (audio/Bwf.h), else the machine's time when the driver is made.
    std::optional<platform::UtcTime> Start;
    bool RealTime = false;
    // Called once every block has been read: free-running on the reader's
    // thread inside its read, real-time on the replay thread. It must not
    // close the sound device (set a flag; TSound::InputEnded() tells too).
    std::function<void()> OnEnd;
};

class ReplayDriver final : public SoundDriver {
  public:
    // Checks that the file can be replayed; throws AudioFileError (one line
    // naming the file) when it cannot. Sets the clock's base to the start.
    ReplayDriver(std::filesystem::path path, platform::VirtualClock& clock,
                 ReplayOptions options = {});
    ~ReplayDriver() override;

    // One recording device (the file's name) and one playback device.
    std::vector<std::string> InputDevices() override;
    std::vector<std::string> OutputDevices() override;
    // Any device number; the format must be 8 or 16 bits, 1 or 2 channels,
    // 12000 frames/s. The first open plays the file from its beginning; a
    // later one carries on after the last block handed out before, so that
    // the virtual clock never goes back within one run (after the end there
    // is nothing left to play).
    std::unique_ptr<SoundStream> OpenInput(int device, const PcmFormat& format,
                                           unsigned framesPerBuffer,
                                           StreamCallbacks callbacks) override;
    std::unique_ptr<SoundStream> OpenOutput(int device, const PcmFormat& format,
                                            unsigned framesPerBuffer) override;

    platform::UtcTime StartTime() const { return Start; }
    int FileSampleRate() const { return FileRate; }
    int FileChannels() const { return FileChannelCount; }
    // Every block has been read.
    bool Finished() const { return FinishedFlag.load(); }

  private:
    std::filesystem::path Path;
    platform::VirtualClock& Clock;
    ReplayOptions Options;
    platform::UtcTime Start;
    int FileRate = 0;
    int FileChannelCount = 0;
    std::atomic<bool> FinishedFlag{false};
    std::atomic<int64_t> DeliveredFrames{0};
};

}  // namespace audio
