#include "app/ChainReceiver.h"

#include <cmath>

#include "decode/Stations.h"
#include "platform/SignalConstants.h"

namespace app {

ChainReceiver::ChainReceiver(config::Settings& settings, platform::Display& display,
                             platform::SystemClock& clock, clocksync::CorrectionLog& log,
                             std::shared_ptr<audio::SoundDriver> driver, audio::Notifier notifier,
                             bool askRealtime, audio::HealingOptions healing,
                             audio::InputReport report, history::Span historySpan)
    : Settings(settings),
      Clock(clock),
      Driver(std::move(driver)),
      Notify(std::move(notifier)),
      AskRealtime(askRealtime),
      Healing(healing),
      Report(std::move(report)),
      WorkerDisplay(display, Lost),
      Station(std::make_unique<decode::StationDecoder>(settings, display, clock, log)),
      Thread(std::make_unique<receiver::ProcessingThread>(settings, WorkerDisplay)),
      Record(historySpan),
      Recorder(Record, clock, Station.get(), [this]() -> std::optional<double> {
          const receiver::DfMeter& df = Thread->DfMeasurement();
          if (df.DfReadings() == 0)
              return std::nullopt;
          return df.DfMean();
      }) {
    Thread->SetDecoder(&Recorder);
    Station->SetReceptionListener(&Recorder);
}

ChainReceiver::~ChainReceiver() {
    Stop();
}

void ChainReceiver::StartWorker() {
    // Read here rather than on the worker, so that the decoder is not written
    // while the worker may already use it.
    Station->ThreadStart(Clock.MonotonicFrequency(), Clock.MonotonicCount());
    Thread->Start(Clock, AskRealtime);
}

bool ChainReceiver::Pause(bool outsideRead) {
    if (!Thread->IsStarted())
        return false;
    if (outsideRead)
        Thread->PauseOutsideRead();
    else
        Thread->PauseBetweenIterations();
    return true;
}

void ChainReceiver::Resume() {
    Thread->Resume();
}

void ChainReceiver::LevelWhileLost::Apply(const platform::DisplayChange& change) {
    using platform::Property;
    using platform::Readout;
    if (change.Target == Readout::InputLevel && Lost.load()) {
        if (change.What == Property::Caption) {
            Inner.SetCaption(Readout::InputLevel, "weak");
            return;
        }
        if (change.What == Property::State) {
            Inner.SetState(Readout::InputLevel, platform::State::Normal);
            return;
        }
    }
    Inner.Apply(change);
}

void ChainReceiver::Stop() {
    if (Stopped)
        return;
    Stopped = true;
    // A read waiting for the next buffer returns once the input is closed;
    // closing never waits for the sound server beyond its deadline.
    if (SoundDevice)
        SoundDevice->Close();
    Thread->Stop();
    SoundDevice.reset();
}

int ChainReceiver::Fir1CentreHz() const {
    return static_cast<int>(
        std::lround(Thread->Filters().Fir1().GetCentre() * platform::SampleRate));
}

void ChainReceiver::TuneTo(const receiver::StationFilters& station) {
    Thread->ReplaceFilters(station);
    Station->SetTones(station.LowerToneHz, station.UpperToneHz);
    Thread->SetReceiveMode(station.ReceiveMode());
    Thread->ResetDfStatistics();
    if (const auto delay = decode::StationDelay(station, Settings)) {
        Station->SetStationDelay(*delay);
        Station->RestartDtStatistics();
    } else {
        Station->SetRwmMarkerTime(Clock.Now().Seconds);
    }
}

void ChainReceiver::ClearBlocks() {
    Thread->ClearInputArrays();
}

ReceiverControl::DfStatistics ChainReceiver::Df() const {
    const receiver::DfMeter& df = Thread->DfMeasurement();
    DfStatistics statistics;
    statistics.Readings = df.DfHistoryIndex();
    statistics.Mean = df.DfMean();
    statistics.Spread = df.DfSpread();
    return statistics;
}

std::vector<std::string> ChainReceiver::InputDevices() {
    return Driver->InputDevices();
}

void ChainReceiver::CloseInput() {
    if (SoundDevice)
        SoundDevice->Close();
}

void ChainReceiver::OpenInput(int device, int channels) {
    // Only before the start or while the worker rests outside the read.
    auto sound = std::make_unique<audio::HealingInput>(
        Driver, Notify, Healing, Report, [this](bool lost) { Lost = lost; },
        [this] { Stuck = true; });
    if (sound->Open(device, static_cast<unsigned>(channels)))
        Lost = false;
    Thread->SetSource(sound.get());
    SoundDevice = std::move(sound);
}

ChainReceiver::TelegramCounts ChainReceiver::Telegrams() const {
    const decode::TelegramDecoder& telegrams = Station->Telegrams();
    TelegramCounts counts;
    counts.Accepted = telegrams.Accepted.load();
    counts.AcceptedSoft = telegrams.AcceptedSoft.load();
    counts.Rejected = telegrams.Rejected.load();
    counts.LastDt = telegrams.LastDt.load();
    return counts;
}

bool ChainReceiver::InputEnded() const {
    return SoundDevice && SoundDevice->Ended();
}

bool ChainReceiver::WorkerProcessing() const {
    return Thread->IsStarted() && Thread->Running();
}

}  // namespace app
