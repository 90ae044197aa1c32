// Telegrams from decision streams to the status line, dT and a set
// (virtual) clock, through the decoder step the loop calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Streams.h"
#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "tests/support/ChainFeeder.h"
#include "tests/support/RecordingLog.h"

namespace {

using decodetest::Bit;
using decodetest::BlockSize;
using decodetest::Frame;
using decodetest::Stream;
using decodetest::TimeData;
using platform::UtcTime;

constexpr int64_t Ns = 1'000'000'000;
// The stream's sample 0 lies at this instant of true time.
const int64_t Start = platform::UtcFromFields(2026, 1, 15, 11, 0, 0);
// A telegram's end is recognised 58 samples after its stop bit ends (the
// eleventh window of the last character, opened one sample early).
constexpr double RecognitionLag = 58.0 / 12000;

struct Rig {
    config::Settings Settings{decodetest::NoSettingsFile()};
    platform::RecordingDisplay Display;
    platform::VirtualClock Clock{UtcTime{Start, 0}};
    support::RecordingLog Log;
    decode::StationDecoder Decoder{Settings, Display, Clock, Log};
    Stream Line;
    int64_t Origin = Start;  // true time of sample 0

    explicit Rig(int64_t origin = Start) : Origin(origin) {
        Clock.SetBase(UtcTime{origin, 0});
        Settings.COUNT_DT_EQUAL = 3;
        Settings.ENABLE = true;
        Settings.DtTolerance.Load(0.1, false);
        Decoder.SetStationDelay(0.1);
    }
    // A telegram whose stop bit ends StationDelay after `utc` (true time).
    void Send(const std::vector<uint8_t>& frame, int64_t utc) {
        const int64_t endSample = (utc - Origin) * 12000 + 1200;  // + 100 ms
        const int64_t startSample = endSample - 11 * Bit * static_cast<int64_t>(frame.size());
        Line.Rest(static_cast<int>(startSample - static_cast<int64_t>(Line.Samples.size())));
        Line.Characters(frame);
    }
    void SendTime(int64_t utc, int number = 1) {
        const auto local = platform::SplitUtc(utc + 3600);  // winter
        Send(Frame(TimeData(number, local.Second, local.Minute, local.Hour, local.Day, local.Month,
                            local.Year)),
             utc);
    }
    // Every block as the loop reads it: the clock's base is the end of the block.
    void Run() {
        Line.Rest(BlockSize);
        for (size_t b = Done; b < Line.Blocks(); ++b) {
            decode::BlockContext block;
            block.BitBlock = Line.Block(b);
            block.ReceiveMode = decode::ReceiveMode::Telegrams;
            Clock.SetBase(
                UtcTime::FromNanoseconds(Origin * Ns + static_cast<int64_t>(b + 1) * Ns / 10));
            if (WithCaptureTime)
                block.CaptureTimeNs = Clock.MonotonicCount() - Ns / 10;
            EXPECT_TRUE(Decoder.DecodeBlock(block));
        }
        Done = Line.Blocks();
    }
    size_t Done = 0;
    bool WithCaptureTime = false;
};

TEST(TelegramPathTest, DecodesMeasuresAndSetsTheClock) {
    for (bool capture : {false, true}) {
        SCOPED_TRACE(capture);
        Rig r;
        r.WithCaptureTime = capture;
        r.Clock.SetOffsetNs(-700'000'000);  // PC clock 0.7 s behind
        for (int i = 0; i < 4; ++i)
            r.SendTime(Start + 2 + 10 * i, i);
        r.Run();
        // WholeDt is -1 against the 0 left at the start: the first already agrees.
        const auto statuses = r.Display.StatusLines();
        ASSERT_EQ(statuses.size(), 5u);
        EXPECT_EQ(statuses[0], "TLG#0: 15/01/2026 12:00:02 dT=-0.695s (1/3)");
        EXPECT_EQ(statuses[1], "TLG#1: 15/01/2026 12:00:12 dT=-0.695s (2/3)");
        EXPECT_EQ(statuses[2], " ") << "the result of the setting, then the telegram line";
        EXPECT_EQ(statuses[3], "TLG#2: 15/01/2026 12:00:22 dT=-0.695s (0/3)");

        // Set to the instant the measurement took as true, to the
        // millisecond: the clock is left the recognition lag behind, and
        // from then on dT reads 0.
        const auto steps = r.Clock.Steps();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_NEAR(steps[0].OffsetAfterNs * 1e-9, -RecognitionLag, 0.001);
        ASSERT_EQ(r.Log.Corrections.size(), 1u);
        EXPECT_EQ(r.Log.Corrections[0].TimeSet.Second, 22);
        EXPECT_NEAR(r.Log.Corrections[0].Dt, -0.7 + RecognitionLag, 1e-6);
        EXPECT_EQ(statuses[4], "TLG#3: 15/01/2026 12:00:32 dT=-0.000s (1/3)");
    }
}

// Minute 22 is 0x16: such telegrams were once cut short and lost.
TEST(TelegramPathTest, MinuteTwentyTwoDecodes) {
    Rig r(Start + 22 * 60);
    r.SendTime(Start + 22 * 60 + 2);
    r.Run();
    EXPECT_EQ(r.Display.StatusLines(),
              std::vector<std::string>{"TLG#1: 15/01/2026 12:22:02 dT=0.005s (1/3)"});
}

TEST(TelegramPathTest, RejectedAndDroppedFrames) {
    Rig r;
    r.SendTime(Start + 2);
    auto bad = Frame(TimeData(6, 12, 0, 12, 15, 1, 2026));
    bad[14] ^= 1;
    r.Send(bad, Start + 12);
    r.Run();
    auto outOfRange = Frame(TimeData(7, 60, 0, 12, 15, 1, 2026));
    r.Send(outOfRange, Start + 22);
    r.Run();
    const auto statuses = r.Display.StatusLines();
    ASSERT_EQ(statuses.size(), 2u) << "a field out of range leaves the status line";
    EXPECT_EQ(statuses[1], "TLG#6: L=10 (CRC BD)");
    EXPECT_EQ(r.Decoder.Offset().RingCountdown(), 9) << "only the good telegram was measured";
    EXPECT_TRUE(r.Clock.Steps().empty());
}

// What the window calls for a change of station while the worker is paused.
TEST(TelegramPathTest, StationChangeCalls) {
    Rig r;
    for (int i = 0; i < 3; ++i)
        r.SendTime(Start + 2 + 10 * i, i);
    r.Run();
    ASSERT_EQ(r.Decoder.Offset().Agreeing(), 3);
    r.Decoder.RestartDtStatistics();
    r.Decoder.SetStationDelay(0.12);
    r.Decoder.SetRwmMarkerTime(Start + 30);
    EXPECT_EQ(r.Decoder.Offset().Agreeing(), 0);
    EXPECT_EQ(r.Decoder.Offset().RingCountdown(), 10);
    EXPECT_EQ(r.Decoder.Offset().StationDelay(), 0.12);
    EXPECT_EQ(r.Decoder.Rwm().MarkerTime(), Start + 30);
    r.SendTime(Start + 42, 4);
    r.Run();
    EXPECT_EQ(r.Display.StatusLines().back(), "TLG#4: 15/01/2026 12:00:42 dT=-0.015s (1/3)");
}

}  // namespace

// Offsets the weak-signal decoder found reach chronyd only once as many
// telegrams agree as the clock setting asks for; the receiver's always do.
TEST(TelegramPathTest, SoftTelegramsFeedTheListenerOnlyOnceEnoughAgree) {
    Rig r;
    r.Settings.ENABLE = false;
    r.Clock.SetOffsetNs(100 * Ns);  // far enough that the first one disagrees with 0
    // The telegram decoder alone, as the station decoder assembles it.
    clocksync::OffsetMeasurement offset{r.Settings, r.Display, r.Clock, r.Log};
    clocksync::ClockSetting setting{r.Settings, r.Display, r.Clock, r.Log, offset};
    decode::TelegramDecoder telegrams{r.Settings, r.Display, r.Clock, offset, setting};
    support::RawDtList heard;
    telegrams.SetOffsetListener(&heard);
    auto decode = [&](int i, bool soft) {
        const int64_t utc = Start + 2 + 10 * i;
        r.Clock.SetBase(UtcTime{utc, 200'000'000});
        const auto local = platform::SplitUtc(utc + 3600);
        const auto frame = Frame(TimeData(i, local.Second, local.Minute, local.Hour, local.Day,
                                          local.Month, local.Year));
        std::array<uint8_t, 128> buffer{};
        std::copy(frame.begin(), frame.end(), buffer.begin());
        telegrams.Decode(buffer, static_cast<int>(frame.size()), {}, soft);
    };
    const size_t heardAfter[] = {0, 0, 0, 1, 2};  // agreement counts 0, 1, 2, 3, 4
    for (int i = 0; i < 5; ++i) {
        decode(i, true);
        EXPECT_EQ(heard.size(), heardAfter[i]) << "telegram " << i;
    }
    EXPECT_EQ(telegrams.AcceptedSoft.load(), 5u);
    offset.RestartStatistics();
    decode(5, false);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(telegrams.Accepted.load(), 6u);
}
