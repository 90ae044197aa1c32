#include "decode/RwmDecoder.h"

#include <cmath>
#include <cstdio>

#include "platform/SignalConstants.h"

namespace decode {

using platform::Readout;
using platform::State;

namespace {

constexpr int BlockSize = platform::BlockSize;
constexpr int CountedSamples = BlockSize - 1;  // the block's last decision is not counted
constexpr int FullCount = 1140;
constexpr int PartialCount = 960;
constexpr int MarkerRun = 3;  // full blocks before the tone ends: 300 ms

}  // namespace

RwmDecoder::RwmDecoder(config::Settings& settings, platform::Display& display,
                       platform::SystemClock& clock, clocksync::CorrectionLog& log,
                       CharacterReceiver& characters, clocksync::OffsetMeasurement& offset)
    : Config(settings),
      Output(display),
      Clock(clock),
      Log(log),
      Characters(characters),
      Offset(offset) {}

int RwmDecoder::WholeSecondOffset(double secondsInMinute) {
    long x = std::lround(secondsInMinute - RecognitionSeconds);
    x %= 60;
    if (x >= 30)
        x -= 60;
    if (x < -30)
        x += 60;
    return static_cast<int>(x);
}

double RwmDecoder::SecondsInMinuteAtBlockEnd(const BlockContext& block) const {
    const platform::UtcTime now = Clock.Now();
    // Blocks still queued behind this one delay its processing; take them off
    // so that a loop running late does not read as a clock running fast.
    double behind;
    if (block.CaptureTimeNs) {
        const int64_t blockEndNs =
            *block.CaptureTimeNs + int64_t{BlockSize} * 1'000'000'000 / platform::SampleRate;
        behind = static_cast<double>(Clock.MonotonicNanoseconds() - blockEndNs) * 1e-9;
    } else {
        behind = block.FramesWaiting.Seconds();
    }
    int64_t second = now.Seconds % 60;
    if (second < 0)
        second += 60;
    return static_cast<double>(second) + now.Nanoseconds * 1e-9 - behind;
}

void RwmDecoder::Reset() {
    Full = Partial = Found = false;
    FullRun = 0;
}

void RwmDecoder::ProcessBlock(const BlockContext& block) {
    Full = false;
    Found = false;
    Partial = false;

    int n = 0;
    for (int i = 0; i < CountedSamples; ++i)
        n += block.BitBlock[i] != 0;
    Full = n > FullCount;
    Partial = n > PartialCount && n < FullCount;

    if (Full) {
        ++FullRun;
    } else {
        if (FullRun >= MarkerRun) {
            const int64_t now = Clock.Now().Seconds;
            if (now - RwmMarkerTime > MarkerGapSeconds) {
                Found = true;
                Partial = false;
                RwmMarkerTime = now;
            }
            if (now < RwmMarkerTime)
                RwmMarkerTime = now;  // the clock has gone back
        }
        FullRun = 0;
    }

    if (Found)
        OnMarker(block);

    const bool strong = block.SnrDb > 2;
    if (strong && block.Fir1Level > 1.5 * block.Fir2Level)
        Output.SetState(Readout::Station, State::Unexpected);
    else if (!Full && !Found)
        Output.SetState(Readout::Station, State::Idle);
    if (Found && strong)
        Output.SetState(Readout::Station, State::Carrier);
    if (Partial && strong)
        Output.SetState(Readout::Station, State::Carrier);
    if (Full && strong)
        Output.SetState(Readout::Station, State::Receiving);
    Output.Repaint(Readout::Station);
    Characters.EndRwmBlock(Found);
}

void RwmDecoder::OnMarker(const BlockContext& block) {
    Output.SetState(Readout::Station, State::Receiving);
    Output.Repaint(Readout::Station);

    const int x = WholeSecondOffset(SecondsInMinuteAtBlockEnd(block));
    const int32_t agreeing = Offset.CountWholeSecond(x);
    if (Listener)
        Listener->MarkerOffset(x);

    Output.SetState(Readout::PcTime, x != 0 ? State::Disagrees : State::Agrees);
    char text[64];
    std::snprintf(text, sizeof text, "RWM time: dT=%d s  cnt=%d", x, agreeing);
    Output.SetStatusLine(text);

    if (Config.ENABLE.load() && agreeing >= Config.COUNT_DT_EQUAL && x != 0) {
        // Whole seconds only: the clock keeps its fraction.
        platform::UtcTime t = Clock.Now();
        t.Seconds -= x;
        Clock.Set(t);
        Offset.RestartAgreement();
        std::snprintf(text, sizeof text, "Time correction: dT=%d", x);
        Output.SetStatusLine(text);
        uint8_t first[16];
        for (int i = 0; i < 16; ++i)
            first[i] = Characters.Received()[i];
        Log.RwmCorrection(x, first);
    }
}

}  // namespace decode
