// The character receiver on decision streams built sample by sample.
#include <gtest/gtest.h>

#include <vector>

#include "Streams.h"
#include "decode/CharacterReceiver.h"
#include "platform/RecordingDisplay.h"

namespace {

using decodetest::Bit;
using decodetest::BlockSize;
using decodetest::Frame;
using decodetest::Stream;
using decodetest::TimeData;
using platform::Readout;
using platform::State;

struct Received {
    std::vector<uint8_t> Bytes;
    int Count;
    int Pos;
};

class RecordingSink final : public decode::TelegramSink {
  public:
    void OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) override {
        Telegrams.push_back(
            {std::vector<uint8_t>(buffer.begin(), buffer.begin() + count), count, pos});
    }
    std::vector<Received> Telegrams;
};

struct Fixture {
    config::Settings Settings{decodetest::NoSettingsFile()};
    platform::RecordingDisplay Display;
    RecordingSink Sink;
    decode::CharacterReceiver Receiver{Settings, Display, Sink};

    void Run(Stream& s) {
        for (size_t b = 0; b < s.Blocks(); ++b)
            Receiver.ProcessBlock(s.Block(b));
    }
    std::vector<State> StationStates() const {
        std::vector<State> out;
        for (const auto& c : Display.Snapshot())
            if (c.Target == Readout::Station && c.What == platform::Property::State)
                out.push_back(static_cast<State>(c.Value));
        return out;
    }
};

TEST(CharacterReceiverTest, CarrierCountsTheFirst1199Decisions) {
    struct Case {
        int Ones;
        uint8_t Last;
        State Expected;
    };
    for (const Case& c : {Case{960, 1, State::Idle}, Case{961, 0, State::Carrier},
                          Case{1199, 0, State::Carrier}, Case{0, 1, State::Idle}}) {
        Fixture f;
        Stream s;
        s.Put(0, BlockSize - 1 - c.Ones).Put(1, c.Ones).Put(c.Last, 1);
        f.Run(s);
        EXPECT_FALSE(f.Receiver.IsReceiving());
        EXPECT_EQ(f.StationStates(), std::vector<State>{c.Expected}) << c.Ones;
    }
}

// A telegram starts at the 60th zero after the line has rested: its first bit
// window is that sample and the next 59.
TEST(CharacterReceiverTest, StartAtTheSixtiethZeroAfterRest) {
    for (int zeros : {59, 60}) {
        Fixture f;
        Stream s;
        s.Rest(BlockSize - 66).Put(0, zeros);  // ends 6 samples before the block does
        f.Run(s);
        EXPECT_EQ(f.Receiver.IsReceiving(), zeros == 60) << zeros;
        if (zeros == 60) {
            EXPECT_EQ(f.Receiver.SamplesIntoBit(), 7) << "the 60th zero and the 6 after it";
            EXPECT_EQ(f.Receiver.BitsIntoCharacter(), 0);
        }
    }
}

// Armed only by a 1 arriving with the count already at 60.
TEST(CharacterReceiverTest, NoStartUnlessTheLineRestedFirst) {
    for (int ones : {120, 121}) {
        Fixture f;
        Stream s;
        s.Put(0, BlockSize - ones - 65).Put(1, ones).Put(0, 60);  // from -60 up, then down
        f.Run(s);
        EXPECT_EQ(f.Receiver.IsReceiving(), ones == 121) << ones;
    }
    Fixture f;
    Stream s;
    s.Put(1, 60).Put(0, 60).Put(1, 60).Put(0, BlockSize - 180);
    f.Run(s);
    EXPECT_FALSE(f.Receiver.IsReceiving());
    EXPECT_FALSE(f.Receiver.IsArmed());
}

// Window 3 of 0x68 holds a 1 bit; with 30 ones it reads 0 and 0x60 fails parity.
TEST(CharacterReceiverTest, ThirtyOnesReadZeroThirtyOneReadOne) {
    for (int ones : {30, 31}) {
        Fixture f;
        Stream s;
        s.Rest(200).Put(0, 59);  // the 60th zero opens window 0
        const int bits[11] = {0, 0, 0, -1, 0, 1, 1, 0, 1, 1, 1};
        for (int b : bits) {
            if (b < 0)
                s.Put(1, ones).Put(0, Bit - ones);
            else
                s.Put(static_cast<uint8_t>(b), Bit);
        }
        s.Put(1, 10);
        f.Run(s);
        if (ones == 31) {
            EXPECT_TRUE(f.Receiver.IsReceiving());
            EXPECT_EQ(f.Receiver.CharactersReceived(), 1);
            EXPECT_EQ(f.Receiver.Received()[0], 0x68);
        } else {
            EXPECT_FALSE(f.Receiver.IsReceiving());
            EXPECT_EQ(f.StationStates().back(), State::Unexpected);
        }
    }
}

TEST(CharacterReceiverTest, DropsOutOnABadFirstCharacterOrAParityError) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int BadParityAt;  // -1: none
    };
    const Case cases[] = {
        {"first character not 0x68", {0x67, 0x0A, 0x0A, 0x68}, -1},
        {"parity error in the first", {0x68, 0x0A, 0x0A, 0x68}, 0},
        {"parity error in the sixth", {0x68, 0x0A, 0x0A, 0x68, 0x17, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        Stream s;
        s.Rest();
        for (size_t i = 0; i < c.Bytes.size(); ++i)
            s.Character(c.Bytes[i], static_cast<int>(i) != c.BadParityAt);
        f.Run(s);
        EXPECT_FALSE(f.Receiver.IsReceiving());
        EXPECT_EQ(f.Receiver.CharactersReceived(), 0);
        EXPECT_EQ(f.Receiver.Received(), (std::array<uint8_t, 128>{}));
        EXPECT_TRUE(f.Sink.Telegrams.empty());
        const auto colours = f.StationStates();
        EXPECT_NE(std::find(colours.begin(), colours.end(), State::Unexpected), colours.end());
    }
}

struct EndCase {
    const char* Name;
    std::vector<uint8_t> Sent;
    bool Parity;
    int ExpectedCount;  // 0: nothing handed over
};

std::vector<uint8_t> WithMinute(int minute) {
    return Frame(TimeData(1, 0, minute, 12, 15, 1, 2026));
}

std::vector<EndCase> EndCases() {
    // Lengths that disagree keep the 0x16 rule.
    const std::vector<uint8_t> disagreeing{0x68, 0x05, 0x06, 0x68, 1, 2, 3, 4};
    auto with = [&](std::vector<uint8_t> tail) {
        auto v = disagreeing;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    std::vector<uint8_t> long30{0x68, 30, 30, 0x68};
    long30.resize(40, 0x16);
    std::vector<uint8_t> noEnd = with({});
    noEnd.resize(30, 0x33);
    return {
        {"0x16 as the 9th does not end, as the 10th does", with({0x16, 0x16, 0x44}), true, 10},
        {"the 26th character ends whatever it is", noEnd, true, 26},
        {"minute 22 (0x16) no longer cuts a telegram", WithMinute(22), true, 16},
        {"a checksum of 0x16 no longer cuts a telegram",
         [] {
             auto f = WithMinute(0);
             // Byte 5 is not used: pick it so that the checksum comes out 0x16.
             uint8_t others = 0;
             for (size_t i = 6; i < 14; ++i)
                 others = static_cast<uint8_t>(others + f[i]);
             f[5] = static_cast<uint8_t>(0x16 - f[4] - others);
             f[14] = 0x16;
             return f;
         }(),
         true, 16},
        {"agreeing lengths end at L + 6", Frame({1, 2, 3, 0x16, 5}), true, 11},
        {"agreeing lengths beyond the limit end at 26", long30, true, 26},
        // A length that would end the frame before its 10th character is not
        // used: the frame reads on to the idle group, which drops it.
        {"length 0 is not used", {0x68, 0, 0, 0x68, 0x16, 0x16}, true, 0},
        {"length 2 is not used", {0x68, 2, 2, 0x68, 1, 2, 0x03, 0x16}, true, 0},
        {"length 3 is not used", {0x68, 3, 3, 0x68, 1, 2, 3, 0x06, 0x16}, true, 0},
        {"length 3 reads on to the idle group with parity off",
         {0x68, 3, 3, 0x68, 1, 2, 3, 0x06, 0x16},
         false,
         10},
        {"length 4 ends at the 10th character", Frame({1, 2, 3, 0x16}), true, 10},
        {"idle group ends with parity off", with({9, 9, 9, 9}), false, 13},
        {"idle group drops out with parity on", with({9, 9, 9, 9}), true, 0},
    };
}

TEST(CharacterReceiverTest, EndOfTelegram) {
    for (const EndCase& c : EndCases()) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        f.Settings.PARITY_CHECK_ENABLE = c.Parity;
        Stream s;
        s.Rest(300).Characters(c.Sent).Rest(2000);
        f.Run(s);
        if (c.ExpectedCount == 0) {
            EXPECT_TRUE(f.Sink.Telegrams.empty());
            continue;
        }
        ASSERT_EQ(f.Sink.Telegrams.size(), 1u);
        const Received& r = f.Sink.Telegrams[0];
        EXPECT_EQ(r.Count, c.ExpectedCount);
        const size_t sent = std::min<size_t>(c.Sent.size(), static_cast<size_t>(r.Count));
        EXPECT_TRUE(
            std::equal(c.Sent.begin(), c.Sent.begin() + static_cast<long>(sent), r.Bytes.begin()));
        if (static_cast<size_t>(r.Count) > c.Sent.size()) {
            EXPECT_EQ(r.Bytes.back(), 0xFF) << "the idle group is stored as 0xFF";
        }
        EXPECT_FALSE(f.Receiver.IsReceiving());
        EXPECT_EQ(f.Receiver.CharactersReceived(), 0);
        EXPECT_EQ(f.Receiver.Received(), (std::array<uint8_t, 128>{}));
    }
}

// The end is recognised at the last sample of the eleventh window of the last
// character, which is one bit after its stop bit.
TEST(CharacterReceiverTest, EndPositionAndNextTelegram) {
    Fixture f;
    const auto frame = WithMinute(7);
    Stream s;
    const int rest = 1000;
    s.Rest(rest).Characters(frame).Rest(3000).Characters(WithMinute(8)).Rest(500);
    f.Run(s);
    ASSERT_EQ(f.Sink.Telegrams.size(), 2u);
    const int end = rest + 58 + 11 * Bit * static_cast<int>(frame.size());
    EXPECT_EQ(f.Sink.Telegrams[0].Pos, end % BlockSize);
    EXPECT_EQ(f.Sink.Telegrams[1].Bytes, WithMinute(8));
}

// A telegram that is not 68 L L 68 never reaches the decoder.
TEST(CharacterReceiverTest, SecondStartCharacterRequired) {
    Fixture f;
    auto frame = WithMinute(7);
    frame[3] = 0x69;
    Stream s;
    s.Rest().Characters(frame).Rest(3000);
    f.Run(s);
    EXPECT_TRUE(f.Sink.Telegrams.empty());
    EXPECT_EQ(f.Receiver.CharactersReceived(), 0);
}

// After a reset the receiver reads a telegram as a fresh one would, whatever
// it was in the middle of: a telegram cut short, the line held at 0.
TEST(CharacterReceiverTest, ResetForgetsATelegramUnderWay) {
    Fixture f;
    Stream cut;
    cut.Rest(300).Characters({0x68, 9, 9, 0x68, 1, 2}).Put(0, 700);
    const size_t whole = cut.Samples.size() / BlockSize;  // the line still at 0 at the end
    for (size_t b = 0; b < whole; ++b)
        f.Receiver.ProcessBlock(cut.Block(b));
    ASSERT_TRUE(f.Receiver.IsReceiving());
    ASSERT_GT(f.Receiver.CharactersReceived(), 0);

    f.Receiver.Reset();
    EXPECT_FALSE(f.Receiver.IsReceiving());
    EXPECT_FALSE(f.Receiver.IsArmed());
    EXPECT_EQ(f.Receiver.CharactersReceived(), 0);
    EXPECT_EQ(f.Receiver.Received(), (std::array<uint8_t, 128>{}));

    Fixture fresh;
    Stream s;
    s.Rest(300).Characters(WithMinute(7)).Rest(3000);
    Stream same = s;
    f.Run(s);
    fresh.Run(same);
    ASSERT_EQ(fresh.Sink.Telegrams.size(), 1u);
    ASSERT_EQ(f.Sink.Telegrams.size(), 1u);
    EXPECT_EQ(f.Sink.Telegrams[0].Bytes, fresh.Sink.Telegrams[0].Bytes);
    EXPECT_EQ(f.Sink.Telegrams[0].Pos, fresh.Sink.Telegrams[0].Pos);
}

}  // namespace
