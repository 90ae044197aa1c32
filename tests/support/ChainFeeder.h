#pragma once
// The real receiving chain fed from memory, as a replay feeds it: the loop
// reads its blocks through the SampleSource seam, the virtual clock reads the
// start plus the audio read so far (plus an offset), and each block's capture
// time is that of its first frame. For tests and benchmarks.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/SampleSource.h"
#include "clocksync/OffsetListener.h"
#include "config/Settings.h"
#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "receiver/ProcessingThread.h"
#include "receiver/StationFilters.h"
#include "tests/support/RecordingLog.h"
#include "tools/SignalGen.h"

namespace support {

// The raw offset of every telegram measured, in order.
struct RawDtList final : clocksync::OffsetListener, std::vector<double> {
    void TelegramOffset(const clocksync::Measurement& m) override { push_back(m.RawDt); }
    void MarkerOffset(int) override {}
};

// Every telegram handed on, late ones too.
struct HandedOnList final : decode::ReceptionListener, std::vector<decode::TelegramEvent> {
    void TelegramShown(const decode::TelegramEvent& event) override { push_back(event); }
    void ClockCorrected(const decode::CorrectionEvent&) override {}
};

// Audio in memory as the sound device delivers it: whole blocks, the same
// samples on both channels, the clock moved to the end of each block read.
class MemorySource final : public audio::SampleSource {
  public:
    static constexpr int64_t BlockNs = 100'000'000;

    MemorySource(platform::VirtualClock& clock, platform::UtcTime start)
        : Clock(clock), StartNs(start.AsNanoseconds()) {}

    // The audio the next reads deliver; a read beyond it delivers nothing.
    void Load(const float* samples, size_t frames) {
        Samples = samples;
        Frames = frames;
        Position = 0;
    }
    bool HasBlock() const { return Position + platform::BlockSize <= Frames; }
    int64_t BlocksRead() const { return Blocks; }

    audio::ReadResult ReadSamples(float* first, float* second, int frames) override {
        if (!HasBlock() || frames != platform::BlockSize)
            return {};
        const int64_t firstFrameNs = StartNs + Blocks * BlockNs;
        Clock.SetBase(platform::UtcTime::FromNanoseconds(firstFrameNs + BlockNs));
        Capture = firstFrameNs;
        for (float* out : {first, second})
            if (out)
                std::memcpy(out, Samples + Position, sizeof(float) * frames);
        Position += frames;
        ++Blocks;
        return audio::ReadResult{platform::Frames{frames}, {}};
    }
    std::optional<int64_t> LastReadCaptureTime() const override { return Capture; }

  private:
    platform::VirtualClock& Clock;
    int64_t StartNs;
    const float* Samples = nullptr;
    size_t Frames = 0;
    size_t Position = 0;
    int64_t Blocks = 0;
    std::optional<int64_t> Capture;
};

// The loop and the decoders of one dial, as the station button leaves them.
class ChainFeeder {
  public:
    ChainFeeder(int dial, platform::UtcTime start, int64_t clockOffsetNs = 0,
                bool twoFilters = true)
        : Clock(start, clockOffsetNs), Source(Clock, start) {
        Settings.ENABLE = false;
        Settings.DEMOD_USE_2_FILTERS = twoFilters;
        const receiver::StationFilters& station = receiver::ForDial(dial);
        Loop.ReplaceFilters(station);
        Decoder.SetTones(station.LowerToneHz, station.UpperToneHz);
        Loop.SetReceiveMode(station.ReceiveMode());
        Loop.SetSource(&Source);
        Loop.SetDecoder(&Decoder);
        if (const auto delay = decode::StationDelay(station, Settings))
            Decoder.SetStationDelay(*delay);
        // No RWM marker within 50 s of the selection.
        Decoder.SetRwmMarkerTime(Clock.Now().Seconds);
        Decoder.ThreadStart(Clock.MonotonicFrequency(), Clock.MonotonicCount());
        Decoder.SetOffsetListener(&RawDt);
        Decoder.SetReceptionListener(&HandedOn);
    }

    // Whole blocks of x, at 12000 frames/s; a partial block at the end is left.
    void Feed(const float* x, size_t frames) {
        Source.Load(x, frames);
        while (Source.HasBlock()) {
            Loop.RunIteration();
            if (Loop.Mode() == decode::ReceiveMode::Rwm && Decoder.Rwm().MarkerFound())
                MarkerBlockEnds.push_back(Clock.Base().AsNanoseconds());
        }
    }
    void Feed(const std::vector<float>& x) { Feed(x.data(), x.size()); }
    void Feed(tools::SignalGenerator& gen) {
        std::vector<float> chunk(platform::BlockSize * 100);
        size_t n;
        while ((n = gen.Render(chunk.data(), chunk.size())) > 0)
            Feed(chunk.data(), n);
    }

    std::vector<std::string> StatusLines() const { return Display.StatusLines(); }

    // The date and time of every telegram line, as seconds of the
    // transmitter's local time (a time that was not sent is a wrong one).
    std::vector<int64_t> ShownTimes() const {
        std::vector<int64_t> shown;
        for (const auto& line : StatusLines()) {
            int number, day, month, year, hour, minute, second;
            if (std::sscanf(line.c_str(), "TLG#%d: %d/%d/%d %d:%d:%d dT=", &number, &day, &month,
                            &year, &hour, &minute, &second) == 7)
                shown.push_back(platform::UtcFromFields(year, month, day, hour, minute, second));
        }
        return shown;
    }
    // The same for every telegram handed on to the offset measurement,
    // found late or not.
    std::vector<int64_t> HandedOnTimes() const {
        std::vector<int64_t> times;
        for (const auto& t : HandedOn)
            times.push_back(t.TelegramUtc +
                            3600 * (platform::IsEuSummerTime(t.TelegramUtc) ? 2 : 1));
        return times;
    }
    int64_t Blocks() const { return Source.BlocksRead(); }

    config::Settings Settings{std::filesystem::path("/nonexistent/horavex-chain-feeder.ini")};
    platform::RecordingDisplay Display;
    platform::VirtualClock Clock;
    RecordingLog Log;
    MemorySource Source;
    receiver::ProcessingThread Loop{Settings, Display};
    decode::StationDecoder Decoder{Settings, Display, Clock, Log};
    RawDtList RawDt;  // seconds, one per telegram measured
    HandedOnList HandedOn;
    // True time (ns since 1970) of the end of each block on which RWM found a marker.
    std::vector<int64_t> MarkerBlockEnds;
};

}  // namespace support
