#pragma once
#include "clocksync/OffsetMeasurement.h"

namespace clocksync {

// Told of every clock offset the decoders measure (on the worker's thread).
// Offsets are in seconds, positive when the PC clock is ahead.
class OffsetListener {
  public:
    virtual ~OffsetListener() = default;
    // A decoded telegram: its raw offset and the offset as smoothed.
    virtual void TelegramOffset(const Measurement& m) = 0;
    // An RWM minute marker: the clock's offset in whole seconds.
    virtual void MarkerOffset(int seconds) = 0;
};

}  // namespace clocksync
