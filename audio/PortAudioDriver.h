#pragma once
// Sound cards through PortAudio (on today's desktops: PipeWire or PulseAudio
// behind ALSA's "pulse" or "default" device).
//
// Recording devices are PortAudio's devices with input channels, numbered
// 0.. in PortAudio's order and named by PortAudio; -1 is PortAudio's default
// input. Playback devices likewise among those with output channels; they
// are opened and held, never played.
//
// Each filled buffer carries the capture time of its first frame, from
// PortAudio's ADC time converted to the given clock's monotonic counter:
// buffers reach the program 0.1 to 0.7 s after their audio was captured
// through a sound server, in bursts, so their arrival says little.
//
// A stream that the server or device ended reports it through Failed().
// Closing aborts the stream and waits for PortAudio at most 0.4 s: a frozen
// server never answers, and the stream is then left to close on its own, as
// background work of the process (BackgroundWork::Process(), as is the
// start), recorded if it still runs when the program ends. ALSA's and JACK's
// messages about the devices they probe are silenced for good, and standard
// error is left alone.
// PortAudio 19.6's ALSA thread can also be caught for good, printing one
// line after another, when the server goes away just as it waits for a
// buffer (its wait for frames jumps back to its own error label); such a
// close never finishes either.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "audio/SoundDriver.h"
#include "platform/SystemClock.h"

namespace audio {

class PortAudioDriver final : public SoundDriver {
  public:
    // `clock`: the clock the program runs on (its monotonic counter times the
    // buffers); it must outlive the driver and its streams, which work left
    // to a frozen server may keep until the process ends. Null: the
    // machine's clock, which does. PortAudio's start waits for the sound server; the
    // constructor waits for it at most `startWithin`, and a start that takes
    // longer (a frozen server) is taken over by Rescan().
    explicit PortAudioDriver(const platform::SystemClock* clock = nullptr,
                             std::chrono::milliseconds startWithin = std::chrono::seconds(1));
    ~PortAudioDriver() override;
    PortAudioDriver(const PortAudioDriver&) = delete;
    PortAudioDriver& operator=(const PortAudioDriver&) = delete;

    // False when PortAudio could not start, or not yet: no devices, every
    // open fails.
    bool Available() const { return Initialised; }

    std::vector<std::string> InputDevices() override;
    std::vector<std::string> OutputDevices() override;
    // 8 or 16 bits; PortAudio calls back with exactly framesPerBuffer frames.
    std::unique_ptr<SoundStream> OpenInput(int device, const PcmFormat& format,
                                           unsigned framesPerBuffer,
                                           StreamCallbacks callbacks) override;
    std::unique_ptr<SoundStream> OpenOutput(int device, const PcmFormat& format,
                                            unsigned framesPerBuffer) override;
    // Starts PortAudio afresh when none of its streams is left (one still
    // closing counts), so that a sound server or card that came back is found.
    void Rescan() override;
    int ClosesUnfinished() const override;

  private:
    struct Start;
    void TakeStart(std::optional<std::chrono::milliseconds> deadline);

    const platform::SystemClock* Clock;
    std::atomic<bool> Initialised{false};
    std::shared_ptr<Start> Starting;  // until its result is taken
};

}  // namespace audio
