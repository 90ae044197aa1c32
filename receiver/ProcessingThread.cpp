// The processing loop, where the program's threads meet.
//
// Window thread (Qt's event loop, or the headless driver): builds this object
// and the filters, starts the loop, and for a change of station or input
// pauses it between two iterations, swaps filters, source, ReceiveMode or
// the dF statistics, and resumes it. It also reads DfMean, DfSpread and
// DfHistoryIndex from its timers, without a lock: each is stored whole.
//
// Audio driver thread (PortAudio's callback or the replay thread): only fills
// the sound device's queue. The loop meets it inside SampleSource::ReadSamples,
// which blocks until the next 100 ms buffer is there; that read is the loop's
// only pace.
//
// This thread, one iteration per block: read, input level, noise blanker,
// filter bank, levels, level display, demodulator, dF, then the decoder step
// (character receiver or RWM decoder, and through them the clock). Nothing
// here touches a widget: every display change is handed to the Display seam,
// which queues it for the window thread in the order made and never waits.
// Settings are atomics the window writes and the loop reads where it uses
// them. Pause and resume meet at GateLock: the loop reports where it rests
// (top of the loop, in the read, just after the read) and stays there while a
// pause is asked for.
#include "receiver/ProcessingThread.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/FloatToStr.h"
#include "platform/Thread.h"

namespace receiver {

namespace {

using platform::Control;

constexpr int SampleRate = platform::SampleRate;

// Written into the first frame before a read: a read that delivers samples
// overwrites it (converted integers are never NaN), a closed input leaves it.
constexpr uint32_t NothingReadMark = 0x7FC0DEADu;

// Toward zero; far beyond the bars' 0..100 in either direction only the sign matters.
int64_t TruncateToPosition(double v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -1e9, 1e9));
}

// prefix followed by FloatToStr(value), into a fixed buffer.
template <size_t N>
const char* NumberText(char (&buffer)[N], const char* prefix, double value) {
    const size_t n = std::strlen(prefix);
    std::memcpy(buffer, prefix, n);
    platform::FloatToStr(value, buffer + n, N - n);
    return buffer;
}

}  // namespace

ProcessingThread::ProcessingThread(config::Settings& settings, platform::Display& display)
    : Config(settings), Output(display) {
    ReplaceFilters(ForDial(136000));
}

ProcessingThread::~ProcessingThread() {
    Stop();
}

void ProcessingThread::ReplaceFilters(const StationFilters& station) {
    const auto f = StationFilters::Fraction;
    ReplaceFilters(
        std::make_unique<dsp::TFilter>(f(station.Fir1LowerHz), f(station.Fir1UpperHz)),
        std::make_unique<dsp::TFilter>(f(station.Fir2LowerHz), f(station.Fir2UpperHz)),
        std::make_unique<dsp::TIIRBPF2>(f(station.NarrowCentreHz), f(station.NarrowWidthHz)),
        std::make_unique<dsp::TIIRBPF2>(f(station.WideCentreHz), f(station.WideWidthHz)));
}

void ProcessingThread::ReplaceFilters(std::unique_ptr<dsp::TFilter> fir1,
                                      std::unique_ptr<dsp::TFilter> fir2,
                                      std::unique_ptr<dsp::TIIRBPF2> narrow,
                                      std::unique_ptr<dsp::TIIRBPF2> wide) {
    Fir1Filter = std::move(fir1);
    Fir2Filter = std::move(fir2);
    NarrowFilter = std::move(narrow);
    WideFilter = std::move(wide);
}

void ProcessingThread::ResetDfStatistics() {
    DfSampleCount = 0;
    DfCrossings = 0;
    DfHistoryIndex.store(0);
    DfHistory.fill(0);
}

void ProcessingThread::ClearInputArrays() {
    SignalBlock.fill(0);
    Fir1Out.fill(0);
    Fir2Out.fill(0);
}

void ProcessingThread::ZeroStartState() {
    InputLevel = Fir1Level = Fir2Level = NarrowLevel = WideLevel = 0;
    TwoFilterDiscriminator = OneFilterDiscriminator = 0;
    DecisionCounter = 0;
    BitBlock.fill(0);
    DfMean.store(0);
    DfHistory.fill(0);
    DfHistoryIndex.store(0);
}

// --- one iteration -------------------------------------------------------

bool ProcessingThread::ReadBlock() {
    const bool left = Config.USE_LEFT_CHANNEL.load();
    float* first = left ? SignalBlock.data() : OtherBlock.data();
    float* second = left ? OtherBlock.data() : SignalBlock.data();
    first[0] = std::bit_cast<float>(NothingReadMark);
    second[0] = first[0];
    ReadResult = Source ? Source->ReadSamples(first, second, BlockSize) : 0;
    const bool delivered = std::bit_cast<uint32_t>(first[0]) != NothingReadMark ||
                           std::bit_cast<uint32_t>(second[0]) != NothingReadMark;
    if (!delivered) {
        // A closed input is no signal: never replay stale audio to the decoders.
        SignalBlock.fill(0);
        OtherBlock.fill(0);
        CaptureTimeNs.reset();
        return false;
    }
    CaptureTimeNs = Source->LastReadCaptureTime();
    SpectrumTap.Offer(SignalBlock.data());
    return true;
}

void ProcessingThread::ProcessBlock() {
    MeasureInput();
    BlankNoise();
    FilterAndMeasure();
    ShowLevels();
    Demodulate();
    MeasureDf();
}

void ProcessingThread::MeasureInput() {
    float sum = 0;
    for (float x : SignalBlock)
        sum += std::fabs(x);
    InputLevel = 0.05 * (sum / BlockSize) + 0.95 * InputLevel;
}

void ProcessingThread::BlankNoise() {
    if (!Config.NB_ENABLE.load()) {
        BlankedCount = 0;
        Output.SetVisible(Control::Image1, false);
        return;
    }
    const double factor = Config.NbThresholdFactor.load();
    const double threshold = factor * InputLevel;
    int blanked = 0;
    for (float& x : SignalBlock) {
        if (std::fabs(x) > threshold) {
            x = 0;
            ++blanked;
        }
    }
    BlankedCount = blanked;
    Output.SetVisible(Control::Image1, blanked > 60);
    char text[48];
    std::snprintf(text, sizeof text, "%.1f dB", 20 * std::log10(factor));
    Output.SetCaption(Control::Label6, text);
}

void ProcessingThread::FilterAndMeasure() {
    Fir1Filter->FilterBlock(SignalBlock.data(), BlockSize, Fir1Out.data());
    Fir2Filter->FilterBlock(SignalBlock.data(), BlockSize, Fir2Out.data());
    dsp::FilterBlockPair(*NarrowFilter, *WideFilter, SignalBlock.data(), BlockSize,
                         NarrowOut.data(), WideOut.data());

    // Four sequential single-precision sums, interleaved so they overlap.
    float s1 = 0, s2 = 0, sn = 0, sw = 0;
    for (int i = 0; i < BlockSize; ++i) {
        s1 += std::fabs(Fir1Out[i]);
        s2 += std::fabs(Fir2Out[i]);
        sn += std::fabs(NarrowOut[i]);
        sw += std::fabs(WideOut[i]);
    }
    const float m1 = s1 / BlockSize, m2 = s2 / BlockSize;
    const float mn = sn / BlockSize, mw = sw / BlockSize;
    Fir1Level = Config.DEMOD_USE_2_FILTERS.load() ? 0.1 * m1 + 0.9 * Fir1Level
                                                  : 0.05 * m1 + 0.95 * Fir1Level;
    Fir2Level = 0.1 * m2 + 0.9 * Fir2Level;
    NarrowLevel = 0.3 * mn + 0.7 * NarrowLevel;
    WideLevel = 0.3 * mw + 0.7 * WideLevel;
    Fir1BlockMean = m1;
    Fir2BlockMean = m2;
}

void ProcessingThread::ShowLevels() {
    char text[64];
    if (InputLevel > 0.0001)
        std::snprintf(text, sizeof text, "%.1f dB", 20 * std::log10(InputLevel));
    else
        std::strcpy(text, "weak");
    if (InputLevel > 0.5) {
        Output.SetFontColour(Control::Label5, platform::Colour::clRed);
        std::strcat(text, " over");
    } else {
        Output.SetFontColour(Control::Label5, platform::Colour::clNavy);
    }
    Output.SetCaption(Control::Label5, text);

    char hint[64];
    Output.SetHint(Control::Label5, NumberText(hint, "Input Level=", InputLevel));
    Output.SetHint(Control::ProgressBar1, NumberText(hint, "Filtr 2 = ", Fir2Level));
    Output.SetHint(Control::ProgressBar2, NumberText(hint, "Filtr 1 = ", Fir1Level));

    if (!(InputLevel > 0))
        return;  // nothing heard since the start
    const double sum = Fir1Level + Fir2Level;
    if (sum > 0) {
        Output.SetPosition(Control::ProgressBar2, TruncateToPosition(100.0 * Fir1BlockMean / sum));
        Output.SetPosition(Control::ProgressBar1, TruncateToPosition(100.0 * Fir2BlockMean / sum));
    }
    if (NarrowLevel > 0 && NarrowLevel < WideLevel)
        SnrDb = static_cast<float>(20 * std::log10(NarrowLevel / (WideLevel - NarrowLevel)));
    std::snprintf(text, sizeof text, "%.1fdB", SnrDb);
    Output.SetCaption(Control::Label4, text);
    Output.Repaint(Control::ProgressBar2);
    Output.Repaint(Control::ProgressBar1);
}

void ProcessingThread::Demodulate() {
    const double halfLevel = 0.5 * Fir1Level;
    double two = TwoFilterDiscriminator;
    double one = OneFilterDiscriminator;
    int32_t counter = DecisionCounter;
    for (int i = 0; i < BlockSize; ++i) {
        const double p = std::fabs(Fir1Out[i]);
        const double q = std::fabs(Fir2Out[i]);
        two = 0.1 * (p - q) + 0.9 * two;
        one = 0.1 * (p - halfLevel) + 0.9 * one;
        // Both may change in the middle of a block.
        const bool useTwo = Config.DEMOD_USE_2_FILTERS.load(std::memory_order_relaxed) &&
                            ReceiveMode.load(std::memory_order_relaxed) != 2;
        const double d = useTwo ? two : one;
        counter += d > 0 ? 1 : -1;
        // Asymmetric clamp with "1 only above 0": six steps to turn either way.
        if (counter > 6)
            counter = 6;
        if (counter < -5)
            counter = -5;
        BitBlock[i] = counter > 0 ? 1 : 0;
    }
    TwoFilterDiscriminator = two;
    OneFilterDiscriminator = one;
    DecisionCounter = counter;
}

void ProcessingThread::MeasureDf() {
    // Only blocks in which the resonators' tone clearly prevails.
    if (!(SnrDb > 3 && 1.4 * Fir2BlockMean < Fir1BlockMean && InputLevel > 0.001))
        return;

    uint32_t crossings = 0;
    for (int k = 0; k + 1 < BlockSize; ++k)
        crossings += (NarrowOut[k] < 0) != (NarrowOut[k + 1] < 0) ? 1 : 0;
    DfCrossings += crossings;
    DfSampleCount += BlockSize - 1;
    if (DfSampleCount / SampleRate < 2)
        return;

    const float df =
        static_cast<float>(static_cast<double>(DfCrossings) * SampleRate * 0.5 / DfSampleCount -
                           static_cast<double>(NarrowFilter->GetCentre()) * SampleRate);
    if (DfSampleCount / SampleRate >= 100) {
        DfCrossings /= 2;
        DfSampleCount /= 2;
    }
    const int32_t index = DfHistoryIndex.load();
    DfHistory[index] = df;
    DfHistoryIndex.store((index + 1) % DfHistorySize);

    // Mean and spread over the readings present (0 marks an empty entry).
    int n = 0;
    float s = 0;
    for (double entry : DfHistory) {
        if (entry != 0) {
            ++n;
            s = static_cast<float>(s + entry);
        }
    }
    const double mean = n > 0 ? static_cast<double>(s / static_cast<float>(n)) : 0.0;
    double q = 0;
    for (double entry : DfHistory)
        if (entry != 0)
            q += (entry - mean) * (entry - mean);
    DfMean.store(mean);
    DfSpread.store(n > 0 ? 3 * std::sqrt(q) / n : 0.0);
}

bool ProcessingThread::DecodeBlock() {
    if (!Decoder)
        return true;
    decode::BlockContext block;
    block.BitBlock = BitBlock.data();
    block.InputLevel = InputLevel;
    block.Fir1Level = Fir1Level;
    block.Fir2Level = Fir2Level;
    block.SnrDb = SnrDb;
    block.ReceiveMode = ReceiveMode.load();
    block.ReadResult = ReadResult;
    block.CaptureTimeNs = CaptureTimeNs;
    return Decoder->DecodeBlock(block);
}

bool ProcessingThread::RunIteration() {
    const bool delivered = ReadBlock();
    ProcessBlock();
    const bool pause = DecodeBlock();
    // Without a blocking read nothing else would pace the loop.
    return pause || !delivered;
}

// --- the thread ----------------------------------------------------------

bool ProcessingThread::Start(const platform::SystemClock& clock, bool askRealtime) {
    if (Worker.joinable())
        return false;
    ThreadRunning.store(0);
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
    ZeroStartState();
    Realtime.store(askRealtime && platform::RequestRealtimePriority());
    PerfFrequencyValue = clock.MonotonicFrequency();
    PerfStartCountValue = clock.MonotonicCount();
    {
        std::lock_guard lock(GateLock);
        Started = true;
    }
    GateChanged.notify_all();

    while (WaitAtTop()) {
        ThreadRunning.store(1);
        bool pause = true;
        bool delivered = false;
        try {
            if (!ReadAtGate(delivered))
                continue;  // dropped for a pause or a stop
            ProcessBlock();
            pause = DecodeBlock() || !delivered;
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
    ThreadRunning.store(0);
    platform::SleepMilliseconds(100);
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
