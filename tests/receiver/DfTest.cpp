// The receiver's frequency offset: gate, stretches, readings, mean and spread.
#include "platform/UtcText.h"
#include "receiver/DfMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ChainFixture.h"
#include "dsp/Filters.h"
#include "receiver/StationFilters.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

using chaintest::BlockSize;
using chaintest::Chain;
using receiver::DfMeter;

namespace {

constexpr float Centre = 2830.4f / 12000;

// Levels that let a block through the gate.
constexpr DfMeter::Gate Open{10, 0.2f, 0.01f, 0.1};

// A sine of `hz` as the block-th block of a continuous stream, starting at
// `phase` radians.
receiver::SampleBlock Narrow(double hz, int block = 0, double phase = 0.25) {
    receiver::SampleBlock out;
    for (int i = 0; i < BlockSize; ++i)
        out[i] = static_cast<float>(
            std::sin(2 * chaintest::Pi * hz * (block * BlockSize + i) / 12000 + phase));
    return out;
}

// Blocks of a steady tone until the first reading; the number of blocks fed.
int FeedUntilReading(DfMeter& df, double hz, float centre, double phase, int most = 50) {
    for (int block = 0; block < most; ++block) {
        df.Process(Narrow(hz, block, phase), Open, centre);
        if (df.DfHistoryIndex() > 0)
            return block + 1;
    }
    return -1;
}

}  // namespace

TEST(DfMeasurement, GateEdges) {
    // 1.4 * 0.625 is 0.875 in double: an exact tie between the two block means.
    ASSERT_EQ(1.4 * 0.625f, static_cast<double>(0.875f));
    struct Case {
        DfMeter::Gate Gate;
        bool Gated;
    } cases[] = {
        {{3.0f, 0.2f, 0.01f, 0.1}, false},     {{3.0001f, 0.2f, 0.01f, 0.1}, true},
        {{10.0f, 0.875f, 0.625f, 0.1}, false}, {{10.0f, 0.8751f, 0.625f, 0.1}, true},
        {{10.0f, 0.2f, 0.01f, 0.001}, false},  {{10.0f, 0.2f, 0.01f, 0.0010001}, true},
    };
    const receiver::SampleBlock y = Narrow(2830);
    int64_t inBlock = 0;
    for (int k = 0; k + 1 < BlockSize; ++k)
        inBlock += (y[k] < 0) != (y[k + 1] < 0);
    for (const Case& c : cases) {
        DfMeter df;
        df.Process(y, c.Gate, Centre);
        EXPECT_EQ(df.SignChanges(), c.Gated ? inBlock : 0)
            << c.Gate.SnrDb << " " << c.Gate.Fir1BlockMean << " " << c.Gate.Fir2BlockMean << " "
            << c.Gate.InputLevel;
    }
}

// A steady tone reads its offset from the centre exactly, whatever the
// phase at which the blocks cut it, and a whole number of cycles per block
// (2830, 2840, 1000, 430 Hz) is no different from any other frequency.
TEST(DfMeasurement, ASteadyToneReadsItsOffsetAtEveryPhase) {
    struct Case {
        double Hz;
        double CentreHz;
    } cases[] = {
        {2830.0, 2830.4},  {2840.0, 2830.4}, {2820.0, 2830.4}, {2835.0, 2830.4},
        {2831.37, 2830.4}, {2830.4, 2830.4}, {3330.0, 3330.4}, {3340.05, 3330.4},
        {430.0, 430.0},    {420.0, 430.0},   {1000.0, 1000.0}, {1009.9, 1000.0},
    };
    for (const Case& c : cases) {
        const float centre = receiver::StationFilters::Fraction(c.CentreHz);
        for (double phase : {0.0, 0.7, 1.9, 3.0, 4.4, 5.9}) {
            DfMeter df;
            // Half a second of tone after the settling and the ringing: the sixth block.
            ASSERT_EQ(FeedUntilReading(df, c.Hz, centre, phase), 6) << c.Hz << " " << phase;
            const double expected = c.Hz - static_cast<double>(centre) * 12000;
            // The sine between two samples is the centre's: 10 Hz away the
            // placement of a sign change is off by a thousandth of a sample.
            EXPECT_NEAR(df.DfHistory()[0], expected, 1e-3) << c.Hz << " at phase " << phase;
            EXPECT_EQ(df.DfMean(), df.DfHistory()[0]) << "a single reading is its own mean";
            EXPECT_EQ(df.DfSpread(), 0.0);
        }
    }
}

// The stretches follow the tone across block edges, where the readings
// meet: each begins at the sign change the one before ended on, so none of
// the tone is lost and the readings' mean is the frequency over all of it.
TEST(DfMeasurement, ReadingsFollowOnEachOtherAcrossBlocks) {
    DfMeter df;
    const double hz = 2836.123;
    for (int block = 0; block < 100; ++block)
        df.Process(Narrow(hz, block), Open, Centre);
    ASSERT_GE(df.DfHistoryIndex(), 15);
    for (int i = 0; i < df.DfHistoryIndex(); ++i)
        EXPECT_NEAR(df.DfHistory()[i], hz - 2830.4, 1e-3) << i;
    // What is gathered toward the next reading is less than one.
    for (int block = 100; df.PendingSamples() == 0; ++block)
        df.Process(Narrow(hz, block), Open, Centre);
    EXPECT_LT(df.PendingSamples(), DfMeter::ReadingSamples);
    EXPECT_NEAR(df.PendingHalfCycles() / df.PendingSamples() * 6000, hz, 0.01);
}

// A block the gate shuts ends the stretch: the sign change across it is not
// counted, so the half cycles hidden in it cannot be miscounted.
TEST(DfMeasurement, AShutBlockBreaksTheStretch) {
    DfMeter df;
    const double hz = 2827.5;
    constexpr DfMeter::Gate Shut{10, 0.01f, 0.2f, 0.1};
    for (int block = 0; block < 60; ++block)
        df.Process(Narrow(hz, block), block % 7 == 3 ? Shut : Open, Centre);
    ASSERT_GT(df.DfHistoryIndex(), 5);
    for (int i = 0; i < df.DfHistoryIndex(); ++i)
        EXPECT_NEAR(df.DfHistory()[i], hz - 2830.4, 1e-3) << i;
}

// RWM's tone keyed in pulses of 100 ms, through the real resonator, without
// noise: the resonator's settling at the start of a pulse and its ringing at
// its own centre after the end stay out of the readings, which read the
// tone, not the centre.
TEST(DfMeasurement, PulsesReadTheToneNotTheResonatorsRinging) {
    for (double offset : {-9.7, -3.0, 0.0, 4.1, 10.0}) {
        const receiver::StationFilters& rwm = receiver::ForDial(9995);
        const float centre = receiver::StationFilters::Fraction(rwm.NarrowCentreHz);
        dsp::TIIRBPF2 resonator(centre, receiver::StationFilters::Fraction(rwm.NarrowWidthHz));
        DfMeter df;
        double phase = 0;
        long n = 0;
        // Pulses that start anywhere within a block.
        for (int block = 0; block < 600; ++block) {
            receiver::SampleBlock in, out;
            for (int i = 0; i < BlockSize; ++i, ++n) {
                phase += 2 * chaintest::Pi * (1000 + offset) / 12000;
                const bool on = (n + 437) % 12000 < 1200;
                in[i] = on ? static_cast<float>(0.3 * std::sin(phase)) : 0.0f;
            }
            resonator.FilterBlock(in.data(), BlockSize, out.data());
            df.Process(out, Open, centre);
        }
        ASSERT_GE(df.DfHistoryIndex(), 5) << offset;
        EXPECT_NEAR(df.DfMean(), offset, 0.005) << offset;
    }
}

TEST(DfMeasurement, HistoryIndexWrapsAfter1024Readings) {
    DfMeter df;
    int block = 0;
    while (df.DfReadings() < 1023)
        df.Process(Narrow(2900, block++), Open, Centre);
    EXPECT_EQ(df.DfHistoryIndex(), 1023);
    while (df.DfReadings() < 1024)
        df.Process(Narrow(2900, block++), Open, Centre);
    EXPECT_EQ(df.DfHistoryIndex(), 0);
    EXPECT_EQ(df.DfReadings(), 1024);
}

TEST(DfMeasurement, MeanAndSpreadDivideByTheNumberOfReadings) {
    struct Case {
        std::vector<double> Readings;
        double Mean, Spread;
    } cases[] = {
        {{}, 0, 0},
        {{0.0}, 0, 0},  // a reading of exactly 0.0 is stored, but as an empty entry
        {{2.0, 0.0}, 2.0, 0},
        {{1, 2, 0, 3, 4}, 2.5, 3 * std::sqrt(5.0) / 4},
    };
    for (const Case& c : cases) {
        DfMeter::History history{};
        std::copy(c.Readings.begin(), c.Readings.end(), history.begin());
        const DfMeter::Summary s = DfMeter::Summarise(history);
        EXPECT_DOUBLE_EQ(s.Mean, c.Mean) << c.Readings.size();
        EXPECT_DOUBLE_EQ(s.Spread, c.Spread) << c.Readings.size();
    }
}

// The mean and spread as they have always been computed: the float sum
// taken through double, the squares in double.
DfMeter::Summary PlainSummary(const DfMeter::History& history) {
    int n = 0;
    float s = 0;
    for (double entry : history)
        if (entry != 0) {
            ++n;
            s = static_cast<float>(s + entry);
        }
    const double mean = n > 0 ? static_cast<double>(s / static_cast<float>(n)) : 0.0;
    double q = 0;
    for (double entry : history)
        if (entry != 0)
            q += (entry - mean) * (entry - mean);
    return {mean, n > 0 ? 3 * std::sqrt(q) / n : 0.0};
}

TEST(DfMeasurement, SummaryIsBitForBitThePlainOneOnAnyReadings) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> scale(-12, 12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int round = 0; round < 200; ++round) {
        DfMeter::History history{};
        const int filled = static_cast<int>(rng() % (DfMeter::DfHistorySize + 1));
        for (int i = 0; i < filled; ++i)
            history[i] = (rng() % 7 == 0) ? 0.0 : std::ldexp(unit(rng), scale(rng));
        const DfMeter::Summary got = DfMeter::Summarise(history);
        const DfMeter::Summary want = PlainSummary(history);
        ASSERT_EQ(got.Mean, want.Mean) << round;
        ASSERT_EQ(got.Spread, want.Spread) << round;
    }
}

// Every pair of neighbouring samples of which exactly one is below 0 (0 is
// not) is a sign change, the step from the previous counted block included.
TEST(DfMeasurement, SignChangesAreThoseOfEveryPairOfTheBlock) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    float previous = 0;
    int64_t plain = 0;
    DfMeter df;
    for (int round = 0; round < 50; ++round) {
        receiver::SampleBlock y;
        for (float& v : y)
            v = unit(rng);
        y[3] = -0.0f;  // not below 0
        y[5] = 0.0f;
        if (round > 0)
            plain += (previous < 0) != (y[0] < 0);
        for (int k = 0; k + 1 < BlockSize; ++k)
            plain += (y[k] < 0) != (y[k + 1] < 0);
        previous = y[BlockSize - 1];
        df.Process(y, Open, Centre);
        ASSERT_EQ(df.SignChanges(), plain) << round;
    }
}

TEST(DfMeasurement, StationChangeRestartsStretchesButKeepsMeanAndSpread) {
    DfMeter df;
    for (int block = 0; block < 25; ++block)
        df.Process(Narrow(2831.4, block), Open, Centre);
    const double mean = df.DfMean();
    ASSERT_NE(mean, 0.0);
    ASSERT_GT(df.PendingSamples(), 0.0);
    df.RestartStatistics();
    EXPECT_EQ(df.PendingSamples(), 0.0);
    EXPECT_EQ(df.PendingHalfCycles(), 0.0);
    EXPECT_EQ(df.SignChanges(), 0);
    EXPECT_EQ(df.DfHistoryIndex(), 0);
    EXPECT_EQ(df.DfReadings(), 0);
    EXPECT_EQ(df.DfHistory()[1], 0.0);
    EXPECT_EQ(df.DfMean(), mean);

    df.Reset();
    EXPECT_EQ(df.DfMean(), 0.0);
    EXPECT_EQ(df.DfSpread(), 0.0);
}

TEST(DfMeasurement, ToneOffTheResonatorReadsItsOffset) {
    for (double offset : {0.0, 1.0, -1.0}) {
        Chain chain;
        chaintest::Audio audio(3);
        audio.NoiseSigma = 0.03;  // some noise, or the two resonators read alike
        for (int block = 0; block < 150; ++block) {
            chaintest::Load(chain.Loop, audio.Tone(BlockSize, 2830.4 + offset).data());
            chain.Loop.ProcessBlock();
        }
        const DfMeter& df = chain.Loop.DfMeasurement();
        EXPECT_GT(chain.Loop.Filters().Result().SnrDb, 3);
        EXPECT_GT(df.DfHistoryIndex(), 20);
        EXPECT_NEAR(df.DfMean(), offset, 0.01) << offset;
        EXPECT_LE(std::abs(df.DfMean() - offset), df.DfSpread()) << offset;
    }
}

// The whole chain on generated signals, two minutes at 20 dB: dF within
// 0.05 Hz of the truth and within its own spread, on every dial, at tuning
// errors that give the tone a whole number of cycles per block (df 0 and
// +-10 Hz on the long-wave dials, where counting over whole blocks was off
// by up to a hertz) and at others.
TEST(DfMeasurement, TheChainReadsTheTuningErrorOnEveryDial) {
    struct Case {
        int Dial;
        double Df;
    } cases[] = {
        {136000, 0.0},  {136000, -10.0}, {136000, 10.0}, {136000, 0.4}, {136000, -5.0},
        {136000, 3.7},  {135500, 0.0},   {135500, -7.3}, {135000, 0.0}, {135000, 10.0},
        {135000, -2.2}, {9995, 0.0},     {9995, -10.0},  {9995, 6.1},
    };
    for (const Case& c : cases) {
        tools::GenOptions o;
        o.Dial = c.Dial;
        o.Start = platform::ParseUtc("2026-05-04T10:00:00.0437Z").value();
        o.DurationSeconds = 120;
        o.SnrDb = 20;
        o.DfHz = c.Df;
        o.Seed = 77;
        tools::SignalGenerator g(o);
        support::ChainFeeder chain(c.Dial, o.Start);
        chain.Settings.WEAK_DECODER = false;
        chain.Feed(g.RenderAll());
        const receiver::StationFilters& s = receiver::ForDial(c.Dial);
        const double truth = s.LowerToneHz + c.Df - s.NarrowCentreHz;
        const DfMeter& df = chain.Loop.DfMeasurement();
        EXPECT_NEAR(df.DfMean(), truth, 0.05) << c.Dial << " df " << c.Df;
        EXPECT_LE(std::abs(df.DfMean() - truth), df.DfSpread()) << c.Dial << " df " << c.Df;
    }
}
