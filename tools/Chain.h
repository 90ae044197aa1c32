#pragma once
// The real receiving chain fed block by block from memory, as a replay runs
// it: the virtual clock reads the start plus the audio read so far (plus an
// offset), and each block's capture time is that of its first frame. For
// tests and benchmarks; link horavex_receiver and horavex_decode.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "clocksync/OffsetListener.h"
#include "config/Settings.h"
#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "receiver/ProcessingThread.h"
#include "receiver/StationFilters.h"

namespace tools {

// The raw offset of every telegram measured, in order.
struct RawDtList final : clocksync::OffsetListener, std::vector<double> {
    void TelegramOffset(const clocksync::Measurement& m) override { push_back(m.RawDt); }
    void MarkerOffset(int) override {}
};

class Chain {
  public:
    static constexpr int BlockSize = platform::BlockSize;

    Chain(int dial, platform::UtcTime start, bool twoFilters = true, int64_t clockOffsetNs = 0)
        : Config(std::filesystem::path("/nonexistent/horavex-gen-test.ini")),
          Clock(start, clockOffsetNs),
          Start(start),
          Loop(Config, Screen),
          Decoder(Config, Screen, Clock) {
        Config.ENABLE = false;
        Config.DEMOD_USE_2_FILTERS = twoFilters;
        const auto& station = receiver::ForDial(dial);
        Loop.ReplaceFilters(station);
        Decoder.SetTones(station.LowerToneHz, station.UpperToneHz());
        Loop.ReceiveMode = station.ReceiveMode;
        Loop.SetDecoder(&Decoder);
        Decoder.SetStationDelay(dial == 135000 ? Config.HgaDelay : Config.DcfDelay);
        Decoder.SetRwmMarkerTime(start.Seconds - 60);
        Decoder.ThreadStart(Clock.MonotonicFrequency(), Clock.MonotonicCount());
        Decoder.Telegrams.SetOffsetListener(&RawDt);
    }

    // Whole blocks of x, at 12000 frames/s; a partial block at the end is left.
    void Feed(const std::vector<float>& x) {
        for (size_t b = 0; (b + 1) * BlockSize <= x.size(); ++b, ++Blocks) {
            const int64_t first = Start.AsNanoseconds() + Blocks * 100'000'000;
            Clock.SetBase(platform::UtcTime::FromNanoseconds(first + 100'000'000));
            Loop.CaptureTimeNs = first;
            Loop.ReadResult = 0;
            std::memcpy(Loop.SignalBlock.data(), &x[b * BlockSize], sizeof(float) * BlockSize);
            std::memcpy(Loop.OtherBlock.data(), &x[b * BlockSize], sizeof(float) * BlockSize);
            Loop.ProcessBlock();
            Loop.DecodeBlock();
        }
    }

    std::vector<std::string> StatusLines() const { return Screen.StatusLines(); }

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

    config::Settings Config;
    platform::RecordingDisplay Screen;
    platform::VirtualClock Clock;
    platform::UtcTime Start;
    receiver::ProcessingThread Loop;
    decode::StationDecoder Decoder;
    RawDtList RawDt;  // seconds, one per telegram measured
    int64_t Blocks = 0;
};

}  // namespace tools
