#pragma once
// Test signals as a receiver tuned to one of the dials delivers them: DCF39
// and HGA22 telegrams in 200-baud continuous-phase FSK, or the keyed RWM
// tone, with noise, tuning error, sound-card clock error, clicks and fading.
//
// Timing convention: the stop bit of a telegram's last character ends exactly
// at the instant the telegram names plus DelayMs. An RWM pulse starts DelayMs
// after its second.
//
// Time bases: the transmitter keys in true UTC; frame n of the output lies
// n / (Rate * (1 + DriftPpm * 1e-6)) seconds after Start, as a sound card
// whose clock runs DriftPpm fast would record it.
//
// Level and SNR: the tone's peak amplitude is LevelDbfs (full scale 1.0).
// SnrDb is the tone's power over the power of the white noise that falls into
// 500 Hz of bandwidth, so the noise's variance per sample is
// (A^2 / 2) / 10^(SnrDb / 10) * Rate / 1000.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/Stations.h"
#include "platform/SystemClock.h"
#include "tools/AirFormat.h"

namespace tools {

struct GenOptions {
    int Dial = decode::StartDial.Dial;
    platform::UtcTime Start;      // instant of the first frame
    double DurationSeconds = 60;  // of true time
    int Rate = 12000;             // frames per second, as the file states it
    uint64_t Seed = 1;
    std::optional<double> DelayMs;  // empty: the station's default
    bool Traffic = false;           // other frames between the time telegrams
    std::optional<double> SnrDb;    // empty: no noise
    double DfHz = 0;                // tuning error: every tone moves by it
    double DriftPpm = 0;            // sound-card clock error, positive = fast
    double ImpulsesPerSecond = 0;   // 1 ms clicks at ten times the tone's amplitude
    bool Fade = false;              // slow fading of the signal, 0 to -12 dB
    double LevelDbfs = -20;         // peak amplitude of the tone
    bool Schedule = false;          // RWM: the station's half-hour cycle
    // What goes out in the time telegrams' places: the time telegrams, other
    // frames of their length and shape (68 0A 0A 68 and sixteen characters,
    // with data that states no time), or nothing.
    enum class Slots { Time, Other, None };
    Slots InSlots = Slots::Time;
    // The time on air jumps by JumpBy seconds from the first telegram that
    // starts JumpAt seconds or later into the stretch (DCF39, HGA22).
    std::optional<double> JumpAt;
    int64_t JumpBy = 0;
    // One telegram, the first to start OddAt seconds or later, states its
    // time plus OddBy seconds; the ones after it are right again.
    std::optional<double> OddAt;
    int64_t OddBy = 0;
    // From ChangeAt seconds on, the tone is as strong as SnrAfter says (the
    // noise stays as it was); needs SnrDb.
    std::optional<double> ChangeAt;
    double SnrAfter = 0;
};

// A bad option value; the text is one line for the user.
class GenError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

struct Transmission {
    enum class Kind { Time, Traffic, Minute };
    Kind What = Kind::Time;
    std::vector<uint8_t> Bytes;  // empty for an RWM minute
    int64_t StatedUtc = 0;       // Time and Minute: the instant named, UTC seconds
    double StartSeconds = 0;     // first bit (RWM: pulse) begins, true seconds after Start
    double EndSeconds = 0;       // the last stop bit (RWM: the minute pulse) ends
    double EndFrame = 0;         // the same instant as a frame position in the output
};

class SignalGenerator {
  public:
    // Throws GenError for values out of range.
    explicit SignalGenerator(const GenOptions& options);

    const GenOptions& Options() const { return Opt; }
    const decode::DialInfo& Dial() const { return *DialRow; }
    double DelaySeconds() const { return Delay; }
    double Amplitude() const { return Amp; }
    // Standard deviation of the added noise per frame (0 without --snr).
    double NoiseSigma() const { return Sigma; }
    int64_t TotalFrames() const { return Frames; }

    // Everything keyed that ends inside the stretch, in order of their end.
    const std::vector<Transmission>& Transmissions() const { return Sent; }

    // The next `count` frames of the mono signal; returns how many were left
    // (fewer at the end of the stretch). Frames are not clipped.
    size_t Render(float* out, size_t count);
    // All of it at once.
    std::vector<float> RenderAll();

  private:
    struct Burst {     // FSK frame on the air
        double Start;  // true seconds after Start
        std::vector<uint8_t> Bits;
    };
    struct Keying {  // RWM tone on from Start to End (true seconds after Start)
        double Start, End;
    };

    void PlanTelegrams();
    void PlanTraffic(double pauseFrom, std::mt19937_64& rng);
    void PlanRwm();
    void AddMorse(double from, double until);
    int FskBitAt(double t, size_t& hint) const;
    double IntegrateFsk(double t0, double t1, size_t& hint) const;  // cycles
    bool ToneOn(double t, size_t& hint) const;
    double FadeGain(double t) const;

    GenOptions Opt;
    const decode::DialInfo* DialRow = nullptr;
    double Delay = 0;
    double Amp = 0;
    double Sigma = 0;
    double FrameSeconds = 0;  // true seconds per output frame
    double AmpAfter = 0;      // the tone's amplitude from ChangeAt on
    int64_t Frames = 0;
    double StartFraction = 0;  // Start's fraction of a second
    std::vector<Burst> Bursts;
    std::vector<Keying> Keys;
    std::vector<Transmission> Sent;

    // Rendering state.
    int64_t Next = 0;
    double Phase = 0;  // cycles, kept in [0, 1)
    size_t BurstHint = 0, KeyHint = 0;
    std::mt19937_64 NoiseRng, ClickRng;
    std::normal_distribution<double> Gauss{0.0, 1.0};
    double NextClick = 0;  // true seconds after Start
    double ClickEnd = -1;
    double ClickSign = 1;
    std::array<double, 4> FadePhase{};
};

}  // namespace tools
