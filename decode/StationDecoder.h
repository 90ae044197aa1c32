#pragma once
// The loop's decoder step as the program runs it. Per block it chooses the
// decoder: RWM with a usable input (ReceiveMode::Rwm, InputLevel > 0.001), else
// the character receiver, whose telegrams go through validation to the
// offset measurement and the clock setting. On the telegram dials the
// weak-signal decoder (WEAK_DECODER) then takes the same block; what it finds
// takes the same road, once per telegram: the character receiver goes first.
//
// Everything here runs on the worker, except the station calls below, which
// the window makes while the worker is paused between two iterations.
#include <array>
#include <cstdint>
#include <memory>

#include "clocksync/ClockSetting.h"
#include "clocksync/CorrectionLog.h"
#include "clocksync/OffsetMeasurement.h"
#include "config/Settings.h"
#include "decode/BlockDecoder.h"
#include "decode/CharacterReceiver.h"
#include "decode/ReceptionStatus.h"
#include "decode/RwmDecoder.h"
#include "decode/TelegramDecoder.h"
#include "decode/WeakDecoder.h"
#include "platform/Display.h"
#include "platform/SystemClock.h"

namespace decode {

class StationDecoder final : public BlockDecoder, private TelegramSink {
  public:
    // A fresh receiver, as at the worker's start. Every reference must outlive it.
    StationDecoder(config::Settings& settings, platform::Display& display,
                   platform::SystemClock& clock, clocksync::CorrectionLog& log = NoLog());

    bool DecodeBlock(const BlockContext& block) override;

    // The worker's start: the receivers back to the start, as the loop's
    // stages; the monotonic counter's frequency and first reading.
    void ThreadStart(int64_t perfFrequency, int64_t perfCount) {
        CharacterPart.Reset();
        RwmPart.Reset();
        OffsetPart.ThreadStart(perfFrequency, perfCount);
    }

    // --- a change of station, while the worker is paused ---
    // The agreement count and the ring of offsets start again.
    void RestartDtStatistics() { OffsetPart.RestartStatistics(); }
    void SetStationDelay(double seconds) { OffsetPart.SetStationDelay(seconds); }
    // The tones of a telegram dial (bit 1, bit 0) for the weak-signal
    // decoder, which starts afresh.
    void SetTones(double markHz, double spaceHz);
    // No RWM marker is accepted within 50 s of this time.
    void SetRwmMarkerTime(int64_t seconds) { RwmPart.SetMarkerTime(seconds); }

    // Every offset measured, from telegrams and RWM markers alike.
    void SetOffsetListener(clocksync::OffsetListener* listener) {
        TelegramPart.SetOffsetListener(listener);
        RwmPart.SetOffsetListener(listener);
    }

    // Told of every telegram shown and every clock setting; may be null.
    void SetReceptionListener(ReceptionListener* listener) {
        TelegramPart.SetReceptionListener(listener);
    }
    // Which decoder found the last telegram and what the weak-signal
    // decoder is doing; read from any thread.
    ReceptionStatus Reception() const { return Board.Read(); }

    // --- its parts, as they report ---
    const clocksync::OffsetMeasurement& Offset() const { return OffsetPart; }
    const TelegramDecoder& Telegrams() const { return TelegramPart; }
    const CharacterReceiver& Characters() const { return CharacterPart; }
    const RwmDecoder& Rwm() const { return RwmPart; }
    // The weak-signal decoder of the dial's tones.
    WeakDecoder& Weak() { return *WeakStage; }

    // The weak-signal decoder's end of a telegram plus this gives the moment
    // the character receiver would have recognised it, so that dT does not
    // move when one decoder takes over from the other. Seconds.
    static double ChainLag(bool twoFilters) { return twoFilters ? 0.0086 : 0.0089; }

  private:
    static clocksync::CorrectionLog& NoLog();
    void OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) override;
    void DecodeWeak(const BlockContext& block);
    void StopWeak();
    // Hands a telegram on, marked late when it ended before the newest shown.
    FrameResult Hand(const std::array<uint8_t, 128>& buffer, int count,
                     const clocksync::AudioTiming& audio, double endSample, bool soft);
    void PublishWeakState();

    config::Settings& Config;
    platform::SystemClock& Clock;
    clocksync::OffsetMeasurement OffsetPart;
    clocksync::ClockSetting SettingPart;
    TelegramDecoder TelegramPart;
    CharacterReceiver CharacterPart;
    RwmDecoder RwmPart;
    const BlockContext* Current = nullptr;
    bool WeakRunning = false;
    int64_t SamplesDecoded = 0;  // of the blocks before the current one
    double NewestShownEnd = -1;  // samples, where the newest telegram shown ended
    ReceptionStatus Status;
    ReceptionBoard Board;
    std::unique_ptr<WeakDecoder> WeakStage;
};

}  // namespace decode
