// The reception history: what it keeps of a day and of a whole recording,
// within its bounds, and what the recorder takes from the running chain.
#include <gtest/gtest.h>

#include <cmath>

#include "history/HistoryRecorder.h"
#include "history/ReceptionHistory.h"
#include "platform/VirtualClock.h"

namespace {

using decode::TelegramSource;
using history::LevelSample;
using history::ReceptionHistory;
using history::Span;
using history::TelegramMark;

constexpr double T0 = 1'780'000'000;  // 2026-05-28
constexpr size_t Capacity = ReceptionHistory::SeriesCapacity;

TEST(ReceptionHistory, ARunningProgramKeepsTheLastDayWithinItsBounds) {
    ReceptionHistory h(Span::LastDay);
    EXPECT_EQ(h.Read().From, 0.0);
    EXPECT_EQ(h.Read().To, 0.0);
    // Two days of telegrams every 10 s, a level sample every 10 s, a
    // correction every hour.
    for (int i = 0; i < 2 * 8640; ++i) {
        const double at = T0 + 10.0 * i;
        h.Add(TelegramMark{at, 0.001, TelegramSource::Receiver, false});
        h.Add(LevelSample{at, 20, true, -0.4f});
        if (i % 360 == 0)
            h.Add(history::CorrectionMark{at, 0.2, true});
    }
    const history::Record r = h.Read();
    const double newest = T0 + 10.0 * (2 * 8640 - 1);
    EXPECT_EQ(r.To, newest);
    ASSERT_FALSE(r.Telegrams.empty());
    EXPECT_GE(r.Telegrams.front().At, newest - ReceptionHistory::DaySeconds);
    EXPECT_LE(r.Telegrams.size(), Capacity);
    EXPECT_GE(r.Telegrams.size(), Capacity - 1);
    EXPECT_EQ(r.Telegrams.back().At, newest);
    EXPECT_LE(r.Levels.size(), Capacity);
    EXPECT_EQ(r.Corrections.size(), 24u);
    EXPECT_GE(r.From, newest - ReceptionHistory::DaySeconds);

    // More than a day's worth within a day (telegrams every 5 s): the bound
    // holds, the newest stay.
    ReceptionHistory busy(Span::LastDay);
    for (int i = 0; i < 20000; ++i)
        busy.Add(TelegramMark{T0 + 5.0 * i, 0, TelegramSource::WeakDecoder, false});
    const auto kept = busy.Read().Telegrams;
    EXPECT_EQ(kept.size(), Capacity);
    EXPECT_EQ(kept.back().At, T0 + 5.0 * 19999);
}

TEST(ReceptionHistory, ARecordingKeepsItsWholeRunEvenlyThinned) {
    ReceptionHistory h(Span::WholeRun);
    // Three days of level samples, far more than fit; dF from the 100th on.
    const int count = 3 * 8640;
    for (int i = 0; i < count; ++i)
        h.Add(LevelSample{T0 + 10.0 * i, static_cast<float>(i % 2 == 0 ? 10 : 20), i >= 100,
                          i >= 100 ? 0.5f : 0.0f});
    const history::Record r = h.Read();
    ASSERT_LE(r.Levels.size(), Capacity);
    EXPECT_GT(r.Levels.size(), Capacity / 2);
    // The whole run is covered, every point standing for four, evenly.
    EXPECT_EQ(r.Levels.front().At, T0 + 15);
    EXPECT_EQ(r.From, T0 + 15);
    EXPECT_EQ(r.To, T0 + 10.0 * (count - 1));
    for (size_t i = 1; i < r.Levels.size(); ++i)
        ASSERT_DOUBLE_EQ(r.Levels[i].At - r.Levels[i - 1].At, 40.0) << i;
    // Thinned points are the mean of those they stand for.
    for (const LevelSample& s : r.Levels)
        ASSERT_FLOAT_EQ(s.SnrDb, 15.0f) << s.At - T0;
    EXPECT_FALSE(r.Levels.front().HaveDf);
    for (const LevelSample& s : r.Levels) {
        if (s.At > T0 + 1000) {
            ASSERT_TRUE(s.HaveDf && s.DfHz == 0.5f) << s.At - T0;
        }
    }

    // Two more: they wait for the next two of their group, and are shown
    // meanwhile as their mean.
    h.Add(LevelSample{T0 + 10.0 * count, 30, false, 0});
    h.Add(LevelSample{T0 + 10.0 * (count + 1), 40, true, 0.25f});
    const LevelSample last = h.Read().Levels.back();
    EXPECT_EQ(last.At, T0 + 10.0 * count + 5);
    EXPECT_FLOAT_EQ(last.SnrDb, 35.0f);
    EXPECT_TRUE(last.HaveDf);
    EXPECT_FLOAT_EQ(last.DfHz, 0.25f);
}

TEST(ReceptionHistory, ThinnedTelegramsKeepTheirDecoderAndLateMarks) {
    ReceptionHistory h(Span::WholeRun);
    // Hours of the receiver, then hours of the weak-signal decoder, every
    // fourth telegram found late.
    for (size_t i = 0; i < 3 * Capacity; ++i)
        h.Add(TelegramMark{
            T0 + 10.0 * i, 0.001,
            (i / 1000) % 2 == 0 ? TelegramSource::Receiver : TelegramSource::WeakDecoder,
            i % 4 == 1});
    const auto telegrams = h.Read().Telegrams;
    ASSERT_LE(telegrams.size(), Capacity);
    for (const TelegramMark& t : telegrams) {
        const size_t i = static_cast<size_t>(std::lround((t.At - T0) / 10));
        ASSERT_EQ(t.Source,
                  (i / 1000) % 2 == 0 ? TelegramSource::Receiver : TelegramSource::WeakDecoder)
            << i;
        ASSERT_TRUE(t.Late) << "every group of four held a late one " << i;
    }
}

// An inner decoder that counts its blocks and asks for the pause on even ones.
struct CountingDecoder final : decode::BlockDecoder {
    int Blocks = 0;
    bool DecodeBlock(const decode::BlockContext&) override { return ++Blocks % 2 == 0; }
};

TEST(HistoryRecorder, TakesTheSnrOfTenSecondsAndTheDfInForce) {
    platform::VirtualClock clock(platform::UtcTime{static_cast<int64_t>(T0), 0});
    ReceptionHistory h(Span::WholeRun);
    CountingDecoder inner;
    std::optional<double> df;
    history::HistoryRecorder recorder(h, clock, &inner, [&df] { return df; });

    decode::BlockContext block;
    // Ten seconds of silence since the start: no SNR to take.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(recorder.DecodeBlock(block), (i + 1) % 2 == 0) << "the inner decoder's word";
    EXPECT_EQ(inner.Blocks, 100);
    EXPECT_TRUE(h.Read().Levels.empty());

    // Then half the blocks at 10 dB and half at 30 dB, no dF yet; then with one.
    block.InputLevel = 0.01;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            block.SnrDb = i < 50 ? 10.0f : 30.0f;
            clock.SetBase(platform::UtcTime{static_cast<int64_t>(T0) + 10 + 10 * round, 0});
            recorder.DecodeBlock(block);
        }
        df = -0.4;
    }
    const auto levels = h.Read().Levels;
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_FLOAT_EQ(levels[0].SnrDb, 20.0f);
    EXPECT_FALSE(levels[0].HaveDf);
    EXPECT_EQ(levels[0].At, T0 + 10);
    EXPECT_TRUE(levels[1].HaveDf);
    EXPECT_FLOAT_EQ(levels[1].DfHz, -0.4f);
}

TEST(HistoryRecorder, PlacesTelegramsWhereTheyEndedAndKeepsCorrections) {
    platform::VirtualClock clock(platform::UtcTime{static_cast<int64_t>(T0), 0});
    ReceptionHistory h(Span::LastDay);
    history::HistoryRecorder recorder(h, clock, nullptr, {});
    decode::TelegramEvent shown;
    shown.TelegramUtc = static_cast<int64_t>(T0) + 12;
    shown.ShownAt = static_cast<int64_t>(T0) + 15;
    shown.RawDt = 2.5;
    shown.Dt = 2.4;
    recorder.TelegramShown(shown);
    // Found 70 s late: it still goes where it ended.
    decode::TelegramEvent late = shown;
    late.TelegramUtc -= 70;
    late.Source = TelegramSource::WeakDecoder;
    late.Late = true;
    recorder.TelegramShown(late);
    recorder.ClockCorrected({static_cast<int64_t>(T0) + 16, 2.5, false});

    const history::Record r = h.Read();
    ASSERT_EQ(r.Telegrams.size(), 2u);
    EXPECT_EQ(r.Telegrams[0].At, T0 + 14.5);
    EXPECT_EQ(r.Telegrams[0].Dt, 2.5);
    EXPECT_EQ(r.Telegrams[0].Source, TelegramSource::Receiver);
    EXPECT_EQ(r.Telegrams[1].At, T0 + 14.5 - 70);
    EXPECT_TRUE(r.Telegrams[1].Late);
    EXPECT_EQ(r.Telegrams[1].Source, TelegramSource::WeakDecoder);
    ASSERT_EQ(r.Corrections.size(), 1u);
    EXPECT_FALSE(r.Corrections[0].Succeeded);
    EXPECT_EQ(r.Corrections[0].Dt, 2.5);
    EXPECT_EQ(r.From, T0 + 14.5 - 70);
    EXPECT_EQ(r.To, T0 + 16);
    // Without a decoder behind it, every block ends with the pause.
    EXPECT_TRUE(recorder.DecodeBlock(decode::BlockContext{}));
}

}  // namespace
