#include "audio/HealingInput.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "audio/BackgroundWork.h"
#include "platform/SignalConstants.h"

namespace audio {

using Clock = std::chrono::steady_clock;

// Everything the keeper uses: it outlives the HealingInput when the keeper is
// left to a server that does not answer.
struct HealingInput::State {
    std::shared_ptr<SoundDriver> Driver;
    Notifier Notify;
    HealingOptions Options;
    InputReport Report;
    std::function<void(bool)> LostChanged;
    std::function<void()> Stuck;
    int Device = -1;
    unsigned Channels = 2;

    mutable std::mutex Lock;
    std::condition_variable Changed;
    std::shared_ptr<TSound> Current;  // null while lost or closed
    std::shared_ptr<TSound> Retired;  // given up, for the keeper to close
    bool IsLost = false;
    bool Closing = false;
    Clock::time_point LostAt;
    // What the owner has not been told yet, oldest first: a line for the
    // journal, with a change between lost and back, or the sound library
    // caught in a stream.
    struct Change {
        std::string Line;
        std::optional<bool> Lost;
        bool Stuck = false;
    };
    std::deque<Change> Untold;
    bool Telling = false;  // a thread is telling them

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

    // Lock held; Tell() says it.
    void MarkLost(const std::string& reason) {
        IsLost = true;
        LostAt = Clock::now();
        Untold.push_back({"sound input lost: " + reason + "; reopening it", true});
        Changed.notify_all();
    }

    // Lock held; Tell() says it.
    void MarkBack(std::shared_ptr<TSound> sound) {
        Current = std::move(sound);
        IsLost = false;
        const double gone = std::chrono::duration<double>(Clock::now() - LostAt).count();
        char text[80];
        std::snprintf(text, sizeof text, "sound input back after %.1f s", gone);
        Untold.push_back({text, false});
        Changed.notify_all();
    }

    // Tells what happened in the order it came, with the lock released, so
    // that the owner's callbacks may take locks of their own. One thread
    // tells at a time: another that finds it telling leaves its news to it.
    void Tell(std::unique_lock<std::mutex>& lock) {
        if (Telling)
            return;
        Telling = true;
        while (!Untold.empty()) {
            const Change change = std::move(Untold.front());
            Untold.pop_front();
            lock.unlock();
            if (Report)
                Report(change.Line);
            if (change.Lost && LostChanged)
                LostChanged(*change.Lost);
            if (change.Stuck && Stuck)
                Stuck();
            lock.lock();
        }
        Telling = false;
        Changed.notify_all();
    }
};

namespace {

// Closes what was given up, then opens the device again with back-off, for
// as long as the input is lost and not closed.
void Keep(const std::shared_ptr<HealingInput::State>& s) {
    const Notifier quiet = [](const std::string&, const std::string&) {};
    std::unique_lock lock(s->Lock);
    for (;;) {
        s->Changed.wait(lock, [&] { return s->Closing || s->IsLost; });
        if (s->Closing)
            return;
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
                s->Tell(lock);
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
}

}  // namespace

std::chrono::milliseconds NextRetry(std::chrono::milliseconds previous,
                                    const HealingOptions& options) {
    return std::min(previous * 2, options.LongestRetry);
}

HealingInput::HealingInput(std::shared_ptr<SoundDriver> driver, Notifier notify,
                           HealingOptions options, InputReport report,
                           std::function<void(bool)> lostChanged, std::function<void()> stuck)
    : Shared(std::make_shared<State>()) {
    Shared->Driver = std::move(driver);
    Shared->Notify = std::move(notify);
    Shared->Options = options;
    Shared->Report = std::move(report);
    Shared->LostChanged = std::move(lostChanged);
    Shared->Stuck = std::move(stuck);
}

HealingInput::~HealingInput() {
    Close();
}

bool HealingInput::Open(int device, unsigned channels) {
    Shared->Device = device;
    Shared->Channels = channels;
    std::shared_ptr<TSound> sound = Shared->OpenSound(Shared->Notify);
    std::unique_lock lock(Shared->Lock);
    if (sound)
        Shared->Current = std::move(sound);
    else if (Shared->Options.Heal)
        Shared->MarkLost("it cannot be opened");
    const bool open = Shared->Current != nullptr;
    Shared->Tell(lock);
    lock.unlock();
    if (Shared->Options.Heal)
        Keeper = BackgroundWork::Process().Start("reopening the sound input",
                                                 [state = Shared] { Keep(state); });
    return open;
}

void HealingInput::Close() {
    std::shared_ptr<TSound> sound;
    {
        std::unique_lock lock(Shared->Lock);
        if (Shared->Closing)
            return;
        Shared->Closing = true;
        sound = std::move(Shared->Current);
        Shared->Changed.notify_all();
        // Nothing is told after this: the owner may go once Close() returns.
        Shared->Tell(lock);
        Shared->Changed.wait(lock, [this] { return !Shared->Telling; });
    }
    if (sound)
        sound->CloseInput();
    // A keeper caught in a server that does not answer is left to it, with
    // everything it uses; the process's background work keeps track of it.
    Keeper.WaitFor(Shared->Options.KeeperDeadline);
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
        std::unique_lock lock(Shared->Lock);
        if (Shared->Current == sound && !Shared->Closing) {
            Shared->Current.reset();
            Shared->Retired = std::move(sound);
            Shared->MarkLost(reason);
            Shared->Tell(lock);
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
    char text[160];
    std::snprintf(text, sizeof text,
                  "sound input: a stream given up on has not closed in %g s although audio "
                  "flows again; the sound library is stuck in it",
                  std::chrono::duration<double>(Shared->Options.StuckAfter).count());
    std::unique_lock lock(Shared->Lock);
    if (Shared->Closing)
        return;
    Shared->Untold.push_back({text, std::nullopt, true});
    Shared->Tell(lock);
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
