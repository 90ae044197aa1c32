// The whole front end on realistic audio: against its plain sample-by-sample
// definition, and as an FSK receiver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ChainFixture.h"
#include "receiver/StationFilters.h"

using chaintest::BlockSize;
using chaintest::Chain;

namespace {

// One block through the chain as plainly written down: shifting FIR delay
// lines, the resonators sample by sample, one sum at a time.
class PlainChain {
  public:
    explicit PlainChain(const receiver::StationFilters& s)
        : Fir1(s.Fraction(s.Fir1LowerHz), s.Fraction(s.Fir1UpperHz)),
          Fir2(s.Fraction(s.Fir2LowerHz), s.Fraction(s.Fir2UpperHz)),
          Narrow(s.Fraction(s.NarrowCentreHz), s.Fraction(s.NarrowWidthHz)),
          Wide(s.Fraction(s.WideCentreHz), s.Fraction(s.WideWidthHz)),
          Line1(Fir1.GetTapCount()),
          Line2(Fir2.GetTapCount()) {}

    void Process(float* x, double factor, bool twoFilters) {
        float sum = 0;
        for (int i = 0; i < BlockSize; ++i)
            sum += std::fabs(x[i]);
        InputLevel = 0.05 * (sum / BlockSize) + 0.95 * InputLevel;
        const double t = factor * InputLevel;
        for (int i = 0; i < BlockSize; ++i)
            if (std::fabs(x[i]) > t)
                x[i] = 0;
        Convolve(Fir1, Line1, x, Out1);
        Convolve(Fir2, Line2, x, Out2);
        for (int i = 0; i < BlockSize; ++i)
            OutN[i] = static_cast<float>(Narrow.Step(x[i]));
        for (int i = 0; i < BlockSize; ++i)
            OutW[i] = static_cast<float>(Wide.Step(x[i]));
        const float m1 = MeanAbs(Out1), m2 = MeanAbs(Out2), mn = MeanAbs(OutN), mw = MeanAbs(OutW);
        Fir1Level = twoFilters ? 0.1 * m1 + 0.9 * Fir1Level : 0.05 * m1 + 0.95 * Fir1Level;
        Fir2Level = 0.1 * m2 + 0.9 * Fir2Level;
        NarrowLevel = 0.3 * mn + 0.7 * NarrowLevel;
        WideLevel = 0.3 * mw + 0.7 * WideLevel;
        if (InputLevel > 0 && NarrowLevel < WideLevel)
            Snr = static_cast<float>(20 * std::log10(NarrowLevel / (WideLevel - NarrowLevel)));
        for (int i = 0; i < BlockSize; ++i) {
            const double p = std::fabs(Out1[i]), q = std::fabs(Out2[i]);
            Two = 0.1 * (p - q) + 0.9 * Two;
            One = 0.1 * (p - 0.5 * Fir1Level) + 0.9 * One;
            Counter += (twoFilters ? Two : One) > 0 ? 1 : -1;
            if (Counter > 6)
                Counter = 6;
            if (Counter < -5)
                Counter = -5;
            Bits[i] = Counter > 0;
        }
    }

    double InputLevel = 0, Fir1Level = 0, Fir2Level = 0, NarrowLevel = 0, WideLevel = 0;
    float Snr = 0;
    double Two = 0, One = 0;
    int Counter = 0;
    std::array<float, BlockSize> Out1{}, Out2{}, OutN{}, OutW{};
    std::array<uint8_t, BlockSize> Bits{};

  private:
    static float MeanAbs(const std::array<float, BlockSize>& y) {
        float s = 0;
        for (float v : y)
            s += std::fabs(v);
        return s / BlockSize;
    }
    static void Convolve(const dsp::TFilter& f, std::vector<float>& line, const float* x,
                         std::array<float, BlockSize>& y) {
        const int n = f.GetTapCount();
        for (int i = 0; i < BlockSize; ++i) {
            for (int j = n - 2; j >= 0; --j)
                line[j + 1] = line[j];
            line[0] = x[i];
            float acc = 0;
            for (int j = 0; j < n; ++j)
                acc += line[j] * f.GetTaps()[j];
            y[i] = acc;
        }
    }

    dsp::TFilter Fir1, Fir2;
    dsp::TIIRBPF2 Narrow, Wide;
    std::vector<float> Line1, Line2;
};

bool Same(const void* a, const void* b, size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

// FSK of 60-sample bits: 1 on the lower tone, 0 on the upper.
std::vector<float> Fsk(chaintest::Audio& audio, const std::vector<int>& bits, double lower,
                       double upper) {
    return audio.Make(static_cast<int>(bits.size()) * 60,
                      [&](long i) { return bits[(i / 60) % bits.size()] ? lower : upper; });
}

}  // namespace

TEST(Chain, MatchesThePlainDefinitionBitForBit) {
    for (bool twoFilters : {true, false}) {
        Chain chain;
        chain.Settings.DEMOD_USE_2_FILTERS = twoFilters;
        PlainChain plain(receiver::ForDial(136000));
        chaintest::Audio audio(9);
        audio.NoiseSigma = 0.05;
        audio.ImpulseEvery = 1733;
        const auto bits = chaintest::RandomBits(2000, 4);
        const std::vector<float> signal = Fsk(audio, bits, 2830, 3170);
        for (int block = 0; block < 100; ++block) {
            float x[BlockSize];
            std::copy_n(signal.begin() + block * BlockSize, BlockSize, x);
            chaintest::Load(chain.Loop, x);
            chain.Loop.ProcessBlock();
            plain.Process(x, chain.Settings.NbThresholdFactor, twoFilters);
            const auto& loop = chain.Loop;
            const auto& tones = loop.Filters();
            const auto& levels = tones.Result();
            ASSERT_TRUE(Same(loop.Signal().data(), x, sizeof x)) << block;
            ASSERT_TRUE(Same(tones.Fir1Out().data(), plain.Out1.data(), sizeof x)) << block;
            ASSERT_TRUE(Same(tones.Fir2Out().data(), plain.Out2.data(), sizeof x)) << block;
            ASSERT_TRUE(Same(tones.NarrowOut().data(), plain.OutN.data(), sizeof x)) << block;
            ASSERT_TRUE(Same(tones.WideOut().data(), plain.OutW.data(), sizeof x)) << block;
            ASSERT_EQ(loop.Demod().BitBlock(), plain.Bits) << block;
            ASSERT_EQ(loop.Blanker().Levels().InputLevel, plain.InputLevel) << block;
            ASSERT_EQ(levels.Fir1Level, plain.Fir1Level) << block;
            ASSERT_EQ(levels.Fir2Level, plain.Fir2Level) << block;
            ASSERT_EQ(levels.NarrowLevel, plain.NarrowLevel) << block;
            ASSERT_EQ(levels.WideLevel, plain.WideLevel) << block;
            ASSERT_EQ(levels.SnrDb, plain.Snr) << block;
        }
    }
}

TEST(Chain, FskBitsComeOutOfTheDemodulatorInOrder) {
    struct Case {
        int Dial;
        double Lower, Upper;
    } cases[] = {{136000, 2830, 3170}, {135500, 3330, 3670}, {135000, 430, 770}};
    for (const Case& c : cases) {
        Chain chain;
        chain.Loop.ReplaceFilters(receiver::ForDial(c.Dial));
        chaintest::Audio audio(2);
        audio.NoiseSigma = 0.02;
        const auto bits = chaintest::RandomBits(600, 8);  // 36000 samples: 30 blocks
        const std::vector<float> signal = Fsk(audio, bits, c.Lower, c.Upper);
        std::vector<uint8_t> stream;
        for (int block = 0; block < 30; ++block) {
            chaintest::Load(chain.Loop, signal.data() + block * BlockSize);
            chain.Loop.ProcessBlock();
            const auto& bits = chain.Loop.Demod().BitBlock();
            stream.insert(stream.end(), bits.begin(), bits.end());
        }
        // Every bit after the first 20 must be read right when sampled at a
        // fixed delay; the delays that do so form the open eye.
        int firstClean = -1, clean = 0;
        for (int delay = 0; delay < 120; ++delay) {
            int errors = 0;
            for (int b = 20; b + 2 < static_cast<int>(bits.size()); ++b)
                errors += stream[b * 60 + 30 + delay] != bits[b];
            if (errors == 0 && firstClean < 0)
                firstClean = delay;
            clean += errors == 0;
        }
        EXPECT_GE(clean, 30) << c.Dial;
        EXPECT_GE(firstClean, 0) << c.Dial;
        EXPECT_LT(firstClean, 60) << c.Dial;
    }
}

TEST(StationFilters, EveryDialBuildsAndItsFir1CentreNamesItsTone) {
    for (const auto& s : receiver::Stations) {
        Chain chain;
        ASSERT_NO_THROW(chain.Loop.ReplaceFilters(s)) << s.Dial;
        EXPECT_EQ(std::lround(chain.Loop.Filters().Fir1().GetCentre() * chaintest::Rate),
                  s.LowerToneHz);
        EXPECT_EQ(chain.Loop.Filters().NarrowResonator().GetCentre(), s.Fraction(s.NarrowCentreHz));
        EXPECT_EQ(&receiver::ForDial(s.Dial), &s);
    }
    EXPECT_EQ(receiver::ForDial(137000).Dial, 136000) << "an unknown dial means 136000";
    EXPECT_EQ(receiver::ForDial(9995).ReceiveMode(), decode::ReceiveMode::Rwm);
}
