#pragma once
// Validation and time decoding of DCF39/HGA22 telegrams: the FT 1.2 frame
// (68 L L 68 data... checksum 16), the time fields, and the conversion of the
// transmitter's local time into TelegramUtc. A telegram that passes goes on to
// the offset measurement and, when allowed, the clock setting.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "clocksync/ClockSetting.h"
#include "clocksync/OffsetListener.h"
#include "clocksync/OffsetMeasurement.h"
#include "config/Settings.h"
#include "decode/ReceptionStatus.h"
#include "platform/Display.h"
#include "platform/LocalTime.h"
#include "platform/SystemClock.h"

namespace decode {

struct FrameResult {
    enum class Verdict {
        Accepted,    // frame and fields good: TelegramUtc and Fields are set
        Rejected,    // a frame check failed: shown on the status line
        OutOfRange,  // a time field out of range: dropped silently
    };
    Verdict What = Verdict::Rejected;
    int Number = 0;  // telegram number, bits 7..4 of byte 4
    int Length = 0;  // byte 1
    bool ChecksumBad = false;
    bool Summer = false;
    // The telegram's own (transmitter local) date and time: a date of the
    // calendar, as sent.
    platform::UtcFields Fields{};
    int64_t TelegramUtc = 0;  // seconds since 1970 UTC
};

// Checks and decodes `count` characters of `buffer` (bytes beyond `count` are
// read as they are, up to 14 of them). `euGmtTimeDif`: hours by which the
// transmitter's standard time is ahead of UTC. The result does not depend on
// the machine's time zone.
FrameResult DecodeFrame(const uint8_t* buffer, size_t bufferSize, int count, bool parityCheck,
                        int euGmtTimeDif);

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
