#include "dsp/Filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/Convolve.h"

using dsp::FilterDesignError;
using dsp::TFilter;
using dsp::TIIRBPF2;

namespace {

constexpr double Rate = 12000;
constexpr double Pi = std::numbers::pi;

float Hz(double hz) {
    return static_cast<float>(hz / Rate);
}

// The FIR as plainly defined: shift the delay line, then one sum in tap order.
class PlainFir {
  public:
    explicit PlainFir(const TFilter& f)
        : Taps(f.GetTaps(), f.GetTaps() + f.GetTapCount()), Line(Taps.size(), 0.0f) {}
    void FilterBlock(const float* in, int count, float* out) {
        const int n = static_cast<int>(Taps.size());
        for (int i = 0; i < count; ++i) {
            for (int j = n - 2; j >= 0; --j)
                Line[j + 1] = Line[j];
            Line[0] = in[i];
            float y = 0;
            for (int j = 0; j < n; ++j)
                y += Line[j] * Taps[j];
            out[i] = y;
        }
    }

  private:
    std::vector<float> Taps;
    std::vector<float> Line;
};

// Audio like the receiver's: two FSK tones, noise, a few impulses.
std::vector<float> RealisticAudio(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<float> out(frames);
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const bool mark = ((i / 60) * 2654435761u >> 7) & 1;
        phase += 2 * Pi * (mark ? 2830.0 : 3170.0) / Rate;
        double x = 0.3 * std::sin(phase) + noise(rng);
        if (i % 977 == 500)
            x = 0.95;
        out[i] = static_cast<float>(x);
    }
    return out;
}

bool BitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Amplitude of a steady sine of `hz` after the filter has settled.
template <class Filter>
double SineGain(Filter& filter, double hz) {
    const int frames = 24000;
    std::vector<float> x(frames), y(frames);
    for (int i = 0; i < frames; ++i)
        x[i] = static_cast<float>(std::sin(2 * Pi * hz * i / Rate));
    filter.FilterBlock(x.data(), frames, y.data());
    double power = 0;
    for (int i = frames / 2; i < frames; ++i)
        power += double(y[i]) * y[i];
    return std::sqrt(2 * power / (frames / 2));
}

double Db(double gain) {
    return 20 * std::log10(gain);
}

}  // namespace

TEST(TFilter, TapCountFollowsTheWidthUpToTheCap) {
    struct Case {
        float Width;
        int Taps;
    } cases[] = {{0.25f, 37},   {0.15f, 62},   {0.1451f, 64},
                 {0.1449f, 65}, {Hz(400), 65}, {Hz(100), 65}};
    for (const Case& c : cases) {
        TFilter f(0.2f - c.Width / 2, 0.2f + c.Width / 2);
        EXPECT_EQ(f.GetTapCount(), c.Taps) << "width " << c.Width;
    }
}

TEST(TFilter, EveryStationFilterStartsAtZeroAndItsTapsAddUpToOne) {
    const double bands[][2] = {{2630, 3030}, {2970, 3370}, {3130, 3530}, {3470, 3870},
                               {230, 630},   {570, 970},   {950, 1050},  {1450, 1550}};
    for (const auto& b : bands) {
        TFilter f(Hz(b[0]), Hz(b[1]));
        EXPECT_EQ(f.GetTaps()[0], 0.0f) << b[0];
        double sum = 0;
        for (int i = 0; i < f.GetTapCount(); ++i)
            sum += std::fabs(f.GetTaps()[i]);
        EXPECT_NEAR(sum, 1.0, 1e-5) << b[0];
    }
}

TEST(TFilter, ReversedEdgesBuildTheSameFilterAndTheCentreIsTheFloatMean) {
    TFilter up(Hz(2630), Hz(3030)), down(Hz(3030), Hz(2630));
    EXPECT_EQ(up.GetCentre(), down.GetCentre());
    ASSERT_EQ(up.GetTapCount(), down.GetTapCount());
    EXPECT_EQ(std::memcmp(up.GetTaps(), down.GetTaps(), sizeof(float) * up.GetTapCount()), 0);
    // The float edges put the centre just below 2830 Hz.
    EXPECT_LT(up.GetCentre() * Rate, 2830.0);
    EXPECT_NEAR(up.GetCentre() * Rate, 2829.99998, 2e-5);
}

TEST(TFilter, ResponseAroundTheCentre) {
    TFilter atCentre(Hz(2630), Hz(3030));
    const double centreGain = SineGain(atCentre, 2830);
    EXPECT_NEAR(centreGain, 0.785, 0.01);  // the absolute values of the taps add up to 1

    struct Case {
        double OffsetHz;
        double DbBelowCentre;
        double Tolerance;
    } cases[] = {{155, 3, 0.3}, {-155, 3, 0.3}, {340, 17, 0.5}, {-340, 17, 0.5}, {1000, 60, 4}};
    for (const Case& c : cases) {
        TFilter f(Hz(2630), Hz(3030));
        EXPECT_NEAR(Db(centreGain) - Db(SineGain(f, 2830 + c.OffsetHz)), c.DbBelowCentre,
                    c.Tolerance)
            << c.OffsetHz << " Hz";
    }
}

TEST(TFilter, AnySplitIntoCallsMatchesThePlainDefinitionBitForBit) {
    const std::vector<float> audio = RealisticAudio(12000, 7);
    const std::vector<std::vector<int>> splits = {
        {1200}, {600, 600}, {1, 31, 32, 33, 1103}, {12000}, {0, 5, 2395}};
    for (const auto& split : splits) {
        TFilter fast(Hz(2630), Hz(3030));
        PlainFir plain(fast);
        std::vector<float> a(audio.size()), b(audio.size());
        plain.FilterBlock(audio.data(), static_cast<int>(audio.size()), b.data());
        size_t at = 0;
        while (at < audio.size()) {
            for (int n : split) {
                n = std::min<int>(n, static_cast<int>(audio.size() - at));
                fast.FilterBlock(audio.data() + at, n, a.data() + at);
                at += n;
            }
        }
        EXPECT_TRUE(BitIdentical(a, b)) << "split starting with " << split.front();
    }
}

// Each path this processor can take (the portable one on every processor)
// gives the plain sums, bit for bit: fewer outputs than one vector group, a
// whole number of groups, and a last group that overlaps the one before.
TEST(Convolve, EveryPathGivesThePlainSumsBitForBit) {
    const std::vector<float> audio = RealisticAudio(1400, 11);
    const std::vector<float> taps = RealisticAudio(65, 12);
    const int tapCounts[] = {1, 2, 7, 33, 65};
    const int counts[] = {1, 3, 31, 32, 33, 64, 127, 128, 129, 300, 1200};
    for (const dsp::ConvolvePath& path : dsp::ConvolvePaths()) {
        for (int n : tapCounts) {
            for (int count : counts) {
                SCOPED_TRACE(testing::Message()
                             << path.Name << ", " << n << " taps, " << count << " outputs");
                std::vector<float> plain(count), fast(count + 1, -7.0f);
                for (int k = 0; k < count; ++k) {
                    float y = 0;
                    for (int j = 0; j < n; ++j)
                        y += audio[n - 1 + k - j] * taps[j];
                    plain[k] = y;
                }
                path.Run(audio.data(), taps.data(), n, count, fast.data());
                EXPECT_EQ(fast[count], -7.0f) << "written past the end";
                fast.pop_back();
                EXPECT_TRUE(BitIdentical(fast, plain));
            }
        }
    }
    EXPECT_STREQ(dsp::ConvolvePaths().front().Name, "portable");
}

TEST(TFilter, FiltersInPlace) {
    std::vector<float> audio = RealisticAudio(2400, 3);
    TFilter a(Hz(950), Hz(1050)), b(Hz(950), Hz(1050));
    std::vector<float> out(audio.size());
    a.FilterBlock(audio.data(), 2400, out.data());
    b.FilterBlock(audio.data(), 2400, audio.data());
    EXPECT_TRUE(BitIdentical(out, audio));
}

TEST(TFilter, RefusesDegenerateDesigns) {
    const float designs[][2] = {{0.2f, 0.2f}, {0.0f, 0.0f}, {-0.1f, 0.1f},  {0.4f, 0.6f},
                                {0.5f, 0.5f}, {NAN, 0.2f},  {-20.0f, 20.5f}};
    for (const auto& d : designs)
        EXPECT_THROW(TFilter(d[0], d[1]), FilterDesignError) << d[0] << " " << d[1];
}

TEST(TIIRBPF2, CoefficientsOfTheStationResonators) {
    struct Case {
        double F, Bw, A0, A1, A2, B1, B2;
    } cases[] = {
        {2830.4, 50, 0.0124143, 0.0000152, -0.0124295, 0.1751542, -0.9751562},
        {2830.4, 500, 0.1164272, 0.0015206, -0.1179478, 0.1552000, -0.7656250},
        {1000, 50, 0.0119169, 0.0010100, -0.0129269, 1.7104002, -0.9751562},
        {1000, 500, 0.0666867, 0.1010016, -0.1676883, 1.5155444, -0.7656250},
    };
    for (const Case& c : cases) {
        TIIRBPF2 r(Hz(c.F), Hz(c.Bw));
        EXPECT_NEAR(r.a0, c.A0, 6e-8) << c.F << "/" << c.Bw;
        EXPECT_NEAR(r.a1, c.A1, 6e-8) << c.F << "/" << c.Bw;
        EXPECT_NEAR(r.a2, c.A2, 6e-8) << c.F << "/" << c.Bw;
        EXPECT_NEAR(r.b1, c.B1, 6e-8) << c.F << "/" << c.Bw;
        EXPECT_NEAR(r.b2, c.B2, 6e-8) << c.F << "/" << c.Bw;
        EXPECT_EQ(r.GetCentre(), Hz(c.F));
    }
}

TEST(TIIRBPF2, ResponseAtTheCentreAndAtTheOtherTone) {
    struct Case {
        double Bw, OffsetHz, Gain, Tolerance;
    } cases[] = {
        {50, 0, 1.0, 0.01}, {500, 0, 1.0, 0.01}, {50, 340, 0.07, 0.01}, {500, 340, 0.6, 0.03}};
    for (const Case& c : cases) {
        TIIRBPF2 r(Hz(2830.4), Hz(c.Bw));
        EXPECT_NEAR(SineGain(r, 2830.4 + c.OffsetHz), c.Gain, c.Tolerance)
            << c.Bw << " Hz wide, " << c.OffsetHz << " Hz off";
    }
}

TEST(TIIRBPF2, ImpulseResponseStartsWithA0ThenA1PlusB1A0) {
    TIIRBPF2 r(Hz(2830.4), Hz(50));
    EXPECT_EQ(r.Step(1.0f), r.a0);
    EXPECT_EQ(r.Step(0.0f), r.a1 + r.b1 * r.a0);
}

TEST(TIIRBPF2, BlocksAndPairsMatchStepBitForBit) {
    const std::vector<float> audio = RealisticAudio(6000, 11);
    const int n = static_cast<int>(audio.size());
    TIIRBPF2 stepped(Hz(2830.4), Hz(50)), split(stepped), narrow(stepped),
        wide(Hz(2830.4), Hz(500)), wideStepped(wide);
    std::vector<float> expect(n), expectWide(n), got(n), gotNarrow(n), gotWide(n);
    for (int i = 0; i < n; ++i) {
        expect[i] = static_cast<float>(stepped.Step(audio[i]));
        expectWide[i] = static_cast<float>(wideStepped.Step(audio[i]));
    }
    split.FilterBlock(audio.data(), 1, got.data());
    split.FilterBlock(audio.data() + 1, 0, got.data() + 1);
    split.FilterBlock(audio.data() + 1, n - 1, got.data() + 1);
    for (int at = 0; at < n; at += 1200)
        dsp::FilterBlockPair(narrow, wide, audio.data() + at, 1200, gotNarrow.data() + at,
                             gotWide.data() + at);
    EXPECT_TRUE(BitIdentical(got, expect));
    EXPECT_TRUE(BitIdentical(gotNarrow, expect));
    EXPECT_TRUE(BitIdentical(gotWide, expectWide));
}

TEST(TIIRBPF2, RefusesDegenerateDesigns) {
    const float designs[][2] = {{0.0f, Hz(50)},   {Hz(1000), 1.0f / 3.0f}, {Hz(1000), 0.5f},
                                {Hz(1000), 0.0f}, {0.5f, Hz(50)},          {NAN, Hz(50)}};
    for (const auto& d : designs)
        EXPECT_THROW(TIIRBPF2(d[0], d[1]), FilterDesignError) << d[0] << " " << d[1];
}
