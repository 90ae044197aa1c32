// The processing loop, where the program's threads meet.
//
// Window thread (Qt's event loop, or the headless driver): builds this object
// and the filters, starts the loop, and for a change of station or input
// pauses it between two iterations, swaps filters, source, receive mode or
// the dF statistics, and resumes it. It also reads DfMean, DfSpread and
// DfHistoryIndex from its timers, without a lock: each is stored whole.
//
// Audio driver thread (PortAudio's callback or the replay thread): only fills
// the sound device's queue. The loop meets it inside SampleSource::ReadSamples,
// which blocks until the next 100 ms buffer is there; that read is the loop's
// only pace.
//
// This thread, one iteration per block: the read, then the stages in order
// (NoiseBlanker: input level and blanker; ToneFilters: filter bank, levels
// and SnrDb; the level display of both; Demodulator: BitBlock; DfMeter: dF), then the
// decoder step (character receiver or RWM decoder, and through them the
// clock). Nothing here touches a widget: every display change is handed to
// the Display seam, which queues it for the window thread and never waits.
// Settings are atomics the window writes and the loop reads where it uses
// them. Pause and resume meet at GateLock: the loop reports where it rests
// (top of the loop, in the read, just after the read) and stays there while a
// pause is asked for.
#include "receiver/ProcessingThread.h"

#include <algorithm>

#include "platform/Thread.h"
#include "receiver/LevelDisplay.h"

namespace receiver {

ProcessingThread::ProcessingThread(config::Settings& settings, platform::Display& display)
    : Config(settings),
      Output(display),
      InputStage(settings),
      Tones(settings, Stations[0]),
      Decisions(settings) {}

ProcessingThread::~ProcessingThread() {
    Stop();
}

void ProcessingThread::ClearInputArrays() {
    SignalBlock.fill(0);
    Tones.ClearOutputs();
}

// The start state: levels, demodulator, BitBlock, DfMean and the history.
void ProcessingThread::ResetStages() {
    InputStage.Reset();
    Tones.Reset();
    Decisions.Reset();
    Df.Reset();
}

// --- one iteration -------------------------------------------------------

bool ProcessingThread::ReadBlock() {
    const bool left = Config.USE_LEFT_CHANNEL.load();
    // Nothing reads the other channel: it is not even converted.
    float* first = left ? SignalBlock.data() : nullptr;
    float* second = left ? nullptr : SignalBlock.data();
    const audio::ReadResult read =
        Source ? Source->ReadSamples(first, second, BlockSize) : audio::ReadResult{};
    FramesWaiting = read.Waiting;
    // A closed input is no signal: never replay stale audio to the decoders.
    const int delivered = std::clamp(read.Delivered.Count, 0, BlockSize);
    std::fill(SignalBlock.begin() + delivered, SignalBlock.end(), 0.0f);
    if (read.Nothing()) {
        CaptureTimeNs.reset();
        return false;
    }
    CaptureTimeNs = Source->LastReadCaptureTime();
    SpectrumTap.Offer(SignalBlock.data());
    return true;
}

void ProcessingThread::LoadBlock(const float* samples) {
    std::copy_n(samples, BlockSize, SignalBlock.begin());
}

void ProcessingThread::ProcessBlock() {
    const NoiseBlanker::Result& input = InputStage.Process(SignalBlock);
    const ToneFilters::Levels& tones = Tones.Process(SignalBlock, input.InputLevel);
    ShowBlanker(Output, input);
    ShowLevels(Output, input.InputLevel, tones);
    Decisions.Process(Tones.Fir1Out(), Tones.Fir2Out(), tones.Fir1Level, ReceiveMode.load());
    const DfMeter::Gate gate{tones.SnrDb, tones.Fir1BlockMean, tones.Fir2BlockMean,
                             input.InputLevel};
    Df.Process(Tones.NarrowOut(), gate, Tones.NarrowCentre());
}

bool ProcessingThread::DecodeBlock() {
    if (!Decoder)
        return true;
    const ToneFilters::Levels& tones = Tones.Result();
    decode::BlockContext block;
    block.SignalBlock = SignalBlock.data();
    block.BitBlock = Decisions.BitBlock().data();
    block.InputLevel = InputStage.Levels().InputLevel;
    block.Fir1Level = tones.Fir1Level;
    block.Fir2Level = tones.Fir2Level;
    block.SnrDb = tones.SnrDb;
    block.ReceiveMode = ReceiveMode.load();
    block.FramesWaiting = FramesWaiting;
    block.CaptureTimeNs = CaptureTimeNs;
    return Decoder->DecodeBlock(block);
}

bool ProcessingThread::RunIteration() {
    return AfterRead(ReadBlock());
}

bool ProcessingThread::AfterRead(bool delivered) {
    ProcessBlock();
    const bool pause = DecodeBlock();
    // Without a blocking read nothing else would pace the loop.
    return pause || !delivered;
}

// --- the thread ----------------------------------------------------------

bool ProcessingThread::Start(const platform::SystemClock& clock, bool askRealtime) {
    if (Worker.joinable())
        return false;
    ThreadRunning.store(false);
    std::unique_lock lock(GateLock);
    Alive = true;
    Started = false;
    StopRequest = false;
    PauseRequest = PauseKind::None;
    LoopPlace = Place::Working;
    Worker = std::thread([this, &clock, askRealtime] { Run(clock, askRealtime); });
    GateChanged.wait(lock, [this] { return Started; });
    return true;
}

void ProcessingThread::Run(const platform::SystemClock& clock, bool askRealtime) {
    ResetStages();
    Realtime.store(askRealtime && platform::RequestRealtimePriority());
    PerfFrequencyValue = clock.MonotonicFrequency();
    PerfStartCountValue = clock.MonotonicCount();
    {
        std::lock_guard lock(GateLock);
        Started = true;
    }
    GateChanged.notify_all();

    while (WaitAtTop()) {
        ThreadRunning.store(true);
        Iterations.fetch_add(1, std::memory_order_relaxed);
        bool pause = true;
        bool delivered = false;
        try {
            if (!ReadAtGate(delivered))
                continue;  // dropped for a pause or a stop
            pause = AfterRead(delivered);
        } catch (...) {
            // Whatever went wrong, the rest of this block is abandoned.
            pause = true;
            delivered = false;
        }
        if (pause && (!delivered || PauseAfterBlocks.load()))
            platform::SleepMilliseconds(2);
    }

    {
        std::lock_guard lock(GateLock);
        Alive = false;
        LoopPlace = Place::Working;
    }
    GateChanged.notify_all();
}

// Rests at the top of the loop while a pause is asked for; false on stop.
bool ProcessingThread::WaitAtTop() {
    std::unique_lock lock(GateLock);
    if (PauseRequest != PauseKind::None && !StopRequest) {
        LoopPlace = Place::AtTop;
        GateChanged.notify_all();
        GateChanged.wait(lock, [this] { return StopRequest || PauseRequest == PauseKind::None; });
    }
    LoopPlace = Place::Working;
    return !StopRequest;
}

// The read, with the loop counted as resting while it waits in it. False when
// the block is to be dropped: a pause outside the read or a stop came meanwhile.
bool ProcessingThread::ReadAtGate(bool& delivered) {
    {
        std::lock_guard lock(GateLock);
        LoopPlace = Place::InRead;
    }
    GateChanged.notify_all();
    try {
        delivered = ReadBlock();
    } catch (...) {
        std::lock_guard lock(GateLock);
        LoopPlace = Place::Working;
        throw;
    }
    std::unique_lock lock(GateLock);
    while (PauseRequest == PauseKind::BetweenIterations && !StopRequest) {
        LoopPlace = Place::AfterRead;
        GateChanged.notify_all();
        GateChanged.wait(lock);
    }
    LoopPlace = Place::Working;
    return PauseRequest != PauseKind::OutsideRead && !StopRequest;
}

bool ProcessingThread::Pause(PauseKind kind) {
    {
        std::unique_lock lock(GateLock);
        if (!Alive)
            return false;
        PauseRequest = kind;
        GateChanged.notify_all();
        GateChanged.wait(lock, [this, kind] {
            if (!Alive || LoopPlace == Place::AtTop)
                return true;
            return kind == PauseKind::BetweenIterations &&
                   (LoopPlace == Place::InRead || LoopPlace == Place::AfterRead);
        });
        if (!Alive)
            return false;
    }
    ThreadRunning.store(false);
    return true;
}

bool ProcessingThread::PauseBetweenIterations() {
    return Pause(PauseKind::BetweenIterations);
}

bool ProcessingThread::PauseOutsideRead() {
    return Pause(PauseKind::OutsideRead);
}

void ProcessingThread::Resume() {
    {
        std::lock_guard lock(GateLock);
        PauseRequest = PauseKind::None;
    }
    GateChanged.notify_all();
}

void ProcessingThread::Stop() {
    {
        std::lock_guard lock(GateLock);
        if (!Worker.joinable())
            return;
        StopRequest = true;
    }
    GateChanged.notify_all();
    Worker.join();
    std::lock_guard lock(GateLock);
    StopRequest = false;
    PauseRequest = PauseKind::None;
}

}  // namespace receiver
