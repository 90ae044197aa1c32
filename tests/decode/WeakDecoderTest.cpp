// The weak-signal decoder: on its own as a stage, and beside the character
// receiver in the real chain, on generated signals and the off-air recording.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decode/StationDecoder.h"
#include "decode/WeakDecoder.h"
#include "platform/LocalTime.h"
#include "platform/SignalConstants.h"
#include "platform/UtcText.h"
#include "tests/support/ChainFeeder.h"
#include "tools/AirFormat.h"
#include "tools/SignalGen.h"

namespace {

using tools::GenOptions;
using tools::SignalGenerator;
using tools::Transmission;

constexpr int BlockSize = platform::BlockSize;
constexpr double SampleRate = platform::SampleRate;

platform::UtcTime At(const char* text) {
    return platform::ParseUtc(text).value();
}

GenOptions Signal(int dial, double snr, double seconds, uint64_t seed) {
    GenOptions o;
    o.Dial = dial;
    o.Start = At("2026-05-04T10:00:00Z");
    o.DurationSeconds = seconds;
    o.SnrDb = snr;
    o.Seed = seed;
    return o;
}

std::vector<decode::WeakTelegram> RunStage(const std::vector<float>& audio, int dial) {
    const decode::DialInfo& tones = *decode::FindDial(dial);
    decode::WeakDecoder stage(decode::WeakDecoderSettings{tones.LowerToneHz, tones.UpperToneHz});
    std::vector<decode::WeakTelegram> found;
    for (size_t b = 0; (b + 1) * BlockSize <= audio.size(); ++b) {
        const auto& r = stage.ProcessBlock(&audio[b * BlockSize]);
        found.insert(found.end(), r.Telegrams.begin(), r.Telegrams.begin() + r.Count);
    }
    return found;
}

const Transmission* Sent(const SignalGenerator& g, const decode::WeakTelegram& t) {
    for (const auto& s : g.Transmissions())
        if (s.What == Transmission::Kind::Time && std::fabs(s.EndFrame - t.EndSample) < 120)
            return &s;
    return nullptr;
}

// A telegram the stage hands on is one that was sent, byte for byte.
void ExpectAllSent(const SignalGenerator& g, const std::vector<decode::WeakTelegram>& found) {
    for (const auto& t : found) {
        const Transmission* s = Sent(g, t);
        ASSERT_NE(s, nullptr) << "no telegram ends near sample " << t.EndSample;
        EXPECT_EQ(tools::HexBytes(t.Bytes.data(), t.Bytes.size()),
                  tools::HexBytes(s->Bytes.data(), s->Bytes.size()));
    }
}

}  // namespace

// Once a telegram has been decoded, the expected ones are found far below
// what characters decided one by one need, each once the periods after it
// have confirmed it: the signal runs on for those.
TEST(WeakDecoderTest, FollowsASignalThatFadesAfterTheFirstTelegrams) {
    struct Case {
        double Snr;
        int AtLeast;  // of the 14 telegrams in the two minutes after the fade
    };
    for (const Case c : {Case{-6, 14}, Case{-9, 12}}) {
        SCOPED_TRACE(c.Snr);
        const GenOptions weak = Signal(136000, c.Snr, 15 + 120 + 180, 7);
        GenOptions strong = weak;
        strong.SnrDb = 20;
        std::vector<float> audio = SignalGenerator(weak).RenderAll();
        const std::vector<float> first = SignalGenerator(strong).RenderAll();
        std::copy(first.begin(), first.begin() + 15 * 12000, audio.begin());

        support::ChainFeeder chain(136000, weak.Start);
        chain.Feed(audio);
        std::set<int64_t> sent, counted;
        const SignalGenerator plan(weak);
        for (const auto& t : plan.Transmissions())
            if (t.What == Transmission::Kind::Time) {
                const int64_t local =
                    t.StatedUtc + 3600 * (platform::IsEuSummerTime(t.StatedUtc) ? 2 : 1);
                sent.insert(local);
                if (t.StartSeconds > 15 && t.EndSeconds < 155)
                    counted.insert(local);
            }
        int found = 0;
        for (const int64_t local : chain.HandedOnTimes()) {
            EXPECT_EQ(sent.count(local), 1u) << "a time that was never sent";
            found += static_cast<int>(counted.count(local));
        }
        EXPECT_GE(found, c.AtLeast);
    }
}

// dT must not move when one decoder takes over from the other: the stage's
// end plus the receiver's lag reads as the receiver's own dT, and the end
// itself scatters far less.
TEST(WeakDecoderTest, EndAgreesWithTheReceiversLagAndScattersLittle) {
    const GenOptions o = Signal(136000, 20, 120, 3);
    SignalGenerator g(o);
    const std::vector<float> audio = g.RenderAll();
    support::ChainFeeder chain(136000, o.Start);
    chain.Settings.WEAK_DECODER = false;
    chain.Feed(audio);
    const auto found = RunStage(audio, 136000);
    ASSERT_GE(found.size(), 10u);
    ASSERT_EQ(chain.RawDt.size(), 12u);
    ExpectAllSent(g, found);

    double receiver = 0, weak = 0;
    for (double dt : chain.RawDt)
        receiver += dt / chain.RawDt.size();
    for (const auto& t : found)
        weak += ((t.EndSample - Sent(g, t)->EndFrame) / SampleRate +
                 decode::StationDecoder::ChainLag(true)) /
                found.size();
    EXPECT_NEAR(weak, receiver, 0.0003);

    for (const double snr : {10.0, 0.0}) {
        SignalGenerator noisy(Signal(136000, snr, 180, 5));
        const auto telegrams = RunStage(noisy.RenderAll(), 136000);
        ASSERT_GE(telegrams.size(), 14u) << snr;
        double sum = 0, squares = 0;
        for (const auto& t : telegrams) {
            const double e = (t.EndSample - Sent(noisy, t)->EndFrame) / SampleRate;
            sum += e;
            squares += e * e;
        }
        const double n = static_cast<double>(telegrams.size());
        const double sd = std::sqrt(squares / n - (sum / n) * (sum / n));
        EXPECT_LT(std::fabs(sum / n), 0.00002) << snr << " dB: bias";
        EXPECT_LT(sd, snr > 5 ? 0.00004 : 0.00008) << snr << " dB: scatter";
    }
}

// What must never give a telegram: noise alone on every dial, and a signal
// whose tones are swapped (a receiver in the other side band).
TEST(WeakDecoderTest, NoiseAndSwappedTonesGiveNothing) {
    std::mt19937_64 rng(11);
    std::normal_distribution<float> gauss(0, 0.05f);
    std::vector<float> noise(static_cast<size_t>(20 * 60 * SampleRate));
    for (float& x : noise)
        x = gauss(rng);
    for (int dial : {136000, 135500, 135000})
        EXPECT_TRUE(RunStage(noise, dial).empty()) << dial;

    // Multiplying by (-1)^n mirrors the band at 3000 Hz: 2830 and 3170 Hz trade places.
    std::vector<float> swapped = SignalGenerator(Signal(136000, 10, 180, 9)).RenderAll();
    for (size_t n = 1; n < swapped.size(); n += 2)
        swapped[n] = -swapped[n];
    EXPECT_TRUE(RunStage(swapped, 136000).empty());
}

// Each telegram dial with its own tones, a mistuned receiver, other traffic
// and clicks: whatever the stage hands on is exactly what was sent.
TEST(WeakDecoderTest, HandsOnOnlyWhatWasSent) {
    struct Case {
        int Dial;
        double Snr;
        double DfHz;
        bool Traffic;
        double Impulses;
        int AtLeast;  // of 18; the first few go by while characters are decided one by one
    };
    const Case cases[] = {
        {136000, 1, 0, true, 0, 12},
        {135500, 1, 5, false, 0, 12},
        {135000, 1, -5, false, 0, 12},
        {136000, 1, 0, false, 2, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dial);
        GenOptions o = Signal(c.Dial, c.Snr, 180, 21);
        o.DfHz = c.DfHz;
        o.Traffic = c.Traffic;
        o.ImpulsesPerSecond = c.Impulses;
        o.LevelDbfs = c.Impulses > 0 ? -35 : -20;
        SignalGenerator g(o);
        const auto found = RunStage(g.RenderAll(), c.Dial);
        EXPECT_GE(static_cast<int>(found.size()), c.AtLeast);
        ExpectAllSent(g, found);
    }
}

TEST(WeakDecoderTest, OffAirRecording) {
    const std::filesystem::path path =
        std::filesystem::path(HORAVEX_FIXTURES_DIR) / "dcf39-offair-136000.wav";
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        GTEST_SKIP() << "no fixtures folder beside the project";
    std::vector<float> audio(static_cast<size_t>(info.frames));
    sf_readf_float(file, audio.data(), info.frames);
    sf_close(file);

    const std::vector<std::string> sent = {
        "68 0A 0A 68 07 00 00 00 58 26 87 34 0A 19 63 16",
        "68 0A 0A 68 17 00 00 00 80 26 87 34 0A 19 9B 16",
        "68 0A 0A 68 27 00 00 00 A8 26 87 34 0A 19 D3 16",
    };
    const auto found = RunStage(audio, 136000);
    ASSERT_EQ(found.size(), sent.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(tools::HexBytes(found[i].Bytes.data(), 16), sent[i]);
    // On the air the telegrams are 10.0 s apart.
    EXPECT_NEAR(found[2].EndSample - found[0].EndSample, 240000, 6);
}
