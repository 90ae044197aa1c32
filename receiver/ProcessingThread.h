#pragma once
// The worker: one block of audio per iteration through levels, noise blanker,
// filter bank, demodulator, dF measurement and the decoder step. Threads and
// how they meet are described at the top of ProcessingThread.cpp.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/SampleSource.h"
#include "config/Settings.h"
#include "decode/BlockDecoder.h"
#include "dsp/Filters.h"
#include "platform/Display.h"
#include "platform/SignalConstants.h"
#include "platform/SystemClock.h"
#include "receiver/BlockTap.h"
#include "receiver/StationFilters.h"

namespace receiver {

class ProcessingThread {
  public:
    static constexpr int BlockSize = platform::BlockSize;
    static constexpr int DfHistorySize = 1024;

    // Builds the filters of the 136000 Hz dial. Settings and display must
    // outlive the object.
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
    void ReplaceFilters(const StationFilters& station);
    void ReplaceFilters(std::unique_ptr<dsp::TFilter> fir1, std::unique_ptr<dsp::TFilter> fir2,
                        std::unique_ptr<dsp::TIIRBPF2> narrow, std::unique_ptr<dsp::TIIRBPF2> wide);
    // A change of station: counts and history restart; DfMean and DfSpread
    // stay until the next reading.
    void ResetDfStatistics();
    // A change of input: SignalBlock, Fir1Out and Fir2Out back to silence.
    void ClearInputArrays();

    const dsp::TFilter& Fir1() const { return *Fir1Filter; }
    const dsp::TFilter& Fir2() const { return *Fir2Filter; }
    const dsp::TIIRBPF2& NarrowResonator() const { return *NarrowFilter; }
    const dsp::TIIRBPF2& WideResonator() const { return *WideFilter; }

    // --- the thread ---
    // Clears the start state, starts the loop and returns once the thread has
    // asked for SCHED_FIFO (when askRealtime; refused means normal priority)
    // and taken the clock's monotonic frequency and count. False when already
    // running. The clock must outlive the thread.
    bool Start(const platform::SystemClock& clock, bool askRealtime = true);
    // Ends the loop after its current iteration and joins it. A loop waiting
    // in a read stays there until the read returns: close the source first.
    void Stop();
    bool IsStarted() const { return Worker.joinable(); }
    bool RunsRealtime() const { return Realtime.load(); }

    // Both return once the loop rests between two iterations, then clear
    // ThreadRunning and wait 100 ms; false (and nothing paused) when the
    // thread is not running. The loop stays put until Resume().
    // Rest at the top of the loop or waiting in the read: for the filters,
    // ReceiveMode and the statistics.
    bool PauseBetweenIterations();
    // Rest at the top of the loop, never in the read: for replacing the source.
    // The caller closes the old input first so that a waiting read returns;
    // the block such a read returns is dropped.
    bool PauseOutsideRead();
    void Resume();

    // Taken on the thread at its start, for the offset measurement.
    int64_t PerfFrequency() const { return PerfFrequencyValue; }
    int64_t PerfStartCount() const { return PerfStartCountValue; }

    // --- one iteration, in steps (the loop runs them; tests call them) ---
    // The start state: levels, demodulator, BitBlock, DfMean and the history.
    void ZeroStartState();
    // Read one block into SignalBlock/OtherBlock by USE_LEFT_CHANNEL. False
    // when the read delivered nothing (closed input): the block is then silence.
    bool ReadBlock();
    // Everything between the read and the decoder, on the arrays as they are.
    void ProcessBlock();
    void MeasureInput();
    void BlankNoise();
    void FilterAndMeasure();
    void ShowLevels();
    void Demodulate();
    void MeasureDf();
    // The decoder step; true when the iteration is to end with the 2 ms pause.
    bool DecodeBlock();
    // Read, process and decode; true when the 2 ms pause is due.
    bool RunIteration();

    // --- per-block arrays ---
    std::array<float, BlockSize> SignalBlock{};
    std::array<float, BlockSize> OtherBlock{};
    std::array<float, BlockSize> Fir1Out{};
    std::array<float, BlockSize> Fir2Out{};
    std::array<float, BlockSize> NarrowOut{};
    std::array<float, BlockSize> WideOut{};
    std::array<uint8_t, BlockSize> BitBlock{};

    // --- levels ---
    double InputLevel = 0;
    double Fir1Level = 0;
    double Fir2Level = 0;
    double NarrowLevel = 0;
    double WideLevel = 0;
    float Fir1BlockMean = 0;
    float Fir2BlockMean = 0;
    float SnrDb = 0;
    int BlankedCount = 0;

    // --- demodulator ---
    double TwoFilterDiscriminator = 0;
    double OneFilterDiscriminator = 0;
    int32_t DecisionCounter = 0;

    // --- dF; the timers read the three atomics ---
    uint32_t DfCrossings = 0;
    uint32_t DfSampleCount = 0;
    std::array<double, DfHistorySize> DfHistory{};
    std::atomic<int32_t> DfHistoryIndex{0};
    std::atomic<double> DfMean{0};
    std::atomic<double> DfSpread{0};

    // 1 = DCF39/HGA22, 2 = RWM; the window changes it while the loop is paused.
    std::atomic<int> ReceiveMode{1};
    // 1 at the top of every iteration; a pause clears it.
    std::atomic<uint8_t> ThreadRunning{0};

    // Every block read, as read (the chosen channel, before the noise
    // blanker), for the spectrum view.
    BlockTap SpectrumTap;

    // What the last read returned, for the decoder step.
    int ReadResult = 0;
    std::optional<int64_t> CaptureTimeNs;

  private:
    enum class Place : uint8_t { Working, AtTop, InRead, AfterRead };
    enum class PauseKind : uint8_t { None, BetweenIterations, OutsideRead };

    void Run(const platform::SystemClock& clock, bool askRealtime);
    bool WaitAtTop();
    bool ReadAtGate(bool& delivered);
    bool Pause(PauseKind kind);

    config::Settings& Config;
    platform::Display& Output;
    audio::SampleSource* Source = nullptr;
    decode::BlockDecoder* Decoder = nullptr;

    std::unique_ptr<dsp::TFilter> Fir1Filter;
    std::unique_ptr<dsp::TFilter> Fir2Filter;
    std::unique_ptr<dsp::TIIRBPF2> NarrowFilter;
    std::unique_ptr<dsp::TIIRBPF2> WideFilter;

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
