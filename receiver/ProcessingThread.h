#pragma once
// The worker: one block of audio per iteration through the stages of the
// receiving chain, then the decoder step. Threads and how they meet are
// described at the top of ProcessingThread.cpp.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/SampleSource.h"
#include "config/Settings.h"
#include "decode/BlockDecoder.h"
#include "platform/Display.h"
#include "platform/SystemClock.h"
#include "receiver/Block.h"
#include "receiver/BlockTap.h"
#include "receiver/Demodulator.h"
#include "receiver/DfMeter.h"
#include "receiver/NoiseBlanker.h"
#include "receiver/StationFilters.h"
#include "receiver/ToneFilters.h"

namespace receiver {

class ProcessingThread {
  public:
    // Builds the filters of the start dial. Settings and display must outlive
    // the object.
    ProcessingThread(config::Settings& settings, platform::Display& display);
    ~ProcessingThread();  // Stop()
    ProcessingThread(const ProcessingThread&) = delete;
    ProcessingThread& operator=(const ProcessingThread&) = delete;

    // --- changes only before Start() or while paused ---
    // nullptr reads as a closed input.
    void SetSource(audio::SampleSource* source) { Source = source; }
    // nullptr: every iteration ends with the 2 ms pause.
    void SetDecoder(decode::BlockDecoder* decoder) { Decoder = decoder; }
    // A recording replayed at full speed has no sound card to wait for: the
    // 2 ms pause after a block would only slow it down. A read that delivers
    // nothing still pauses, so the loop never spins.
    void SetPauseAfterBlocks(bool pause) { PauseAfterBlocks.store(pause); }
    // New filters for a station; their history starts from zero.
    void ReplaceFilters(const StationFilters& station) { Tones.Replace(station); }
    // A change of station: dF counts and history restart.
    void ResetDfStatistics() { Df.RestartStatistics(); }
    // A change of input: the block, Fir1Out and Fir2Out back to silence.
    void ClearInputArrays();
    // What the decoder step is told to do with the blocks.
    void SetReceiveMode(decode::ReceiveMode mode) { ReceiveMode.store(mode); }

    // --- the thread ---
    // Resets the stages, starts the loop and returns once the thread has
    // asked for SCHED_FIFO (when askRealtime; refused means normal priority)
    // and taken the clock's monotonic frequency and count. False when already
    // running. The clock must outlive the thread.
    bool Start(const platform::SystemClock& clock, bool askRealtime = true);
    // Ends the loop after its current iteration and joins it. A loop waiting
    // in a read stays there until the read returns: close the source first.
    void Stop();
    bool IsStarted() const { return Worker.joinable(); }
    bool RunsRealtime() const { return Realtime.load(); }
    // From the top of an iteration until a pause is acknowledged: the loop
    // is working, not held.
    bool Running() const { return ThreadRunning.load(); }

    // Both return once the loop rests between two iterations (Running() is
    // then false); false (and nothing paused) when the thread is not
    // running. The loop stays put until Resume().
    // Rest at the top of the loop or waiting in the read: for the filters,
    // the receive mode and the statistics.
    bool PauseBetweenIterations();
    // Rest at the top of the loop, never in the read: for replacing the source.
    // The caller closes the old input first so that a waiting read returns;
    // the block such a read returns is dropped.
    bool PauseOutsideRead();
    void Resume();

    // Taken on the thread at its start, for the offset measurement.
    int64_t PerfFrequency() const { return PerfFrequencyValue; }
    int64_t PerfStartCount() const { return PerfStartCountValue; }

    // --- one iteration (the loop runs it; tests and replays from memory call it) ---
    // Read, process and decode; true when the 2 ms pause is due.
    bool RunIteration();
    // Read one block of the channel USE_LEFT_CHANNEL chooses. False when the
    // read delivered nothing (closed input): the block is then silence.
    bool ReadBlock();
    // BlockSize samples in place of a read, for replays from memory and
    // tests; the spectrum view is not offered them.
    void LoadBlock(const float* samples);
    // The stages, in order, on the block as it is.
    void ProcessBlock();
    // The decoder step; true when the iteration is to end with the 2 ms pause.
    bool DecodeBlock();

    // --- the stages, for the window's timers and for tests ---
    const NoiseBlanker& Blanker() const { return InputStage; }
    const ToneFilters& Filters() const { return Tones; }
    const Demodulator& Demod() const { return Decisions; }
    const DfMeter& DfMeasurement() const { return Df; }
    // The block of the selected channel, blanked in place by the stages.
    const SampleBlock& Signal() const { return SignalBlock; }
    decode::ReceiveMode Mode() const { return ReceiveMode.load(); }

    // One more at the top of every iteration: the service watchdog's heartbeat.
    std::atomic<uint64_t> Iterations{0};

    // Every block read, as read (the chosen channel, before the noise
    // blanker), for the spectrum view.
    BlockTap SpectrumTap;

  private:
    enum class Place : uint8_t { Working, AtTop, InRead, AfterRead };
    enum class PauseKind : uint8_t { None, BetweenIterations, OutsideRead };

    void Run(const platform::SystemClock& clock, bool askRealtime);
    // The stages and the decoder step after a read; true when the 2 ms pause is due.
    bool AfterRead(bool delivered);
    void ResetStages();
    bool WaitAtTop();
    bool ReadAtGate(bool& delivered);
    bool Pause(PauseKind kind);

    config::Settings& Config;
    platform::Display& Output;
    audio::SampleSource* Source = nullptr;
    decode::BlockDecoder* Decoder = nullptr;

    SampleBlock SignalBlock{};
    // The window changes it while the loop is paused.
    std::atomic<decode::ReceiveMode> ReceiveMode{decode::ReceiveMode::Telegrams};
    // Set at the top of every iteration; a pause clears it.
    std::atomic<bool> ThreadRunning{false};

    NoiseBlanker InputStage;
    ToneFilters Tones;
    Demodulator Decisions;
    DfMeter Df;

    // What the last read said, for the decoder step.
    platform::Frames FramesWaiting;
    std::optional<int64_t> CaptureTimeNs;

    std::thread Worker;
    std::mutex GateLock;
    std::condition_variable GateChanged;
    Place LoopPlace = Place::Working;
    PauseKind PauseRequest = PauseKind::None;
    bool StopRequest = false;
    bool Alive = false;    // the loop runs (or is about to)
    bool Started = false;  // the start steps are done
    std::atomic<bool> Realtime{false};
    std::atomic<bool> PauseAfterBlocks{true};
    int64_t PerfFrequencyValue = 0;
    int64_t PerfStartCountValue = 0;
};

}  // namespace receiver
