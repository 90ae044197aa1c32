#pragma once
// The receiving chain as the program runs it: the sound input on a driver
// (the sound card, kept alive by reopening it, or a recording), the worker,
// and the decoder step. While the input is lost the level reads "weak".
#include <atomic>
#include <functional>
#include <memory>

#include "app/ReceiverControl.h"
#include "audio/HealingInput.h"
#include "audio/SoundDriver.h"
#include "clocksync/CorrectionLog.h"
#include "decode/StationDecoder.h"
#include "history/HistoryRecorder.h"
#include "history/ReceptionHistory.h"
#include "receiver/ProcessingThread.h"

namespace app {

class ChainReceiver final : public ReceiverControl {
  public:
    // `log` takes the worker's correction and dT lines; all references must
    // outlive the object.
    ChainReceiver(config::Settings& settings, platform::Display& display,
                  platform::SystemClock& clock, clocksync::CorrectionLog& log,
                  std::shared_ptr<audio::SoundDriver> driver, audio::Notifier notifier,
                  bool askRealtime, audio::HealingOptions healing = {},
                  audio::InputReport report = {},
                  history::Span historySpan = history::Span::LastDay);
    ~ChainReceiver() override;

    void StartWorker() override;
    bool Pause(bool outsideRead) override;
    void Resume() override;
    void Stop() override;

    int Fir1CentreHz() const override;
    void TuneTo(const receiver::StationFilters& station) override;
    void ClearBlocks() override;

    DfStatistics Df() const override;

    std::vector<std::string> InputDevices() override;
    void CloseInput() override;
    void OpenInput(int device, int channels) override;

    bool InputEnded() const override;
    bool WorkerProcessing() const override;
    receiver::BlockTap& SpectrumTap() override { return Thread->SpectrumTap; }
    decode::ReceptionStatus Reception() const override { return Station->Reception(); }
    const history::ReceptionHistory& History() const override { return Record; }

    // A recording replayed at full speed: no pause after a block.
    void ReplayAtFullSpeed() { Thread->SetPauseAfterBlocks(false); }
    // No audio arrives: the input is being reopened.
    bool InputLost() const { return Lost.load(); }
    // The sound library is caught in a stream it was to close (see
    // audio::HealingOptions::StuckAfter): only a new process is rid of it.
    bool InputStuck() const { return Stuck.load(); }
    // The decoders' telegram counts and last dT, for the status line.
    struct TelegramCounts {
        uint64_t Accepted = 0;
        uint64_t AcceptedSoft = 0;  // of them, by the weak-signal decoder
        uint64_t Rejected = 0;
        double LastDt = 0;
    };
    TelegramCounts Telegrams() const;
    // Every measured clock offset goes to `listener` too (null: nowhere).
    void SetOffsetListener(clocksync::OffsetListener* listener) {
        Station->SetOffsetListener(listener);
    }
    // The worker's iterations so far: it is alive while they grow.
    uint64_t Iterations() const { return Thread->Iterations.load(); }
    // For the chain's own tests.
    receiver::ProcessingThread& Worker() { return *Thread; }
    const decode::StationDecoder& Decoder() const { return *Station; }
    bool WorkerExists() const { return Thread->IsStarted(); }

  private:
    // The worker's display, with the level read-out saying "weak" while no
    // audio arrives (the worker itself only sees silent blocks).
    class LevelWhileLost final : public platform::Display {
      public:
        LevelWhileLost(platform::Display& inner, const std::atomic<bool>& lost)
            : Inner(inner), Lost(lost) {}
        void Apply(const platform::DisplayChange& change) override;

      private:
        platform::Display& Inner;
        const std::atomic<bool>& Lost;
    };

    config::Settings& Settings;
    platform::SystemClock& Clock;
    std::shared_ptr<audio::SoundDriver> Driver;
    audio::Notifier Notify;
    bool AskRealtime;
    audio::HealingOptions Healing;
    audio::InputReport Report;
    std::atomic<bool> Lost{false};
    std::atomic<bool> Stuck{false};
    LevelWhileLost WorkerDisplay;
    std::unique_ptr<audio::HealingInput> SoundDevice;
    std::unique_ptr<decode::StationDecoder> Station;
    std::unique_ptr<receiver::ProcessingThread> Thread;
    history::ReceptionHistory Record;
    // In the loop's decoder step, in front of the decoders.
    history::HistoryRecorder Recorder;
    bool Stopped = false;
};

}  // namespace app
