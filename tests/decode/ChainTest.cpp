// The whole receiving chain: generated station signals through the loop's
// filters and demodulator into the decoder step, against a virtual clock
// that reads the true time (the audio read so far) plus a chosen offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/RecordingDisplay.h"
#include "platform/UtcText.h"
#include "platform/VirtualClock.h"
#include "receiver/ProcessingThread.h"
#include "receiver/StationFilters.h"
#include "tests/support/ChainFeeder.h"
#include "tools/SignalGen.h"

namespace {

using platform::UtcTime;

constexpr int BlockSize = platform::BlockSize;
constexpr int64_t Ns = 1'000'000'000;
constexpr int64_t BlockNs = Ns / 10;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

using support::ChainFeeder;

tools::GenOptions Options(int dial, UtcTime start, double seconds) {
    tools::GenOptions o;
    o.Dial = dial;
    o.Start = start;
    o.DurationSeconds = seconds;
    o.SnrDb = 25;
    o.LevelDbfs = -20;
    return o;
}

std::string Shown(int64_t localSeconds) {
    const auto f = platform::SplitUtc(localSeconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.Day, f.Month, f.Year,
                  f.Hour, f.Minute, f.Second);
    return text;
}

// Every telegram decodes to the time it states, and dT is the clock's offset
// plus the chain's fixed lag: one bit of the end test after the stop bit plus
// the filters' and the demodulator's delay.
TEST(ChainTest, TelegramsGiveTheirTimeAndTheOffsetPlusAFixedLag) {
    struct Case {
        int Dial;
        const char* When;
        bool Summer;
        int64_t OffsetNs;
    };
    const Case cases[] = {
        {136000, "2026-01-15T11:58:03.37Z", false, 250'000'000},
        {135500, "2026-07-15T21:21:58.81Z", true, -3'123'456'789},
        {135000, "2026-01-15T20:59:57.05Z", false, 17'000'000},
    };
    std::vector<double> lags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dial);
        const UtcTime start = *platform::ParseUtc(c.When);
        tools::SignalGenerator gen(Options(c.Dial, start, 65));
        ChainFeeder rig(c.Dial, start, c.OffsetNs);
        rig.Feed(gen);

        std::vector<int64_t> stated;
        for (const auto& t : gen.Transmissions())
            if (t.What == tools::Transmission::Kind::Time)
                stated.push_back(t.StatedUtc);
        const auto lines = rig.Display.StatusLines();
        ASSERT_EQ(lines.size(), stated.size());
        ASSERT_EQ(rig.RawDt.size(), stated.size());
        for (size_t i = 0; i < stated.size(); ++i) {
            const int64_t local = stated[i] + 3600 * (c.Summer ? 2 : 1);
            EXPECT_NE(lines[i].find(Shown(local)), std::string::npos) << lines[i];
            lags.push_back(rig.RawDt[i] - c.OffsetNs * 1e-9);
        }
    }
    const auto [lo, hi] = std::minmax_element(lags.begin(), lags.end());
    const double mean = std::accumulate(lags.begin(), lags.end(), 0.0) / lags.size();
    std::printf("telegram lag: mean %.3f ms, %.3f to %.3f ms over %zu telegrams\n", mean * 1e3,
                *lo * 1e3, *hi * 1e3, lags.size());
    EXPECT_GT(*lo, 0.005);
    EXPECT_LT(*hi, 0.013);
    EXPECT_LT(*hi - *lo, 0.004) << "the lag is fixed, whatever the offset and the station";
}

// The clock is set once enough telegrams agree, and is then right but for the lag.
TEST(ChainTest, SetsTheVirtualClock) {
    const UtcTime start = *platform::ParseUtc("2026-01-15T11:59:51.5Z");
    tools::SignalGenerator gen(Options(136000, start, 75));
    ChainFeeder rig(136000, start, -4'321'000'000);
    rig.Settings.ENABLE = true;
    rig.Settings.DtTolerance.Load(0.05, false);
    rig.Feed(gen);
    const auto steps = rig.Clock.Steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0].OffsetAfterNs * 1e-9, 0, 0.012);
    ASSERT_EQ(rig.Log.Corrections.size(), 1u);
    EXPECT_EQ(rig.Log.Corrections[0].Result, " ");
    EXPECT_NEAR(rig.RawDt.back(), 0, 0.002) << "measured on the clock it set";
}

// The RWM minute pulse ends 0.5 s after the minute; the chain recognises it
// when the first block that is no longer full has been read. Over every
// position of the minute within a block the lag behind the pulse's end:
TEST(ChainTest, RwmRecognitionLag) {
    std::vector<double> lags;
    for (int phase = 0; phase < 20; ++phase) {
        const UtcTime start = UtcTime::FromNanoseconds(
            platform::UtcFromFields(2026, 1, 15, 11, 59, 5) * Ns + phase * 5'000'000);
        tools::GenOptions o = Options(9995, start, 57);
        tools::SignalGenerator gen(o);
        ChainFeeder rig(9995, start, 0);
        rig.Feed(gen);
        ASSERT_EQ(rig.MarkerBlockEnds.size(), 1u) << phase;
        const int64_t minute = platform::UtcFromFields(2026, 1, 15, 12, 0, 0) * Ns;
        lags.push_back((rig.MarkerBlockEnds[0] - minute) * 1e-9 - 0.5);
    }
    const auto [lo, hi] = std::minmax_element(lags.begin(), lags.end());
    const double mean = std::accumulate(lags.begin(), lags.end(), 0.0) / lags.size();
    std::printf("RWM recognition lag: mean %.3f s, %.3f to %.3f s\n", mean, *lo, *hi);
    EXPECT_NEAR(mean + 0.5, decode::RwmDecoder::RecognitionSeconds, 0.01);
    EXPECT_LT(*hi - *lo, 0.11) << "block timing alone spreads it";
}

// x is the clock's offset in whole seconds; the fourth agreeing marker
// corrects it, keeping the fraction.
TEST(ChainTest, RwmOffsets) {
    const UtcTime start = *platform::ParseUtc("2026-01-15T11:59:50.033Z");
    for (int offset : {0, 3, -7}) {
        SCOPED_TRACE(offset);
        const int64_t offsetNs = offset * Ns + 250'000'000;
        tools::SignalGenerator gen(Options(9995, start, 260));
        ChainFeeder rig(9995, start, offsetNs);
        rig.Settings.ENABLE = true;
        rig.Settings.COUNT_DT_EQUAL = 3;
        // x for seconds 0.25 off rounds to the whole offset.
        rig.Feed(gen);
        const auto lines = rig.Display.StatusLines();
        ASSERT_GE(lines.size(), 3u);
        char first[64];
        std::snprintf(first, sizeof first, "RWM time: dT=%d s  cnt=0", offset);
        EXPECT_EQ(lines[0], offset == 0 ? "RWM time: dT=0 s  cnt=1" : std::string(first));
        const auto steps = rig.Clock.Steps();
        if (offset == 0) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].OffsetBeforeNs - steps[0].OffsetAfterNs, offset * Ns);
        EXPECT_EQ(rig.Clock.OffsetNs(), 250'000'000);
    }
}

// Noise alone, for hours, through the whole chain: no telegram passes, the
// clock is never set, whatever the decoders make of it.
void RunNoise(int dial, double hours) {
    const UtcTime start{platform::UtcFromFields(2026, 1, 15, 11, 0, 0), 0};
    ChainFeeder rig(dial, start, 5 * Ns);
    rig.Settings.ENABLE = true;
    rig.Settings.COUNT_DT_EQUAL = 2;
    rig.Settings.PARITY_CHECK_ENABLE = true;
    rig.Settings.DtTolerance.Load(0.01, false);
    std::mt19937_64 rng(static_cast<uint64_t>(dial));
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    std::vector<float> chunk(BlockSize * 600);
    const auto blocks = static_cast<int64_t>(hours * 36000);
    for (int64_t done = 0; done < blocks; done += 600) {
        for (float& x : chunk) {
            x = gauss(rng);
            if ((rng() & 0xFFFF) == 0)
                x = 0.9f;  // a click now and then
        }
        rig.Feed(chunk.data(), chunk.size());
    }
    EXPECT_TRUE(rig.Clock.Steps().empty());
    EXPECT_TRUE(rig.RawDt.empty()) << "no telegram passed its checks";
    EXPECT_TRUE(rig.Log.Corrections.empty());
    EXPECT_TRUE(rig.Log.RwmLines.empty());
}

TEST(ChainTest, TwoHoursOfNoiseNeverSetTheClock) {
    RunNoise(136000, Sanitized ? 0.5 : 2.0);
}

TEST(ChainTest, AnHourOfNoiseOnRwmNeverSetsTheClock) {
    RunNoise(9995, Sanitized ? 0.25 : 1.0);
}

}  // namespace
