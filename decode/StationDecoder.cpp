#include "decode/StationDecoder.h"

#include <algorithm>
#include <cmath>

#include "decode/Stations.h"
#include "platform/SignalConstants.h"

namespace decode {

namespace {

constexpr double RwmMinimumInput = 0.001;
constexpr int TelegramChars = WeakDecoder::TelegramChars;

}  // namespace

clocksync::CorrectionLog& StationDecoder::NoLog() {
    static clocksync::NullCorrectionLog none;
    return none;
}

StationDecoder::StationDecoder(config::Settings& settings, platform::Display& display,
                               platform::SystemClock& clock, clocksync::CorrectionLog& log)
    : Config(settings),
      Clock(clock),
      OffsetPart(settings, display, clock, log),
      SettingPart(settings, display, clock, log, OffsetPart),
      TelegramPart(settings, display, clock, OffsetPart, SettingPart),
      CharacterPart(settings, display, *this),
      RwmPart(settings, display, clock, log, CharacterPart, OffsetPart),
      WeakStage(std::make_unique<WeakDecoder>(WeakDecoderSettings{
          StartDial.LowerToneHz, StartDial.UpperToneHz, settings.EU_GMT_TIME_DIF})) {}

void StationDecoder::SetTones(double markHz, double spaceHz) {
    const WeakDecoderSettings wanted{markHz, spaceHz, Config.EU_GMT_TIME_DIF};
    const WeakDecoderSettings& now = WeakStage->Settings();
    // The stage holds some megabytes: made anew only when it must be.
    if (now.MarkHz != wanted.MarkHz || now.SpaceHz != wanted.SpaceHz ||
        now.UtcOffsetHours != wanted.UtcOffsetHours)
        WeakStage = std::make_unique<WeakDecoder>(wanted);
    else
        WeakStage->Reset();
    WeakRunning = false;
}

void StationDecoder::StopWeak() {
    if (WeakRunning)
        WeakStage->Reset();
    WeakRunning = false;
}

bool StationDecoder::DecodeBlock(const BlockContext& block) {
    if (block.BitBlock == nullptr)
        return true;
    bool pause = true;
    if (block.ReceiveMode == ReceiveMode::Rwm && block.InputLevel > RwmMinimumInput) {
        StopWeak();
        RwmPart.ProcessBlock(block);
        pause = false;
    } else {
        Current = &block;
        CharacterPart.ProcessBlock(block.BitBlock);
        DecodeWeak(block);
        Current = nullptr;
    }
    SamplesDecoded += platform::BlockSize;
    PublishWeakState();
    return pause;
}

void StationDecoder::PublishWeakState() {
    ReceptionStatus next = Status;
    next.Weak = !WeakRunning            ? WeakDecoderState::Off
                : WeakStage->Tracking() ? WeakDecoderState::Tracking
                                        : WeakDecoderState::Searching;
    if (next.Weak != Status.Weak)
        next.TrackingSince = next.Weak == WeakDecoderState::Tracking ? Clock.Now().Seconds : 0;
    const bool searching = next.Weak == WeakDecoderState::Searching;
    next.EvidenceNats = searching ? std::max(0.0, WeakStage->Evidence()) : 0;
    next.EvidenceNeeded = searching ? WeakDecoder::EvidenceNeeded() : 0;
    next.PeriodsWeighed = searching ? WeakStage->PeriodsWeighed() : 0;
    if (next.Weak == Status.Weak && next.EvidenceNats == Status.EvidenceNats &&
        next.EvidenceNeeded == Status.EvidenceNeeded &&
        next.PeriodsWeighed == Status.PeriodsWeighed)
        return;
    Status = next;
    Board.Publish(Status);
}

FrameResult StationDecoder::Hand(const std::array<uint8_t, 128>& buffer, int count,
                                 const clocksync::AudioTiming& audio, double endSample, bool soft) {
    const bool late = endSample < NewestShownEnd;
    const FrameResult frame = TelegramPart.Decode(buffer, count, audio, soft, late);
    if (frame.What != FrameResult::Verdict::Accepted || late)
        return frame;
    NewestShownEnd = endSample;
    Status.HaveTelegram = true;
    Status.LastSource = soft ? TelegramSource::WeakDecoder : TelegramSource::Receiver;
    Status.LastTelegramUtc = frame.TelegramUtc;
    Status.LastShownAt = Clock.Now().Seconds;
    Board.Publish(Status);
    return frame;
}

void StationDecoder::DecodeWeak(const BlockContext& block) {
    if (!Config.WEAK_DECODER.load() || block.ReceiveMode == ReceiveMode::Rwm ||
        block.SignalBlock == nullptr) {
        StopWeak();
        return;
    }
    WeakRunning = true;
    const WeakDecoderResult& found = WeakStage->ProcessBlock(block.SignalBlock);
    const double blockStart = static_cast<double>(WeakStage->SamplesSeen() - platform::BlockSize);
    const double lag = ChainLag(Config.DEMOD_USE_2_FILTERS.load()) * platform::SampleRate;
    for (int i = 0; i < found.Count; ++i) {
        std::array<uint8_t, 128> buffer{};
        std::copy(found.Telegrams[i].Bytes.begin(), found.Telegrams[i].Bytes.end(), buffer.begin());
        // Where the character receiver would have recognised the end, from
        // this block's first sample; before it for a telegram held back.
        const double recognised = found.Telegrams[i].EndSample + lag - blockStart;
        clocksync::AudioTiming audio;
        audio.Pos = static_cast<int>(std::floor(recognised));
        audio.PosFraction = recognised - audio.Pos;
        audio.FramesWaiting = block.FramesWaiting;
        audio.CaptureTimeNs = block.CaptureTimeNs;
        Hand(buffer, TelegramChars, audio, static_cast<double>(SamplesDecoded) + recognised, true);
    }
}

void StationDecoder::OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) {
    clocksync::AudioTiming audio;
    audio.Pos = pos;
    if (Current) {
        audio.FramesWaiting = Current->FramesWaiting;
        audio.CaptureTimeNs = Current->CaptureTimeNs;
    }
    const FrameResult frame =
        Hand(buffer, count, audio, static_cast<double>(SamplesDecoded + pos), false);
    // The weak-signal decoder follows from a telegram the receiver accepted;
    // it has not yet seen this block.
    if (WeakRunning && frame.What == FrameResult::Verdict::Accepted && count == TelegramChars) {
        const double lag = ChainLag(Config.DEMOD_USE_2_FILTERS.load()) * platform::SampleRate;
        WeakStage->NoteAcceptedTelegram(buffer.data(),
                                        static_cast<double>(WeakStage->SamplesSeen() + pos) - lag);
    }
}

}  // namespace decode
