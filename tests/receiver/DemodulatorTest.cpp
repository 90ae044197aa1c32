// The demodulator's decisions, fed straight with tone filter outputs.
#include "receiver/Demodulator.h"

#include <gtest/gtest.h>

#include <random>

#include "ChainFixture.h"

using chaintest::BlockSize;
using chaintest::Chain;
using decode::ReceiveMode;
using receiver::Demodulator;
using receiver::SampleBlock;

namespace {

// Fir1Out/Fir2Out such that |Fir1Out| - |Fir2Out| is `difference(i)`.
struct Difference {
    SampleBlock Fir1Out{}, Fir2Out{};

    template <class Of>
    explicit Difference(Of difference) {
        for (int i = 0; i < BlockSize; ++i) {
            const float d = difference(i);
            Fir1Out[i] = d > 0 ? d : 0.0f;
            Fir2Out[i] = d > 0 ? 0.0f : -d;
        }
    }
};

}  // namespace

TEST(Demodulator, SixStepsToTurnEitherWay) {
    // A long steady run, then a hard swing the other way from sample 600.
    for (float before : {1.0f, -1.0f}) {
        Chain chain;
        Demodulator demod(chain.Settings);
        const Difference in([&](int i) { return i < 600 ? before : -1000 * before; });
        const auto& bits = demod.Process(in.Fir1Out, in.Fir2Out, 0, ReceiveMode::Telegrams);
        const int held = before > 0 ? 1 : 0;
        for (int i = 590; i < 605; ++i)
            ASSERT_EQ(bits[i], held) << i << " " << before;
        EXPECT_EQ(bits[605], 1 - held) << "the sixth step turns it, " << before;
        EXPECT_EQ(demod.DecisionCounter(), before > 0 ? -5 : 6);
    }
}

TEST(Demodulator, ASingleOppositeSampleNeverTurnsTheDecision) {
    for (float steady : {1.0f, -1.0f}) {
        Chain chain;
        Demodulator demod(chain.Settings);
        // One sample swings the discriminator just across zero; the next brings it back.
        const Difference in([&](int i) { return i == 600 ? -10 * steady : steady; });
        const auto& bits = demod.Process(in.Fir1Out, in.Fir2Out, 0, ReceiveMode::Telegrams);
        for (int i = 100; i < BlockSize; ++i)
            ASSERT_EQ(bits[i], steady > 0 ? 1 : 0) << i << " " << steady;
    }
}

TEST(Demodulator, ZeroCountsDownAndTheFirstPositiveSampleGivesOne) {
    Chain chain;
    Demodulator equal(chain.Settings);
    const Difference zero([](int) { return 0.0f; });
    EXPECT_EQ(equal.Process(zero.Fir1Out, zero.Fir2Out, 0, ReceiveMode::Telegrams)[0], 0);
    EXPECT_EQ(equal.DecisionCounter(), -5);

    Demodulator positive(chain.Settings);
    const Difference half([](int) { return 0.5f; });
    EXPECT_EQ(positive.Process(half.Fir1Out, half.Fir2Out, 0, ReceiveMode::Telegrams)[0], 1)
        << "the counter starts at 0";

    positive.Reset();
    EXPECT_EQ(positive.DecisionCounter(), 0);
    EXPECT_EQ(positive.BitBlock()[0], 0);
}

TEST(Demodulator, RwmAlwaysUsesTheOneFilterDetector) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    SampleBlock a, b;
    for (int i = 0; i < BlockSize; ++i) {
        a[i] = u(rng) * ((i / 97) % 2 ? 1.0f : 0.2f);
        b[i] = u(rng) * 0.6f;
    }
    auto decisions = [&](ReceiveMode mode, bool twoFilters) {
        Chain chain;
        chain.Settings.DEMOD_USE_2_FILTERS = twoFilters;
        Demodulator demod(chain.Settings);
        return demod.Process(a, b, 0.8, mode);
    };
    const auto oneFilter = decisions(ReceiveMode::Telegrams, false);
    EXPECT_EQ(decisions(ReceiveMode::Rwm, true), oneFilter);
    EXPECT_EQ(decisions(ReceiveMode::Rwm, false), oneFilter);
    EXPECT_NE(decisions(ReceiveMode::Telegrams, true), oneFilter)
        << "the input must tell the detectors apart";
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
            ASSERT_EQ(chain.Loop.Demod().BitBlock()[i], c.Expected) << c.Hz << " Hz, sample " << i;
    }
}
