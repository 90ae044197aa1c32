#pragma once
#include <vector>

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

// Hands each offset to every listener added, in order.
class OffsetListeners final : public OffsetListener {
  public:
    void Add(OffsetListener* listener) {
        if (listener)
            List.push_back(listener);
    }
    bool Empty() const { return List.empty(); }
    void TelegramOffset(const Measurement& m) override {
        for (OffsetListener* listener : List)
            listener->TelegramOffset(m);
    }
    void MarkerOffset(int seconds) override {
        for (OffsetListener* listener : List)
            listener->MarkerOffset(seconds);
    }

  private:
    std::vector<OffsetListener*> List;
};

}  // namespace clocksync
