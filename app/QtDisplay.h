#pragma once
// The Display of the window: changes from any thread are queued and applied
// on the window's thread in the order given, where a change that a newer one
// of the same control's property replaces before the window's thread comes
// round is dropped; the caller never waits for the window. In headless mode each new status-bar
// text is also printed, stamped with the program clock's UTC time at the moment it was handed over.
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/SystemClock.h"

namespace app {

class TForm1;

// "2026-12-15T14:33:35.123Z"
std::string FormatUtcStamp(platform::UtcTime t);

// Writes `text` to `out` at once. A failure (a full disk) is said once on
// standard error; a reader that went away is not (it closes the program).
void WriteOutput(std::FILE* out, const std::string& text);

class QtDisplay final : public platform::Display {
  public:
    // `echo`: where status lines are printed, or null.
    QtDisplay(const platform::SystemClock* clock, std::FILE* echo);

    // The window the changes go to; until then they are dropped.
    void Attach(TForm1* form);

    void Apply(const platform::DisplayChange& change) override;
    // Applies whatever is queued (the window's thread only).
    void Drain();
    // From now on changes are dropped: the window is going away.
    void Detach();

  private:
    struct Pending {
        platform::DisplayChange Change;
        platform::UtcTime Stamp;
        uint64_t Order = 0;  // 0: an empty slot
    };
    static constexpr size_t PropertySlots = 8;
    static constexpr size_t SlotCount = 16 * PropertySlots;
    static bool IsStatusLine(const platform::DisplayChange& c);
    static size_t SlotOf(const platform::DisplayChange& c);
    void ApplyNow(const Pending& pending);

    TForm1* Form = nullptr;
    const platform::SystemClock* Clock;
    std::FILE* Echo;
    std::mutex Lock;
    // What waits for the window's thread: only the newest change of each
    // control's property (nobody could see the others), and every status
    // line, each with its place in the order given.
    std::array<Pending, SlotCount> Newest{};
    std::vector<Pending> StatusLines;
    uint64_t Queued = 0;  // changes handed over since the start
    bool Waiting = false;
    std::vector<Pending> Batch;  // the window's thread only
    bool Detached = false;
    bool DrainScheduled = false;
    static constexpr int DrainDelayMs = 10;
    std::string LastStatus;  // the window's thread only
};

}  // namespace app
