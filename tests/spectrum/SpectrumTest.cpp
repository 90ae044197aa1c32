// The spectrum model of the tuning view, on generated signals: where the
// tones land, the level scale, the marks of each dial and the waterfall rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "receiver/StationFilters.h"
#include "spectrum/Analyser.h"
#include "spectrum/Band.h"
#include "spectrum/Levels.h"
#include "spectrum/Waterfall.h"
#include "tools/SignalGen.h"

namespace spectrum {
namespace {

constexpr int BlockSize = platform::BlockSize;

// Every block of `samples` through an analyser; the recording's history.
RecordingHistory Analyse(const std::vector<float>& samples, int rows = 64) {
    Analyser analyser;
    RecordingHistory history(rows);
    for (size_t at = 0; at + BlockSize <= samples.size(); at += BlockSize) {
        analyser.Process(samples.data() + at, BlockSize);
        history.Add(analyser.Result().Db);
    }
    return history;
}

std::vector<float> Sine(double hz, double amplitude, int frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[size_t(i)] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * i / platform::SampleRate));
    return out;
}

// The tones' places in the strongest peaks of the dial's band of a whole
// generated recording, lower first.
std::vector<double> TonePeaks(int dial, double df) {
    tools::GenOptions options;
    options.Dial = dial;
    options.Start = {1'709'665'440, 0};
    options.DurationSeconds = 40;
    options.SnrDb = 20;
    options.DfHz = df;
    options.Seed = 3;
    tools::SignalGenerator generator(options);
    const RecordingHistory history = Analyse(generator.RenderAll());
    const receiver::StationFilters& station = receiver::ForDial(dial);
    const int tones = station.UpperToneHz > 0 ? 2 : 1;
    std::vector<double> found;
    for (const Peak& p :
         StrongestPeaks(history.Mean(), 1.0, ZoomBand(MarksFor(station)), tones, 50))
        found.push_back(p.Hz);
    std::sort(found.begin(), found.end());
    return found;
}

// A receiver off by 7 Hz (or 40 Hz low): the carrier at rest, on which dF
// is measured, sits on its tone plus the error within one 1 Hz bin. The
// keyed tone of 200-baud continuous-phase FSK has no line of its own: the
// maximum of its broad lobe lies up to 7 Hz outside the tone and moves a
// few Hz with the noise, so it is held to 8 Hz.
struct DialCase {
    int Dial;
    double Df;
};

void PrintTo(const DialCase& c, std::ostream* out) {
    *out << "dial " << c.Dial << ", dF " << c.Df << " Hz";
}

class TonesOnTheirMarks : public ::testing::TestWithParam<DialCase> {};

TEST_P(TonesOnTheirMarks, PeaksSitOnTheTonesPlusTheTuningError) {
    const DialCase c = GetParam();
    const receiver::StationFilters& station = receiver::ForDial(c.Dial);
    const std::vector<double> peaks = TonePeaks(c.Dial, c.Df);
    ASSERT_EQ(peaks.size(), station.UpperToneHz > 0 ? 2u : 1u);
    EXPECT_NEAR(peaks[0], station.LowerToneHz + c.Df, 1.0);
    if (peaks.size() == 2) {
        EXPECT_NEAR(peaks[1], station.UpperToneHz + c.Df, 8.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Dials, TonesOnTheirMarks,
                         ::testing::Values(DialCase{136000, 7}, DialCase{135500, 7},
                                           DialCase{135000, 7}, DialCase{9995, 7},
                                           DialCase{136000, -40}),
                         [](const auto& info) {
                             return std::to_string(info.param.Dial) + "_" +
                                    (info.param.Df < 0 ? "minus" : "plus") +
                                    std::to_string(int(std::fabs(info.param.Df)));
                         });

// A full-scale sine reads 0 dB on its bin and a tenth of it -20 dB; silence
// before the first block counts as silence.
TEST(Analyser, LevelsAreDecibelsOfTheSineAmplitude) {
    for (const auto& [amplitude, db] : {std::pair{1.0, 0.0}, std::pair{0.1, -20.0}}) {
        Analyser analyser;
        const std::vector<float> sine = Sine(1000, amplitude, platform::SampleRate);
        for (int at = 0; at < platform::SampleRate; at += BlockSize)
            analyser.Process(sine.data() + at, BlockSize);
        const Spectrum& s = analyser.Result();
        ASSERT_EQ(s.Db.size(), size_t(platform::SampleRate / 2 + 1));
        EXPECT_DOUBLE_EQ(s.BinHz, 1.0);
        EXPECT_NEAR(s.Db[1000], db, 0.01);
        // The Hann window's main lobe: -6 dB one bin away, nothing far off.
        EXPECT_NEAR(s.Db[999], db - 6.02, 0.05);
        EXPECT_LT(s.Db[1100], db - 100);
    }
    Analyser fresh;
    const std::vector<float> half = Sine(1000, 1, BlockSize);
    fresh.Process(half.data(), BlockSize);
    // One block of a second's window: a tenth of the energy, and smeared.
    EXPECT_LT(fresh.Result().Db[1000], -10);
    fresh.Reset();
    EXPECT_LE(fresh.Result().Db[1000], -199);
}

// Between two bins, the parabola places the peak; the strongest comes
// first, and a weak one only within the range asked for.
TEST(Peaks, StrongestApartAndBetweenBins) {
    Analyser analyser;
    std::vector<float> mix = Sine(1000.5, 0.5, platform::SampleRate);
    const std::vector<float> other = Sine(1300, 0.05, platform::SampleRate);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] += other[i];
    for (int at = 0; at < platform::SampleRate; at += BlockSize)
        analyser.Process(mix.data() + at, BlockSize);
    const auto peaks = StrongestPeaks(analyser.Result().Db, 1.0, {900, 1400}, 2, 20);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].Hz, 1000.5, 0.1);
    EXPECT_NEAR(peaks[1].Hz, 1300, 0.1);
    EXPECT_GT(peaks[0].Db, peaks[1].Db);
    // A peak 26 dB down is kept unless only 20 dB below the strongest count.
    EXPECT_EQ(StrongestPeaks(analyser.Result().Db, 1.0, {900, 1400}, 2, 20, 20).size(), 1u);
    // Outside the band nothing is found.
    for (const Peak& p : StrongestPeaks(analyser.Result().Db, 1.0, {2000, 3000}, 2, 20))
        EXPECT_TRUE(p.Hz >= 2000 && p.Hz <= 3000) << p.Hz;
}

// A maximum on the band's edge bin that rises from outside the band: its
// parabola leans out of the band, and the peak is put on the edge instead.
TEST(Peaks, AnEdgeMaximumStaysInItsBand) {
    struct Case {
        const char* Name;
        Band band;
        size_t edge;  // the band's edge bin, a maximum
        size_t outside, inside;
        double expectHz;
    };
    const Case cases[] = {
        {"lower edge", {2000, 3000}, 2000, 1999, 2001, 2000},
        {"upper edge", {2000, 3000}, 3000, 3001, 2999, 3000},
        {"edge between bins", {1999.5, 2500.05}, 2500, 2501, 2499, 2500.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<float> db(6001, -90.0f);
        db[c.edge] = -10;
        db[c.outside] = -30;  // stronger than the inside neighbour
        db[c.inside] = -40;
        const auto peaks = StrongestPeaks(db, 1.0, c.band, 2, 20);
        ASSERT_EQ(peaks.size(), 1u);
        EXPECT_EQ(peaks[0].Hz, c.expectHz);
        EXPECT_GT(peaks[0].Db, -10);  // the parabola's top, above the bin
    }
    // Inside the band the parabola still places it between bins.
    std::vector<float> db(6001, -90.0f);
    db[2500] = -10;
    db[2499] = -30;
    db[2501] = -40;
    const auto peaks = StrongestPeaks(db, 1.0, {2000, 3000}, 2, 20);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].Hz, 2499.9, 1e-9);
}

// The scale: top above the strongest bin, bottom below the floor, on 5 dB
// steps; wider at once, narrower by 1 dB per update.
TEST(AutoRange, FollowsTheBandWidensAtOnceNarrowsSlowly) {
    const Band band{900, 1100};
    std::vector<float> db(6001, -90.0f);
    db[1000] = -20;
    AutoRange range;
    DbRange r = range.Update(db, 1.0, band);
    EXPECT_EQ(r.Top, -15);
    EXPECT_EQ(r.Bottom, -105);

    db[1000] = -2;  // stronger: the top moves up at once
    r = range.Update(db, 1.0, band);
    EXPECT_EQ(r.Top, 5);
    db[1000] = -40;  // weaker: one dB per update
    r = range.Update(db, 1.0, band);
    EXPECT_EQ(r.Top, 4);
    for (int i = 0; i < 40; ++i)
        r = range.Update(db, 1.0, band);
    EXPECT_EQ(r.Top, -35);
    EXPECT_EQ(r.Bottom, -105);
    // Signal outside the band is not looked at; a flat band keeps the span.
    std::vector<float> flat(6001, -60.0f);
    flat[3000] = 0;
    AutoRange other;
    r = other.Update(flat, 1.0, band);
    EXPECT_EQ(r.Top, -55);
    EXPECT_EQ(r.Top - r.Bottom, AutoRange::MinimumSpan);
}

// Each dial's marks: the tone filters pass about 310 Hz around their centres
// (3 dB down about 155 Hz from it), the resonators and tones are the dial's, and
// the zoomed band holds all of it.
TEST(Marks, EveryDialHasItsFiltersAndTones) {
    for (const receiver::StationFilters& station : receiver::Stations) {
        SCOPED_TRACE(station.Dial);
        const Marks m = MarksFor(station);
        const double fir1Centre = 0.5 * (station.Fir1LowerHz + station.Fir1UpperHz);
        const double fir2Centre = 0.5 * (station.Fir2LowerHz + station.Fir2UpperHz);
        EXPECT_NEAR(m.Fir1.LowHz, fir1Centre - 155, 5);
        EXPECT_NEAR(m.Fir1.HighHz, fir1Centre + 155, 5);
        EXPECT_NEAR(m.Fir2.LowHz, fir2Centre - 155, 5);
        EXPECT_NEAR(m.Fir2.HighHz, fir2Centre + 155, 5);
        EXPECT_EQ(m.NarrowCentreHz, station.NarrowCentreHz);
        EXPECT_EQ(m.WideCentreHz, station.WideCentreHz);
        EXPECT_EQ(m.LowerToneHz, station.LowerToneHz);
        EXPECT_EQ(m.UpperToneHz, station.UpperToneHz);
        const Band zoom = ZoomBand(m);
        for (double hz : {m.Fir1.LowHz, m.Fir2.HighHz, m.LowerToneHz - 100, m.NarrowCentreHz})
            EXPECT_TRUE(zoom.Contains(hz)) << hz;
        EXPECT_LT(zoom.Width(), 1200);
    }
    EXPECT_EQ(MarksFor(receiver::Stations[3]).UpperToneHz, 0);
}

// One row per update, newest first; the minute's capacity drops the oldest.
TEST(Waterfall, RowsAdvanceOnePerUpdate) {
    Waterfall fall(600);
    for (int update = 0; update < 605; ++update) {
        fall.Add(std::vector<float>(4, float(update)));
        ASSERT_EQ(fall.Count(), std::min(update + 1, 600));
        ASSERT_EQ(fall.Row(0)[0], float(update));
        if (update > 0) {
            ASSERT_EQ(fall.Row(1)[0], float(update - 1));
        }
    }
    EXPECT_EQ(fall.Row(599)[0], 5.0f);
    EXPECT_EQ(fall.Added(), 605u);
    EXPECT_THROW(fall.Row(600), std::out_of_range);
    fall.Reset();
    EXPECT_EQ(fall.Count(), 0);
}

// A recording of any length fits its rows: neighbours merge by power, the
// mean covers every update, and nothing is lost at the end.
TEST(RecordingHistory, CondensesIntoItsRowsKeepingThePower) {
    RecordingHistory history(8);
    // Updates alternate 0 dB and -inf: every merged row reads -3 dB.
    for (int update = 0; update < 37; ++update)
        history.Add({update % 2 == 0 ? 0.0f : -200.0f});
    EXPECT_EQ(history.Updates(), 37u);
    EXPECT_EQ(history.UpdatesPerRow(), 8);
    const auto rows = history.Rows();
    ASSERT_EQ(rows.size(), 5u);  // 4 full rows of 8 updates and one of 5
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(rows[i][0], -3.01, 0.01) << i;
    EXPECT_NEAR(rows[4][0], 10 * std::log10(3.0 / 5), 0.01);
    EXPECT_NEAR(history.Mean()[0], 10 * std::log10(19.0 / 37), 0.01);
}

}  // namespace
}  // namespace spectrum
