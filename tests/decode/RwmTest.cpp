// The RWM minute-marker decoder, on built decision blocks and a virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "Streams.h"
#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/VirtualClock.h"
#include "tests/support/RecordingLog.h"

namespace {

using decodetest::BlockSize;
using platform::Readout;
using platform::State;
using platform::UtcTime;

constexpr int64_t Ns = 1'000'000'000;
constexpr int64_t BlockNs = Ns / 10;
// A minute: 2026-01-15 12:00:00 UTC.
const int64_t Minute = platform::UtcFromFields(2026, 1, 15, 12, 0, 0);

std::vector<uint8_t> BlockWithOnes(int ones, uint8_t last = 0) {
    std::vector<uint8_t> b(BlockSize, 0);
    std::fill(b.begin(), b.begin() + ones, 1);
    b[BlockSize - 1] = last;
    return b;
}

struct Rig {
    config::Settings Settings{decodetest::NoSettingsFile()};
    platform::RecordingDisplay Display;
    platform::VirtualClock Clock{UtcTime{Minute - 3600, 0}};
    support::RecordingLog Log;
    decode::StationDecoder Decoder{Settings, Display, Clock, Log};

    float SnrDb = 10;
    double Fir1Level = 0.01, Fir2Level = 0.01;

    bool Feed(const std::vector<uint8_t>& bits, double inputLevel = 0.01) {
        return Decode(bits.data(), decode::ReceiveMode::Rwm, inputLevel);
    }
    bool Decode(const uint8_t* bits, decode::ReceiveMode mode, double inputLevel = 0.01) {
        decode::BlockContext b;
        b.BitBlock = bits;
        b.InputLevel = inputLevel;
        b.Fir1Level = Fir1Level;
        b.Fir2Level = Fir2Level;
        b.SnrDb = SnrDb;
        b.ReceiveMode = mode;
        const bool pause = Decoder.DecodeBlock(b);
        Clock.AdvanceBase(BlockNs);
        return pause;
    }
    // `count` blocks of the tone without a break.
    void FullBlocks(int count) {
        for (int i = 0; i < count; ++i)
            Feed(BlockWithOnes(1199));
    }
    // `bytes` through the character receiver on a telegram dial, the line
    // then held at 0: the telegram is still under way after the last block.
    void StartTelegram(const std::vector<uint8_t>& bytes) {
        decodetest::Stream s;
        s.Rest(300).Characters(bytes).Put(0, BlockSize);
        const size_t whole = s.Samples.size() / BlockSize;
        for (size_t b = 0; b < whole; ++b)
            Decode(s.Block(b), decode::ReceiveMode::Telegrams);
        ASSERT_TRUE(Decoder.Characters().IsReceiving());
    }
    // `full` full blocks, then the block that ends the tone, processed when
    // the PC clock reads `recognisedAt`.
    void Marker(int full, UtcTime recognisedAt) {
        Clock.SetBase(UtcTime::FromNanoseconds(recognisedAt.AsNanoseconds() - Clock.OffsetNs() -
                                               full * BlockNs));
        for (int i = 0; i < full; ++i)
            Feed(BlockWithOnes(1199));
        Feed(BlockWithOnes(0));
    }
    // A marker recognised on a clock `offsetSeconds` ahead, at the expected instant.
    void MarkerAt(int64_t minute, double offsetSeconds) {
        const double at = static_cast<double>(minute - Minute) + offsetSeconds +
                          decode::RwmDecoder::RecognitionSeconds;
        Marker(5, UtcTime::FromNanoseconds(Minute * Ns + static_cast<int64_t>(at * 1e9)));
    }
    std::vector<std::string> Statuses() const { return Display.StatusLines(); }
};

TEST(RwmTest, FullAndPartialBlocks) {
    struct Case {
        int Ones;
        bool Full, Partial;
    };
    const Case cases[] = {{1199, true, false}, {1141, true, false}, {1140, false, false},
                          {1139, false, true}, {961, false, true},  {960, false, false},
                          {0, false, false}};
    for (const Case& c : cases) {
        Rig r;
        r.Feed(BlockWithOnes(c.Ones, /*last=*/1));
        EXPECT_EQ(r.Decoder.Rwm().FullCarrier(), c.Full) << c.Ones;
        EXPECT_EQ(r.Decoder.Rwm().PartialCarrier(), c.Partial) << c.Ones;
    }
}

TEST(RwmTest, MarkerNeedsThreeFullBlocksAndMoreThanFiftySeconds) {
    struct Case {
        int Full;
        int64_t SinceLast;
        bool Found;
    };
    for (const Case& c :
         {Case{2, 100, false}, Case{3, 100, true}, Case{5, 51, true}, Case{3, 50, false}}) {
        Rig r;
        const UtcTime at{Minute, 600'000'000};
        r.Decoder.SetRwmMarkerTime(Minute - c.SinceLast);
        r.Marker(c.Full, at);
        EXPECT_EQ(r.Decoder.Rwm().MarkerFound(), c.Found) << c.Full << " " << c.SinceLast;
        EXPECT_EQ(r.Decoder.Rwm().MarkerTime(), c.Found ? Minute : Minute - c.SinceLast);
        EXPECT_EQ(r.Decoder.Rwm().FullCarrierRun(), 0);
        EXPECT_EQ(r.Statuses().size(), c.Found ? 1u : 0u);
    }
}

TEST(RwmTest, ClockGoneBackResetsTheMarkerTime) {
    Rig r;
    r.Decoder.SetRwmMarkerTime(Minute + 1000);
    r.Marker(3, UtcTime{Minute, 0});
    EXPECT_FALSE(r.Decoder.Rwm().MarkerFound());
    EXPECT_EQ(r.Decoder.Rwm().MarkerTime(), Minute);
}

// The PC's seconds at recognition less the expected instant, rounded and
// folded into -30..29. A correct clock gives 0 (it once gave -1).
TEST(RwmTest, WholeSecondOffset) {
    const double expected = decode::RwmDecoder::RecognitionSeconds;
    struct Case {
        double PcSeconds;
        int X;
    };
    const Case cases[] = {
        {expected, 0},
        {expected + 0.45, 0},
        {expected - 0.45, 0},
        {1 + expected, 1},
        {29 + expected, 29},
        {30 + expected, -30},
        {31 + expected, -29},
        {59 + expected, -1},
        {58 + expected + 0.4, -2},
        {0.0, -1},
        {59.999, 59 - 60 + 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode::RwmDecoder::WholeSecondOffset(c.PcSeconds), c.X) << c.PcSeconds;
}

// A loop that reads its blocks late must not take the delay for a clock error.
TEST(RwmTest, QueuedAudioIsTakenOff) {
    for (bool capture : {false, true}) {
        Rig r;
        // Recognised 0.8 s late: the block's end was on the air 0.8 s ago.
        r.FullBlocks(5);
        r.Clock.SetBase(UtcTime::FromNanoseconds(
            (Minute + 3) * Ns +
            static_cast<int64_t>((decode::RwmDecoder::RecognitionSeconds + 0.8) * 1e9)));
        r.Decoder.SetRwmMarkerTime(Minute - 100);
        const auto bits = BlockWithOnes(0);
        decode::BlockContext b;
        b.BitBlock = bits.data();
        b.InputLevel = 0.01;
        b.ReceiveMode = decode::ReceiveMode::Rwm;
        if (capture)
            b.CaptureTimeNs = r.Clock.MonotonicCount() - 900'000'000;  // block began 0.9 s ago
        else
            b.FramesWaiting = platform::Frames{9600};  // 0.8 s still waiting
        r.Decoder.DecodeBlock(b);
        ASSERT_TRUE(r.Decoder.Rwm().MarkerFound());
        EXPECT_TRUE(r.Decoder.Characters().IsReceiving()) << "one flag for both decoders";
        EXPECT_EQ(r.Decoder.Offset().LastWholeSeconds(), 3) << capture;
    }
}

// Clock 2 s ahead, COUNT_DT_EQUAL 3: the fourth marker steps it back by 2 s
// exactly, keeping the fraction.
TEST(RwmTest, CorrectionAtTheFourthAgreeingMarker) {
    Rig r;
    r.Settings.COUNT_DT_EQUAL = 3;
    r.Settings.ENABLE = true;
    // The characters of a telegram cut short go into the log line.
    r.StartTelegram({0x68, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 7});
    r.Clock.SetOffsetNs(2 * Ns + 123'456'789);
    std::vector<int> counts;
    for (int m = 0; m < 4; ++m) {
        r.MarkerAt(Minute + 60 * m, 2.123456789);
        counts.push_back(r.Decoder.Offset().Agreeing());
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 0}));
    const auto steps = r.Clock.Steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].OffsetBeforeNs - steps[0].OffsetAfterNs, 2 * Ns);
    EXPECT_EQ(r.Clock.OffsetNs(), 123'456'789);
    const auto statuses = r.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], "RWM time: dT=2 s  cnt=0");
    EXPECT_EQ(statuses[statuses.size() - 2], "RWM time: dT=2 s  cnt=3");
    EXPECT_EQ(statuses.back(), "Time correction: dT=2");
    ASSERT_EQ(r.Log.RwmLines.size(), 1u);
    EXPECT_EQ(r.Log.RwmLines[0].Seconds, 2);
    EXPECT_EQ(r.Log.RwmLines[0].Bytes[0], 0x68);
    EXPECT_EQ(r.Log.RwmLines[0].Bytes[15], 7);

    // Then the clock is right: the next markers read 0 and set nothing.
    r.MarkerAt(Minute + 240, 0.123456789);
    EXPECT_EQ(r.Decoder.Offset().LastWholeSeconds(), 0);
}

TEST(RwmTest, NoCorrectionWithoutPermissionOrOffset) {
    struct Case {
        bool Enable;
        double Offset;
        int Agreeing;
    };
    for (const Case& c : {Case{true, 0.3, 8}, Case{false, -5, 7}}) {
        Rig r;
        r.Settings.ENABLE = c.Enable;
        r.Settings.COUNT_DT_EQUAL = 2;
        r.Clock.SetOffsetNs(static_cast<int64_t>(c.Offset * 1e9));
        for (int m = 0; m < 8; ++m)
            r.MarkerAt(Minute + 60 * m, c.Offset);
        EXPECT_TRUE(r.Clock.Steps().empty());
        EXPECT_EQ(r.Decoder.Offset().Agreeing(), c.Agreeing) << "never reset by a correction";
    }
}

TEST(RwmTest, StationStates) {
    struct Case {
        const char* Name;
        float Snr;
        double Fir1, Fir2;
        int Ones;
        bool Marker;
        std::vector<State> Expected;  // states set, in order
    };
    const Case cases[] = {
        {"weak full block leaves it", 1, 0.01, 0.01, 1199, false, {}},
        {"weak other block is idle", 1, 0.01, 0.01, 1000, false, {State::Idle}},
        {"weak marker block is receiving", 1, 0.01, 0.01, 0, true, {State::Receiving}},
        {"strong full block", 5, 0.01, 0.01, 1199, false, {State::Receiving}},
        {"strong partial block", 5, 0.01, 0.01, 1000, false, {State::Idle, State::Carrier}},
        {"strong marker block", 5, 0.01, 0.01, 0, true, {State::Receiving, State::Carrier}},
        {"tone above the other filter",
         5,
         0.02,
         0.01,
         1199,
         false,
         {State::Unexpected, State::Receiving}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig r;
        r.SnrDb = c.Snr;
        r.Fir1Level = c.Fir1;
        r.Fir2Level = c.Fir2;
        r.Decoder.SetRwmMarkerTime(0);
        if (c.Marker)
            r.FullBlocks(3);
        r.Display.Take();
        r.Feed(BlockWithOnes(c.Ones));
        std::vector<State> states;
        int repaints = 0;
        for (const auto& d : r.Display.Snapshot()) {
            if (d.Target == Readout::Station && d.What == platform::Property::State)
                states.push_back(static_cast<State>(d.Value));
            if (d.Target == Readout::Station && d.What == platform::Property::Repaint)
                ++repaints;
        }
        EXPECT_EQ(states, c.Expected);
        EXPECT_EQ(repaints, c.Marker ? 2 : 1);
    }
}

// RWM with a usable input ends the iteration at once; a weak input goes to
// the character receiver and the 2 ms pause.
TEST(RwmTest, DecoderChoice) {
    Rig r;
    r.FullBlocks(2);
    EXPECT_FALSE(r.Feed(BlockWithOnes(1199), 0.0011));
    EXPECT_EQ(r.Decoder.Rwm().FullCarrierRun(), 3);
    EXPECT_TRUE(r.Feed(BlockWithOnes(0), 0.001));
    EXPECT_EQ(r.Decoder.Rwm().FullCarrierRun(), 3) << "weak blocks leave the run alone";
}

// An RWM block abandons a telegram under way but leaves its characters.
TEST(RwmTest, AbandonsATelegramUnderWay) {
    Rig r;
    r.StartTelegram({0x68, 5, 6});
    const decode::CharacterReceiver& characters = r.Decoder.Characters();
    const int count = characters.CharactersReceived();
    const auto received = characters.Received();
    ASSERT_GE(count, 3);
    r.Feed(BlockWithOnes(500));
    EXPECT_FALSE(characters.IsReceiving());
    EXPECT_EQ(characters.CharactersReceived(), count);
    EXPECT_EQ(characters.Received(), received);
    EXPECT_EQ(received[0], 0x68);
}

// A reset forgets the run of full blocks, not the marker time (a station
// change sets it too): a marker right after the one before is still refused.
TEST(RwmTest, ResetForgetsTheRunNotTheMarkerTime) {
    Rig r;
    struct NoTelegrams final : decode::TelegramSink {
        void OnTelegram(const std::array<uint8_t, 128>&, int, int) override {}
    } sink;
    decode::CharacterReceiver characters{r.Settings, r.Display, sink};
    clocksync::OffsetMeasurement offset{r.Settings, r.Display, r.Clock, r.Log};
    decode::RwmDecoder rwm{r.Settings, r.Display, r.Clock, r.Log, characters, offset};
    decode::BlockContext b;
    b.InputLevel = 0.01;
    b.SnrDb = 10;
    b.ReceiveMode = decode::ReceiveMode::Rwm;
    const auto full = BlockWithOnes(1199), none = BlockWithOnes(0);
    auto marker = [&] {
        b.BitBlock = full.data();
        for (int i = 0; i < 3; ++i)
            rwm.ProcessBlock(b);
        b.BitBlock = none.data();
        rwm.ProcessBlock(b);
        return rwm.MarkerFound();
    };
    ASSERT_TRUE(marker());
    ASSERT_FALSE(marker()) << "within 50 s of the last";
    b.BitBlock = full.data();
    rwm.ProcessBlock(b);
    ASSERT_TRUE(rwm.FullCarrier());

    const int64_t markerTime = rwm.MarkerTime();
    rwm.Reset();
    EXPECT_FALSE(rwm.FullCarrier());
    EXPECT_EQ(rwm.FullCarrierRun(), 0);
    EXPECT_EQ(rwm.MarkerTime(), markerTime);
    EXPECT_FALSE(marker());
    rwm.SetMarkerTime(0);
    EXPECT_TRUE(marker());
}

}  // namespace
