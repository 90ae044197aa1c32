// The demodulator's decisions, fed straight with tone filter outputs.
#include <gtest/gtest.h>

#include <random>

#include "ChainFixture.h"

using chaintest::BlockSize;
using chaintest::Chain;

namespace {

// Fir1Out/Fir2Out such that |Fir1Out| - |Fir2Out| is `difference(i)`.
template <class Difference>
void FeedDifference(receiver::ProcessingThread& loop, Difference difference) {
    for (int i = 0; i < BlockSize; ++i) {
        const float d = difference(i);
        loop.Fir1Out[i] = d > 0 ? d : 0.0f;
        loop.Fir2Out[i] = d > 0 ? 0.0f : -d;
    }
}

}  // namespace

TEST(Demodulator, SixStepsToTurnEitherWay) {
    // A long steady run, then a hard swing the other way from sample 600.
    for (float before : {1.0f, -1.0f}) {
        Chain chain;
        FeedDifference(chain.Loop, [&](int i) { return i < 600 ? before : -1000 * before; });
        chain.Loop.Demodulate();
        const int held = before > 0 ? 1 : 0;
        for (int i = 590; i < 605; ++i)
            ASSERT_EQ(chain.Loop.BitBlock[i], held) << i << " " << before;
        EXPECT_EQ(chain.Loop.BitBlock[605], 1 - held) << "the sixth step turns it, " << before;
        EXPECT_EQ(chain.Loop.DecisionCounter, before > 0 ? -5 : 6);
    }
}

TEST(Demodulator, ASingleOppositeSampleNeverTurnsTheDecision) {
    for (float steady : {1.0f, -1.0f}) {
        Chain chain;
        // One sample swings the discriminator just across zero; the next brings it back.
        FeedDifference(chain.Loop, [&](int i) { return i == 600 ? -10 * steady : steady; });
        chain.Loop.Demodulate();
        for (int i = 100; i < BlockSize; ++i)
            ASSERT_EQ(chain.Loop.BitBlock[i], steady > 0 ? 1 : 0) << i << " " << steady;
    }
}

TEST(Demodulator, ZeroCountsDownAndTheFirstPositiveSampleGivesOne) {
    Chain equal;
    FeedDifference(equal.Loop, [](int) { return 0.0f; });
    equal.Loop.Demodulate();
    EXPECT_EQ(equal.Loop.BitBlock[0], 0);
    EXPECT_EQ(equal.Loop.DecisionCounter, -5);

    Chain positive;
    FeedDifference(positive.Loop, [](int) { return 0.5f; });
    positive.Loop.Demodulate();
    EXPECT_EQ(positive.Loop.BitBlock[0], 1) << "the counter starts at 0";
}

TEST(Demodulator, RwmAlwaysUsesTheOneFilterDetector) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> a(BlockSize), b(BlockSize);
    for (int i = 0; i < BlockSize; ++i) {
        a[i] = u(rng) * ((i / 97) % 2 ? 1.0f : 0.2f);
        b[i] = u(rng) * 0.6f;
    }
    auto decisions = [&](int mode, bool twoFilters) {
        Chain chain;
        chain.Loop.ReceiveMode = mode;
        chain.Settings.DEMOD_USE_2_FILTERS = twoFilters;
        chain.Loop.Fir1Level = 0.8;
        std::copy(a.begin(), a.end(), chain.Loop.Fir1Out.begin());
        std::copy(b.begin(), b.end(), chain.Loop.Fir2Out.begin());
        chain.Loop.Demodulate();
        return chain.Loop.BitBlock;
    };
    const auto oneFilter = decisions(1, false);
    EXPECT_EQ(decisions(2, true), oneFilter);
    EXPECT_EQ(decisions(2, false), oneFilter);
    EXPECT_NE(decisions(1, true), oneFilter) << "the input must tell the detectors apart";
}

TEST(Demodulator, SteadyTonesThroughTheFilters) {
    struct Case {
        double Hz;
        bool TwoFilters;
        int Expected;
    } cases[] = {{2830, true, 1}, {2830, false, 1}, {3170, true, 0}};
    for (const Case& c : cases) {
        Chain chain;
        chain.Settings.DEMOD_USE_2_FILTERS = c.TwoFilters;
        chaintest::Audio audio;
        for (int block = 0; block < 10; ++block) {
            chaintest::Load(chain.Loop, audio.Tone(BlockSize, c.Hz).data());
            chain.Loop.ProcessBlock();
        }
        for (int i = 0; i < BlockSize; ++i)
            ASSERT_EQ(chain.Loop.BitBlock[i], c.Expected) << c.Hz << " Hz, sample " << i;
    }
}
