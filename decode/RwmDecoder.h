#pragma once
// The RWM minute marker: RWM keys its 1000 Hz tone for 500 ms at the minute
// and for 100 ms (or shorter) at the other seconds. A tone present through
// at least three whole blocks that then ends is the minute pulse; the PC's
// seconds at that moment give its offset in whole seconds, and enough equal
// offsets in a row step the clock by them.
#include <array>
#include <cstdint>

#include "clocksync/CorrectionLog.h"
#include "clocksync/OffsetListener.h"
#include "clocksync/OffsetMeasurement.h"
#include "config/Settings.h"
#include "decode/BlockDecoder.h"
#include "decode/CharacterReceiver.h"
#include "platform/Display.h"
#include "platform/SystemClock.h"

namespace decode {

class RwmDecoder {
  public:
    // When, on a correct clock, the end of the minute pulse is recognised:
    // the pulse lasts 0.5 s, and the chain recognises its end when the first
    // block that is no longer full has been read. Measured through the real
    // chain (filters, demodulator, block timing) on generated RWM signals at
    // every position of the minute within a block: 0.5 s + 0.058 s mean,
    // spread evenly from 0.010 to 0.105 s. See the RWM lag test.
    static constexpr double RecognitionSeconds = 0.5 + 0.058;
    // More than this many seconds must lie between two accepted markers.
    static constexpr int64_t MarkerGapSeconds = 50;

    // The decoder shares two things with the telegram side of the station:
    // the character receiver's Receiving flag, which ends every block of
    // this decoder's as MarkerFound does (so a telegram under way is
    // abandoned), and whose buffer's first bytes go into the correction log;
    // and the offset measurement's DtAgreeCount and LastWholeDt, which count
    // agreeing markers here as they count agreeing telegrams there. Every
    // reference must outlive the object.
    RwmDecoder(config::Settings& settings, platform::Display& display, platform::SystemClock& clock,
               clocksync::CorrectionLog& log, CharacterReceiver& characters,
               clocksync::OffsetMeasurement& offset);

    void ProcessBlock(const BlockContext& block);
    // Told of every marker's offset (for chronyd); may be null.
    void SetOffsetListener(clocksync::OffsetListener* listener) { Listener = listener; }

    // The clock's offset in whole seconds (-30..29, positive: ahead) from the
    // PC's seconds within the minute at which the marker was recognised.
    static int WholeSecondOffset(double secondsInMinute);

    bool FullCarrier = false;
    bool PartialCarrier = false;
    bool MarkerFound = false;
    int FullCarrierRun = 0;
    int64_t RwmMarkerTime = 0;

  private:
    void OnMarker(const BlockContext& block);
    // The PC time at which the end of the current block was on the air.
    double SecondsInMinuteAtBlockEnd(const BlockContext& block) const;

    config::Settings& Config;
    platform::Display& Output;
    platform::SystemClock& Clock;
    clocksync::CorrectionLog& Log;
    CharacterReceiver& Characters;
    clocksync::OffsetMeasurement& Offset;
    clocksync::OffsetListener* Listener = nullptr;
};

}  // namespace decode
