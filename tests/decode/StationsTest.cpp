// The station table against the settings it starts from and follows.
#include <gtest/gtest.h>

#include <optional>

#include "config/Settings.h"
#include "decode/Stations.h"

namespace decode {
namespace {

// The program starts on the dial DIAL holds by default; horavex-gen, asked
// for a station only, sends on that station's first dial.
TEST(Stations, StartDialIsTheStoredDefaultAndEachStationHasItsFirstDial) {
    const config::Settings defaults;
    EXPECT_EQ(FindDial(defaults.DIAL), &StartDial);
    EXPECT_EQ(FindDial(137000), nullptr);
    for (const Station s : AllStations) {
        const DialInfo* first = FindDial(FirstDialOf(s));
        ASSERT_NE(first, nullptr) << StationName(s);
        EXPECT_EQ(first->Kind, s) << StationName(s);
        for (const DialInfo* d = Dials; d != first; ++d)
            EXPECT_NE(d->Kind, s) << StationName(s) << " has an earlier dial " << d->Dial;
    }
}

// A switch puts the delay of the settings in force, and the generator keys
// its signals with the delay the settings hold by default: a receiver left
// at its defaults measures no offset on them.
TEST(Stations, DelayOfEachDialFollowsTheSettingsAndDefaultsAgree) {
    const config::Settings defaults;
    config::Settings edited;
    edited.DcfDelay = 0.08;
    edited.HgaDelay = 0.15;
    const struct {
        int Dial;
        std::optional<double> Delay;
        std::optional<double> Default;
    } cases[] = {
        {136000, 0.08, 0.1},
        {135500, 0.08, 0.1},
        {135000, 0.15, 0.12},
        {9995, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Dial);
        const DialInfo& dial = *FindDial(c.Dial);
        EXPECT_EQ(StationDelay(dial, edited), c.Delay);
        EXPECT_EQ(StationDelay(dial, defaults), c.Default);
        EXPECT_EQ(DefaultDelayMs(dial.Kind) / 1000.0, c.Default.value_or(0));
        EXPECT_EQ(dial.ReceiveMode(), c.Delay ? ReceiveMode::Telegrams : ReceiveMode::Rwm);
    }
}

}  // namespace
}  // namespace decode
