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

    // The decoder meets the telegram side of the station in two objects:
    // each of its blocks ends the character receiver's (a telegram under way
    // is abandoned), whose characters go into the correction log; and the
    // offset measurement counts agreeing markers as it counts agreeing
    // telegrams. Every reference must outlive the object.
    RwmDecoder(config::Settings& settings, platform::Display& display, platform::SystemClock& clock,
               clocksync::CorrectionLog& log, CharacterReceiver& characters,
               clocksync::OffsetMeasurement& offset);

    // Back to the start: no tone heard. The marker time stays: it is set by
    // a change of station as much as by the last marker.
    void Reset();
    void ProcessBlock(const BlockContext& block);
    // Told of every marker's offset (for chronyd); may be null.
    void SetOffsetListener(clocksync::OffsetListener* listener) { Listener = listener; }
    // No marker is accepted within MarkerGapSeconds of this time.
    void SetMarkerTime(int64_t seconds) { RwmMarkerTime = seconds; }

    // The clock's offset in whole seconds (-30..29, positive: ahead) from the
    // PC's seconds within the minute at which the marker was recognised.
    static int WholeSecondOffset(double secondsInMinute);

    // --- what the last block showed ---
    // The tone through the whole block, or through most of it.
    bool FullCarrier() const { return Full; }
    bool PartialCarrier() const { return Partial; }
    bool MarkerFound() const { return Found; }
    // Full blocks in a row up to the last.
    int FullCarrierRun() const { return FullRun; }
    // The PC's seconds at the last marker accepted.
    int64_t MarkerTime() const { return RwmMarkerTime; }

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

    bool Full = false;
    bool Partial = false;
    bool Found = false;
    int FullRun = 0;
    int64_t RwmMarkerTime = 0;
};

}  // namespace decode
