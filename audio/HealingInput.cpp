#include "audio/HealingInput.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/SignalConstants.h"

namespace audio {

using Clock = std::chrono::steady_clock;

// Everything the keeper thread uses: it outlives the HealingInput when the
// keeper is left behind in a server that does not answer.
struct HealingInput::State {
    std::shared_ptr<SoundDriver> Driver;
    Notifier Notify;
    HealingOptions Options;
    InputReport Report;
    std::function<void(bool)> LostChanged;
    int Device = -1;
    unsigned Channels = 2;

    mutable std::mutex Lock;
    std::condition_variable Changed;
    std::shared_ptr<TSound> Current;  // null while lost or closed
    std::shared_ptr<TSound> Retired;  // given up, for the keeper to close
    bool IsLost = false;
    bool Closing = false;
    bool KeeperDone = false;
    Clock::time_point LostAt;
    std::thread Keeper;

    // The device opened as the program opens it; null when recording failed.
    std::shared_ptr<TSound> OpenSound(const Notifier& notify) const {
        auto sound = std::make_shared<TSound>(Driver, notify);
        if (Options.Heal)
            sound->SetLostAfter(static_cast<int>(Options.LostAfter.count()),
                                static_cast<int>(Options.FirstBufferWithin.count()));
        sound->SetInputDevice(Device);
        const bool open = sound->OpenInput(platform::SampleRate, 16, Channels, platform::BlockSize);
        sound->SetOutputDevice(Device);
        sound->OpenOutput(platform::SampleRate, 16, 2, platform::BlockSize);
        return open ? sound : nullptr;
    }

    // Lock held.
    void MarkLost(const std::string& reason) {
        IsLost = true;
        LostAt = Clock::now();
        if (Report)
            Report("sound input lost: " + reason + "; reopening it");
        if (LostChanged)
            LostChanged(true);
        Changed.notify_all();
    }

    // Lock held.
    void MarkBack(std::shared_ptr<TSound> sound) {
        Current = std::move(sound);
        IsLost = false;
        const double gone = std::chrono::duration<double>(Clock::now() - LostAt).count();
        if (Report) {
            char text[80];
            std::snprintf(text, sizeof text, "sound input back after %.1f s", gone);
            Report(text);
        }
        if (LostChanged)
            LostChanged(false);
        Changed.notify_all();
    }
};

namespace {

// Closes what was given up, then opens the device again with back-off, for
// as long as the input is lost and not closed.
void Keep(std::shared_ptr<HealingInput::State> s) {
    const Notifier quiet = [](const std::string&, const std::string&) {};
    std::unique_lock lock(s->Lock);
    for (;;) {
        s->Changed.wait(lock, [&] { return s->Closing || s->IsLost; });
        if (s->Closing)
            break;
        std::shared_ptr<TSound> retired = std::move(s->Retired);
        lock.unlock();
        retired.reset();  // each side closes within the driver's deadline
        lock.lock();
        auto delay = s->Options.FirstRetry;
        while (!s->Closing) {
            s->Changed.wait_for(lock, delay, [&] { return s->Closing; });
            if (s->Closing)
                break;
            lock.unlock();
            s->Driver->Rescan();
            std::shared_ptr<TSound> sound = s->OpenSound(quiet);
            lock.lock();
            if (sound && !s->Closing) {
                s->MarkBack(std::move(sound));
                break;
            }
            if (sound) {
                lock.unlock();
                sound.reset();
                lock.lock();
            }
            delay = NextRetry(delay, s->Options);
        }
    }
    s->KeeperDone = true;
    s->Changed.notify_all();
}

}  // namespace

std::chrono::milliseconds NextRetry(std::chrono::milliseconds previous,
                                    const HealingOptions& options) {
    return std::min(previous * 2, options.LongestRetry);
}

HealingInput::HealingInput(std::shared_ptr<SoundDriver> driver, Notifier notify,
                           HealingOptions options, InputReport report,
                           std::function<void(bool)> lostChanged, std::function<void()> stuck)
    : Shared(std::make_shared<State>()), Stuck(std::move(stuck)) {
    Shared->Driver = std::move(driver);
    Shared->Notify = std::move(notify);
    Shared->Options = options;
    Shared->Report = std::move(report);
    Shared->LostChanged = std::move(lostChanged);
}

HealingInput::~HealingInput() {
    Close();
}

bool HealingInput::Open(int device, unsigned channels) {
    Shared->Device = device;
    Shared->Channels = channels;
    std::shared_ptr<TSound> sound = Shared->OpenSound(Shared->Notify);
    std::lock_guard guard(Shared->Lock);
    if (sound)
        Shared->Current = std::move(sound);
    else if (Shared->Options.Heal)
        Shared->MarkLost("it cannot be opened");
    if (Shared->Options.Heal)
        Shared->Keeper = std::thread(Keep, Shared);
    return Shared->Current != nullptr;
}

void HealingInput::Close() {
    std::shared_ptr<TSound> sound;
    {
        std::lock_guard guard(Shared->Lock);
        if (Shared->Closing)
            return;
        Shared->Closing = true;
        sound = std::move(Shared->Current);
        Shared->Changed.notify_all();
    }
    if (sound)
        sound->CloseInput();
    std::unique_lock lock(Shared->Lock);
    if (!Shared->Keeper.joinable())
        return;
    const bool done = Shared->Changed.wait_for(lock, Shared->Options.KeeperDeadline,
                                               [this] { return Shared->KeeperDone; });
    std::thread keeper = std::move(Shared->Keeper);
    lock.unlock();
    if (done)
        keeper.join();
    else
        keeper.detach();  // caught in the sound server; it holds what it uses
}

ReadResult HealingInput::ReadSamples(float* first, float* second, int frames) {
    std::shared_ptr<TSound> sound;
    {
        std::unique_lock lock(Shared->Lock);
        // While lost, one buffer's time without audio, so that the loop goes on.
        Shared->Changed.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return Shared->Current != nullptr || Shared->Closing; });
        sound = Shared->Current;
    }
    LastCapture.reset();
    if (!sound)
        return {};
    const ReadResult read = sound->ReadSamples(first, second, frames);
    LastCapture = sound->LastReadCaptureTime();
    if (read.Delivered.Count > 0)
        WatchForAStuckClose();
    if (sound->InputLost()) {
        const std::string reason = sound->LostReason();
        std::lock_guard guard(Shared->Lock);
        if (Shared->Current == sound && !Shared->Closing) {
            Shared->Current.reset();
            Shared->Retired = std::move(sound);
            Shared->MarkLost(reason);
        }
    }
    return read;
}

// Audio flows, so the server answers: a close it has not finished by now is
// not waiting for the server.
void HealingInput::WatchForAStuckClose() {
    if (!Shared->Options.Heal || StuckSaid)
        return;
    if (Shared->Driver->ClosesUnfinished() == 0) {
        UnfinishedCloseSeen.reset();
        return;
    }
    const auto now = Clock::now();
    if (!UnfinishedCloseSeen)
        UnfinishedCloseSeen = now;
    if (now - *UnfinishedCloseSeen < Shared->Options.StuckAfter)
        return;
    StuckSaid = true;
    if (Shared->Report) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "sound input: a stream given up on has not closed in %g s although audio "
                      "flows again; the sound library is stuck in it",
                      std::chrono::duration<double>(Shared->Options.StuckAfter).count());
        Shared->Report(text);
    }
    if (Stuck)
        Stuck();
}

std::optional<int64_t> HealingInput::LastReadCaptureTime() const {
    return LastCapture;
}

bool HealingInput::Lost() const {
    std::lock_guard guard(Shared->Lock);
    return Shared->IsLost;
}

bool HealingInput::Ended() const {
    std::lock_guard guard(Shared->Lock);
    return Shared->Current && Shared->Current->InputEnded();
}

}  // namespace audio
