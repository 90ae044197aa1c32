#include "decode/StationDecoder.h"

namespace decode {

namespace {

constexpr int RwmMode = 2;
constexpr double RwmMinimumInput = 0.001;

}  // namespace

clocksync::CorrectionLog& StationDecoder::NoLog() {
    static clocksync::NullCorrectionLog none;
    return none;
}

StationDecoder::StationDecoder(config::Settings& settings, platform::Display& display,
                               platform::SystemClock& clock, clocksync::CorrectionLog& log)
    : Offset(settings, display, clock, log),
      Setting(settings, display, clock, log, Offset),
      Telegrams(settings, display, clock, Offset, Setting),
      Characters(settings, display, *this),
      Rwm(settings, display, clock, log, Characters, Offset) {}

bool StationDecoder::DecodeBlock(const BlockContext& block) {
    if (block.BitBlock == nullptr)
        return true;
    if (block.ReceiveMode == RwmMode && block.InputLevel > RwmMinimumInput) {
        Rwm.ProcessBlock(block);
        return false;
    }
    Current = &block;
    Characters.ProcessBlock(block.BitBlock);
    Current = nullptr;
    return true;
}

void StationDecoder::OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) {
    clocksync::AudioTiming audio;
    audio.Pos = pos;
    if (Current) {
        audio.FramesWaiting = Current->FramesWaiting;
        audio.CaptureTimeNs = Current->CaptureTimeNs;
    }
    Telegrams.Decode(buffer, count, audio);
}

}  // namespace decode
