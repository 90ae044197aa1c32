#pragma once
// What becomes of a frame the receivers hand on: its checks and time
// (DecodeFrame, decode/TimeTelegram), the status line, and for a time
// telegram the offset measurement and, when allowed, the clock setting.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "clocksync/ClockSetting.h"
#include "clocksync/OffsetListener.h"
#include "clocksync/OffsetMeasurement.h"
#include "config/Settings.h"
#include "decode/ReceptionStatus.h"
#include "decode/TimeTelegram.h"
#include "platform/Display.h"
#include "platform/SystemClock.h"

namespace decode {

// The frame's checks and time, under the names the decoders here use.
using telegram::DecodeFrame;
using telegram::FrameResult;

// "TLG#%d: L=%d", with " (CRC BD)" when the checksum failed.
void FormatRejection(const FrameResult& frame, char* text, size_t size);

// The status line of a decoded telegram, in one of its four forms.
void FormatTelegramLine(const FrameResult& frame, double dt, double dtSigma, int dtAgreeCount,
                        int countDtEqual, char* text, size_t size);

class TelegramDecoder {
  public:
    // Every reference must outlive the object.
    TelegramDecoder(config::Settings& settings, platform::Display& display,
                    const platform::SystemClock& clock, clocksync::OffsetMeasurement& offset,
                    clocksync::ClockSetting& setting);

    // A telegram whose first and fourth characters are 0x68. Returns the
    // frame's verdict. `soft`: found by the weak-signal decoder rather than
    // the character receiver; its offset reaches the listener (the time
    // daemons) only once as many telegrams agree as the clock setting asks
    // for. `late`: it ended in the audio before a telegram already shown, so
    // it takes its road but leaves the status line to the newer one.
    FrameResult Decode(const std::array<uint8_t, 128>& buffer, int count,
                       const clocksync::AudioTiming& audio, bool soft = false, bool late = false);

    // Told of every offset measured (for chronyd, or a test); may be null.
    void SetOffsetListener(clocksync::OffsetListener* listener) { Listener = listener; }
    // Told of every telegram shown and every clock setting; may be null.
    void SetReceptionListener(ReceptionListener* listener) { Reception = listener; }

    // Frames since the start: accepted time telegrams, and frames rejected
    // with a message. Read by the window's thread.
    std::atomic<uint64_t> Accepted{0};
    std::atomic<uint64_t> Rejected{0};
    // Of the accepted ones, those the weak-signal decoder found.
    std::atomic<uint64_t> AcceptedSoft{0};
    // The last offset shown, seconds.
    std::atomic<double> LastDt{0};

  private:
    config::Settings& Config;
    platform::Display& Output;
    const platform::SystemClock& Clock;
    clocksync::OffsetMeasurement& Offset;
    clocksync::ClockSetting& Setting;
    clocksync::OffsetListener* Listener = nullptr;
    ReceptionListener* Reception = nullptr;
};

}  // namespace decode
