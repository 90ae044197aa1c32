#pragma once
// The recording side as a service needs it: one TSound that is closed and
// opened again when it stops delivering. A sound server restarted, a card
// pulled out and put back, a server not yet up at start: once no buffer has
// arrived for LostAfter (FirstBufferWithin after an open), or the driver
// reports an error, the input is given
// up and reopened on the same device number with back-off (1, 2, 4 ... at
// most 30 s), until it delivers again. Meanwhile every read returns nothing
// after at most one buffer's time, so the loop goes on and shows silence.
//
// Threads: Open/Close and destruction on the window's thread; ReadSamples on
// the processing thread; the reopening on a keeper, background work of the
// process (BackgroundWork::Process()). Close() never waits for the sound
// server: each stream closes within its driver's deadline, and a keeper
// caught in a server that does not answer is left to it with everything it
// uses, for the end of the program to record as abandoned.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/BackgroundWork.h"
#include "audio/Sound.h"

namespace audio {

struct HealingOptions {
    // Off: exactly one TSound, whose reads wait for as long as it is silent
    // (a recording, which never stalls).
    bool Heal = true;
    std::chrono::milliseconds LostAfter{2000};
    // A stream just opened may be slow to start: its first buffer may take
    // this long.
    std::chrono::milliseconds FirstBufferWithin{5000};
    std::chrono::milliseconds FirstRetry{1000};
    std::chrono::milliseconds LongestRetry{30000};
    // How long Close() waits for a keeper that is opening a device.
    std::chrono::milliseconds KeeperDeadline{600};
    // A stream given up on that has still not closed this long after audio
    // flows again is not waiting for a frozen server: the sound library is
    // caught in it, and only a new process is rid of it.
    std::chrono::milliseconds StuckAfter{10000};
};

// The wait before the attempt after one that waited `previous`: twice as
// long, at most LongestRetry.
std::chrono::milliseconds NextRetry(std::chrono::milliseconds previous,
                                    const HealingOptions& options);

// One line for the journal: the input lost, and back.
using InputReport = std::function<void(const std::string& line)>;

class HealingInput final : public SampleSource {
  public:
    // `notify` shows the failures of the first open (the program's message
    // boxes); the keeper's attempts are silent. `report` gets the journal's
    // lines; `lostChanged` is told of every change between lost and back;
    // `stuck` once, when the sound library is caught in a stream (see
    // StuckAfter). These three are called in the order things happened, one
    // at a time, on whichever thread noticed (or one telling before it), with
    // no lock held, and never once Close() has returned; they must not call
    // Close().
    HealingInput(std::shared_ptr<SoundDriver> driver, Notifier notify, HealingOptions options,
                 InputReport report, std::function<void(bool lost)> lostChanged = {},
                 std::function<void()> stuck = {});
    ~HealingInput() override;
    HealingInput(const HealingInput&) = delete;
    HealingInput& operator=(const HealingInput&) = delete;

    // Recording on `device` (-1: the default) with `channels`, and playback
    // of the same number in stereo, at 12000 frames/s, 16 bits, 1200 frames a
    // buffer. False when recording could not be opened (with healing, the
    // keeper then goes on trying).
    bool Open(int device, unsigned channels);
    // Makes a waiting read return; nothing is read afterwards. Waits for a
    // callback under way, and for the keeper at most KeeperDeadline.
    void Close();

    ReadResult ReadSamples(float* first, float* second, int frames) override;
    std::optional<int64_t> LastReadCaptureTime() const override;

    bool Lost() const;
    // A recording has been read to its end.
    bool Ended() const;

    struct State;

  private:
    void WatchForAStuckClose();

    std::shared_ptr<State> Shared;
    BackgroundWork::Job Keeper;
    // Reader only.
    std::optional<int64_t> LastCapture;
    std::optional<std::chrono::steady_clock::time_point> UnfinishedCloseSeen;
    bool StuckSaid = false;
};

}  // namespace audio
