// The timeline on evidence made to order: what each period's audio says is
// planted, so that every rule shows on its own. A planted period holds the
// bytes of a telegram with `Plant` nats on each, and noise on the rest.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/TimeTelegram.h"
#include "decode/Timeline.h"
#include "platform/LocalTime.h"

namespace {

using decode::Timeline;
namespace telegram = decode::telegram;

constexpr int64_t Start = 1'778'000'002;  // a UTC instant whose stated second ends in 2

class TimelineTest : public ::testing::Test {
  protected:
    // Period `number` as the audio holds the telegram stating `utc`.
    void Add(int64_t number, int64_t utc, int telegramNumber, double plant, double place = -50) {
        decode::PeriodRecord& p = Line.RecordFor(number);
        p = {};
        p.TimeTelegram = true;
        p.AudioHeld = true;
        std::normal_distribution<float> noise(0, 1);
        for (auto& position : p.Likelihood.Byte)
            for (float& v : position)
                v = noise(Rng);
        const telegram::Bytes bytes = telegram::Encode(utc, telegramNumber, 1);
        for (int i = 0; i < telegram::Chars; ++i)
            p.Likelihood.Byte[i][bytes[i]] += static_cast<float>(plant);
        Line.Add(number, place, Confirmed);
    }
    // The receiver decoded period `number` as the telegram stating `utc`.
    void Decoded(int64_t number, int64_t utc, int telegramNumber) {
        Line.NoteDecoded(number, telegram::Encode(utc, telegramNumber, 1), utc);
    }
    bool Handed(int64_t number) const {
        for (const auto& c : Confirmed)
            if (c.Number == number)
                return true;
        return false;
    }
    // Every telegram handed on states the time of its period on `timeline`.
    void ExpectAllOn(int64_t firstNumber, int64_t firstUtc) const {
        for (const auto& c : Confirmed) {
            const int64_t utc = firstUtc + 10 * (c.Number - firstNumber);
            EXPECT_EQ(c.Bytes, telegram::Encode(utc, static_cast<int>(c.Number & 15), 1))
                << "period " << c.Number;
        }
    }

    Timeline Line{1};
    std::vector<Timeline::Confirmed> Confirmed;
    std::mt19937_64 Rng{7};
};

}  // namespace

// A strong run of periods gives a first fix and every telegram of it.
TEST_F(TimelineTest, FirstFixThenEveryTelegramConfirmed) {
    for (int64_t n = 0; n < 6; ++n)
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 12);
    EXPECT_TRUE(Line.Tracking());
    EXPECT_FALSE(Confirmed.empty());
    ExpectAllOn(0, Start);
    for (int64_t n = 6; n < 12; ++n) {
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 12);
        EXPECT_TRUE(Handed(n)) << n;
    }
}

// Without a significant grid of places, or with a fixed character that
// reads as another byte in every period, there is no first fix.
TEST_F(TimelineTest, NoFirstFixWithoutPlacesOrWithAContradictedField) {
    for (int64_t n = 0; n < 8; ++n)
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 12, -5);
    EXPECT_FALSE(Line.Tracking());
    EXPECT_TRUE(Confirmed.empty());

    Line.Reset();
    std::vector<Timeline::Confirmed> none;
    for (int64_t n = 0; n < 8; ++n) {
        decode::PeriodRecord& p = Line.RecordFor(n);
        p = {};
        p.TimeTelegram = true;
        const telegram::Bytes bytes = telegram::Encode(Start + 10 * n, static_cast<int>(n & 15), 1);
        for (int i = 0; i < telegram::Chars; ++i)
            p.Likelihood.Byte[i][i == 1 ? 0x07 : bytes[i]] += 12;
        Line.Add(n, -50, none);
    }
    EXPECT_FALSE(Line.Tracking());
    EXPECT_TRUE(none.empty());
}

// Two telegrams the receiver decoded that agree give the timeline; one that
// contradicts it does not move it, and the weak periods after it are still
// confirmed on the old one; two that agree with each other move it.
TEST_F(TimelineTest, DecodedTelegramsMoveTheTimelineOnlyInPairs) {
    Decoded(0, Start, 0);
    Add(0, Start, 0, 12);
    EXPECT_FALSE(Line.Tracking()) << "one decoded telegram is no timeline";
    Decoded(1, Start + 10, 1);
    Add(1, Start + 10, 1, 12);
    EXPECT_TRUE(Line.Tracking());
    EXPECT_TRUE(Confirmed.empty()) << "the receiver's telegrams are not handed on again";

    // One odd telegram a minute ahead, decoded; then the right ones, weak.
    Decoded(2, Start + 20 + 60, 2);
    Add(2, Start + 20 + 60, 2, 12);
    for (int64_t n = 3; n < 12; ++n)
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 3);
    EXPECT_TRUE(Line.Tracking());
    EXPECT_FALSE(Confirmed.empty());
    ExpectAllOn(0, Start);

    // The air jumps by an hour: two decoded telegrams of the new time.
    Confirmed.clear();
    Decoded(12, Start + 120 + 3600, 12);
    Add(12, Start + 120 + 3600, 12, 12);
    Decoded(13, Start + 130 + 3600, 13);
    Add(13, Start + 130 + 3600, 13, 12);
    for (int64_t n = 14; n < 20; ++n)
        Add(n, Start + 10 * n + 3600, static_cast<int>(n & 15), 6);
    EXPECT_FALSE(Confirmed.empty());
    ExpectAllOn(0, Start + 3600);
}

// Once the time on the air jumps, no period after the jump is confirmed on
// the old timeline, however strong the periods before it; the timeline is
// let go after MaxDelay periods, and a first fix on the new time follows.
TEST_F(TimelineTest, AJumpIsNeverFollowed) {
    struct Case {
        int64_t By;
        double Plant;
    };
    for (const Case c : {Case{10, 3}, Case{60, 3}, Case{3600, 3}, Case{-86400, 3}, Case{60, 8}}) {
        SCOPED_TRACE(c.By);
        Line.Reset();
        Confirmed.clear();
        for (int64_t n = 0; n < 15; ++n)
            Add(n, Start + 10 * n, static_cast<int>(n & 15), 12);
        ASSERT_TRUE(Line.Tracking());
        const size_t before = Confirmed.size();
        for (int64_t n = 15; n < 15 + Timeline::MaxDelay + 40; ++n)
            Add(n, Start + 10 * n + c.By, static_cast<int>(n & 15), c.Plant);
        for (size_t i = before; i < Confirmed.size(); ++i) {
            const auto& t = Confirmed[i];
            EXPECT_GE(t.Number, 15);
            EXPECT_EQ(t.Bytes, telegram::Encode(Start + 10 * t.Number + c.By,
                                                static_cast<int>(t.Number & 15), 1))
                << "period " << t.Number;
        }
        EXPECT_GT(Confirmed.size(), before) << "the new time is found";
    }
}

// A weak telegram waits for the periods after it; the oldest goes first, in
// order, and none is handed on twice.
TEST_F(TimelineTest, WeakTelegramsWaitAndComeInOrder) {
    for (int64_t n = 0; n < 4; ++n)
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 12);
    ASSERT_TRUE(Line.Tracking());
    Confirmed.clear();
    Add(4, Start + 40, 4, 2.5);
    EXPECT_TRUE(Confirmed.empty()) << "one weak period alone does not confirm itself";
    for (int64_t n = 5; n < 20; ++n)
        Add(n, Start + 10 * n, static_cast<int>(n & 15), 2.5);
    ASSERT_FALSE(Confirmed.empty());
    for (size_t i = 1; i < Confirmed.size(); ++i)
        EXPECT_LT(Confirmed[i - 1].Number, Confirmed[i].Number);
    EXPECT_EQ(Confirmed.front().Number, 4);
    ExpectAllOn(0, Start);
}
