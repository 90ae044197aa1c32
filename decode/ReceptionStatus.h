#pragma once
// What the decoders tell the window, the state line and the history about
// reception, beside the status line: which decoder found the last telegram,
// what the weak-signal decoder is doing, and each telegram and correction as
// it happens. The worker publishes; any thread reads.
//
// Times are whole seconds since 1970 UTC on the program's clock, offsets in
// seconds (positive: the PC clock is ahead).
#include <cstdint>
#include <mutex>

namespace decode {

enum class TelegramSource : uint8_t {
    Receiver,     // the character receiver, from the sample decisions
    WeakDecoder,  // the weak-signal decoder, from whole characters
};

enum class WeakDecoderState : uint8_t {
    Off,        // switched off, or RWM
    Searching,  // gathering evidence for a first time
    Tracking,   // following a time the audio supports
};

struct ReceptionStatus {
    WeakDecoderState Weak = WeakDecoderState::Off;
    int64_t TrackingSince = 0;  // program clock, while Tracking
    // While searching: how far the best time leads all others together, and
    // the lead a first fix needs, in nats; the telegram periods weighed.
    double EvidenceNats = 0;
    double EvidenceNeeded = 0;
    int PeriodsWeighed = 0;

    bool HaveTelegram = false;
    TelegramSource LastSource = TelegramSource::Receiver;
    int64_t LastTelegramUtc = 0;  // the time the last telegram shown stated
    int64_t LastShownAt = 0;      // program clock when it was shown
};

// One telegram that reached the status line, or a clock setting.
struct TelegramEvent {
    TelegramSource Source = TelegramSource::Receiver;
    int64_t TelegramUtc = 0;
    int64_t ShownAt = 0;  // program clock
    double Dt = 0;        // as shown (smoothed when the ring agreed)
    double RawDt = 0;
    bool Late = false;  // older than a telegram shown before it
};
struct CorrectionEvent {
    int64_t At = 0;  // program clock before the setting
    double Dt = 0;   // the offset corrected
    bool Succeeded = false;
};

// Told on the worker's thread; must not block.
class ReceptionListener {
  public:
    virtual ~ReceptionListener() = default;
    virtual void TelegramShown(const TelegramEvent& event) = 0;
    virtual void ClockCorrected(const CorrectionEvent& event) = 0;
};

// The newest status, copied whole under a lock that is held for a copy only.
class ReceptionBoard {
  public:
    void Publish(const ReceptionStatus& status) {
        std::lock_guard lock(Guard);
        Current = status;
    }
    ReceptionStatus Read() const {
        std::lock_guard lock(Guard);
        return Current;
    }

  private:
    mutable std::mutex Guard;
    ReceptionStatus Current;
};

}  // namespace decode
