#pragma once
// TSound: a sound card's recording device as a blocking source of float
// samples. Ten buffers circulate between the driver and the reader: the
// driver fills them and InputCallback queues each one, in order, on the
// driver's thread; ReadSamples converts the queued buffers into two float
// arrays and hands each buffer back as soon as it is read out.
//
// Threads: construction, Open*/Close* and destruction on the window's thread;
// ReadSamples on the processing thread; InputCallback on the driver's thread.
// Closing the input while a read waits makes that read return.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/SampleSource.h"
#include "audio/SoundDriver.h"

namespace audio {

// Shows a device failure: the window puts up a warning box, headless mode
// writes the text to stderr (the default).
using Notifier = std::function<void(const std::string& text, const std::string& caption)>;
Notifier StderrNotifier();

class TSound final : public SampleSource {
  public:
    static constexpr int BufferCount = 10;

    explicit TSound(std::shared_ptr<SoundDriver> driver, Notifier notifier = StderrNotifier());
    ~TSound() override;
    TSound(const TSound&) = delete;
    TSound& operator=(const TSound&) = delete;

    // The device the next open uses, by its number in the driver's list
    // (-1, as before the first call: the default device).
    void SetInputDevice(int device) { InputDevice = device; }
    void SetOutputDevice(int device) { OutputDevice = device; }

    // Recording, with BufferCount buffers of framesPerBuffer frames.
    bool OpenInput(int sampleRate, unsigned bitsPerSample, unsigned channels,
                   unsigned framesPerBuffer);
    // Playback, opened and held with its buffers; nothing is ever played.
    bool OpenOutput(int sampleRate, unsigned bitsPerSample, unsigned channels,
                    unsigned framesPerBuffer);
    void CloseInput();
    void CloseOutput();
    bool InputIsOpen() const { return InputOpen.load(); }
    bool OutputIsOpen() const { return OutputOpen.load(); }

    // first: channel 0 (left), second: channel 1 (right); a mono input fills
    // both alike; either may be null. Waits until all frames are delivered,
    // the input is closed or the recording has ended.
    ReadResult ReadSamples(float* first, float* second, int frames) override;
    std::optional<int64_t> LastReadCaptureTime() const override;

    // A recording has been read to its end (the driver said so and every
    // buffer it delivered has been read).
    bool InputEnded() const { return EndedFlag.load(); }

    // A read gives up once no buffer has arrived for `milliseconds` since the
    // last one, or for `firstMilliseconds` since the open, or once the driver
    // reports an error; it then returns what it has and InputLost() says so.
    // Without this a read waits for as long as the device stays silent.
    void SetLostAfter(int milliseconds, int firstMilliseconds) {
        LostAfterMs = milliseconds;
        FirstLostAfterMs = firstMilliseconds;
    }
    bool InputLost() const { return LostFlag.load(); }
    // Why the input was lost, for the user.
    std::string LostReason() const;

  private:
    // Auto-reset event over InputLock: every call is made with it held
    // (WaitFor releases it while waiting).
    class AutoResetEvent {
      public:
        void Signal() {
            Signalled = true;
            Cv.notify_all();
        }
        void Reset() { Signalled = false; }
        // True when signalled within `milliseconds`; the signal is then consumed.
        bool WaitFor(std::unique_lock<std::mutex>& lock, int milliseconds);

      private:
        std::condition_variable Cv;
        bool Signalled = false;
    };

    // The driver's thread.
    void InputCallback(int index, std::optional<int64_t> captureNs);
    void InputEndCallback();
    void InputFailCallback();

    // The buffer read to its end goes back to the driver and the next filled
    // one becomes current; false, with the reason flagged, when the input is
    // closed, ends or is given up first. On the reader's thread.
    bool NextBuffer(int readTimeout);

    // InputLock held.
    bool GivesUp() const;
    int SilenceAllowedMs() const;

    std::shared_ptr<SoundDriver> Driver;
    Notifier Notify;

    std::atomic<bool> InputOpen{false};
    std::atomic<bool> OutputOpen{false};
    PcmFormat OutputFormat{};
    PcmFormat InputFormat{};
    std::unique_ptr<SoundStream> OutputHandle;
    std::unique_ptr<SoundStream> InputHandle;
    std::unique_ptr<uint8_t[]> InputBlock;
    // The playback buffers, held with the device.
    std::unique_ptr<uint8_t[]> OutputBlock;
    int32_t BufferBytes = 0;
    int32_t OutputBufferBytes = 0;
    // The reader's place: -1 until the first buffer has arrived after
    // opening, so that it never reads a buffer the driver is still filling.
    int32_t CurrentBuffer = -1;
    int32_t ReadPosition = 0;
    // The filled buffers in order of arrival, the one being read first.
    int32_t FilledCount = 0;                         // InputLock
    std::array<int32_t, BufferCount> FilledQueue{};  // InputLock
    mutable std::mutex InputLock;
    AutoResetEvent BufferFilled;
    int32_t InputDevice = -1;
    int32_t OutputDevice = -1;

    // Capture time of each buffer's first frame, by buffer index (InputLock).
    std::array<std::optional<int64_t>, BufferCount> CaptureTimes{};
    std::optional<int64_t> CurrentCapture;  // of CurrentBuffer, reader only
    std::optional<int64_t> LastCapture;     // of the last read's first frame
    bool Ended = false;                     // InputLock
    std::atomic<bool> EndedFlag{false};
    bool ReaderInside = false;  // InputLock: a ReadSamples is running
    std::condition_variable ReaderLeft;
    int LostAfterMs = -1;
    int FirstLostAfterMs = -1;
    std::chrono::steady_clock::time_point LastArrival;  // InputLock
    bool Arrived = false;                               // InputLock: a buffer since the open
    bool DriverFailed = false;                          // InputLock
    std::atomic<bool> LostFlag{false};
};

}  // namespace audio
