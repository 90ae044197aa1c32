#pragma once
// The receiving chain as the program runs it: one TSound on a driver (the
// sound card or a recording), the worker, and the decoder step.
#include <functional>
#include <memory>

#include "app/ReceiverControl.h"
#include "audio/Sound.h"
#include "audio/SoundDriver.h"
#include "clocksync/CorrectionLog.h"
#include "decode/StationDecoder.h"
#include "receiver/ProcessingThread.h"

namespace app {

class ChainReceiver final : public ReceiverControl {
  public:
    // `log` takes the worker's correction and dT lines; all references must
    // outlive the object.
    ChainReceiver(config::Settings& settings, platform::Display& display,
                  platform::SystemClock& clock, clocksync::CorrectionLog& log,
                  std::shared_ptr<audio::SoundDriver> driver, audio::Notifier notifier,
                  bool askRealtime);
    ~ChainReceiver() override;

    bool CreateWorker() override;
    bool WorkerExists() const override;
    void StartWorker() override;
    void Pause(bool outsideRead) override;
    void Resume() override;
    void Stop() override;

    int Fir1CentreHz() const override;
    void ReplaceFilters(const receiver::StationFilters& station) override;
    void SetReceiveMode(int mode) override;
    void SetStationDelay(double seconds) override;
    void RestartDfStatistics() override;
    void RestartDtStatistics() override;
    void SetRwmMarkerTime(int64_t seconds) override;
    void ClearBlocks() override;

    double DfMean() const override;
    double DfSpread() const override;
    int DfHistoryIndex() const override;

    std::vector<std::string> InputDevices() override;
    void CloseInput() override;
    void OpenInput(int device, int channels) override;

    bool InputEnded() const override;
    bool WorkerProcessing() const override;
    receiver::BlockTap& SpectrumTap() override { return Thread->SpectrumTap; }

    // A recording replayed at full speed: no pause after a block.
    void ReplayAtFullSpeed() { Thread->SetPauseAfterBlocks(false); }
    receiver::ProcessingThread& Worker() { return *Thread; }
    decode::StationDecoder& Decoder() { return *Station; }

  private:
    config::Settings& Settings;
    platform::SystemClock& Clock;
    std::shared_ptr<audio::SoundDriver> Driver;
    audio::Notifier Notify;
    bool AskRealtime;
    std::unique_ptr<audio::TSound> SoundDevice;
    std::unique_ptr<decode::StationDecoder> Station;
    std::unique_ptr<receiver::ProcessingThread> Thread;
    bool Stopped = false;
};

}  // namespace app
