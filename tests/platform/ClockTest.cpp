#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/LinuxClock.h"
#include "platform/LocalTime.h"
#include "platform/VirtualClock.h"

using platform::UtcTime;
using platform::VirtualClock;

TEST(UtcTime, NanosecondsRoundTripAcrossZero) {
    EXPECT_EQ(UtcTime::FromNanoseconds(-1), (UtcTime{-1, 999'999'999}));
    EXPECT_EQ(UtcTime::FromNanoseconds(1'500'000'000), (UtcTime{1, 500'000'000}));
    EXPECT_EQ((UtcTime{-2, 250'000'000}).AsNanoseconds(), -1'750'000'000);
}

TEST(VirtualClock, NowIsBasePlusOffsetAndSetMovesOnlyTheOffset) {
    VirtualClock clock(UtcTime{1'700'000'000, 0}, 2'500'000'000);
    EXPECT_EQ(clock.Now(), (UtcTime{1'700'000'002, 500'000'000}));

    clock.AdvanceBase(100'000'000);
    EXPECT_EQ(clock.Now(), (UtcTime{1'700'000'002, 600'000'000}));
    const int64_t monotonicBefore = clock.MonotonicCount();

    ASSERT_TRUE(clock.Set(UtcTime{1'700'000'000, 100'000'000}));
    EXPECT_EQ(clock.OffsetNs(), 0);
    EXPECT_EQ(clock.MonotonicCount(), monotonicBefore)
        << "setting the clock must not move the counter";
    ASSERT_EQ(clock.Steps().size(), 1u);
    EXPECT_EQ(clock.Steps()[0].OffsetBeforeNs, 2'500'000'000);

    clock.SetSettable(false);
    EXPECT_FALSE(clock.Set(UtcTime{0, 0}));
    EXPECT_EQ(clock.Steps().size(), 1u);
}

TEST(LinuxClock, ReadsTheRealClockAndACounterThatAdvances) {
    platform::LinuxClock clock;
    const int64_t before = clock.MonotonicCount();
    EXPECT_GT(clock.Now().Seconds, 1'600'000'000);
    EXPECT_GE(clock.MonotonicCount(), before);
    EXPECT_EQ(clock.MonotonicFrequency(), 1'000'000'000);
}

TEST(UtcCalendar, FieldsRoundTripAndNormalise) {
    struct Case {
        int y, mo, d, h, mi, s;
        int64_t expected;
    };
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2024, 3, 5, 19, 4, 9, 1709665449},
        {2024, 13, 1, 0, 0, 0, 1735689600},  // month 13 = January 2025
        {2024, 3, 0, 0, 0, 0, 1709164800},   // day 0 = 29 February 2024
        {2123, 12, 31, 23, 59, 59, 4859740799},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::UtcFromFields(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected)
            << c.y << "-" << c.mo;
    }
    const platform::UtcFields f = platform::SplitUtc(4859740799);
    EXPECT_EQ(f.Year, 2123);
    EXPECT_EQ(f.Month, 12);
    EXPECT_EQ(f.Day, 31);
    EXPECT_EQ(f.Second, 59);
}

TEST(LocalTimestamp, FixedSeparatorsInTheLocalZone) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 5 March 2024 18:04:09 UTC is 19:04:09 in Berlin.
    EXPECT_EQ(platform::FormatLocalTimestamp(UtcTime{1709661849, 999'000'000}),
              "05/03/2024 19:04:09");
    unsetenv("TZ");
    tzset();
}
