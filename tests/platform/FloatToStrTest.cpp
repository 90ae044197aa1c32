#include "platform/FloatToStr.h"

#include <gtest/gtest.h>

#include "tests/support/CommaLocale.h"

TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
    struct Case {
        double Value;
        const char* Text;
    } cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {100, "100"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.1, "0.1"},
        {0.00001, "0.00001"},
        {0.0000123456, "0.0000123456"},
        {0.000001, "1E-6"},
        {1.5e-7, "1.5E-7"},
        {-9.87654321e-9, "-9.87654321E-9"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E15"},
        {0.0000099999999999999999, "0.00001"},  // rounds up into fixed notation
    };
    for (const Case& c : cases) {
        char text[64];
        platform::FloatToStr(c.Value, text, sizeof text);
        EXPECT_STREQ(text, c.Text) << c.Value;
    }
}

TEST(FloatToStr, APointUnderEveryLocale) {
    // Qt adopts the user's locale at start-up; the texts must not follow it.
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    EXPECT_EQ(platform::FloatToStr(12.5), "12.5");
    EXPECT_EQ(platform::FloatToStr(1.5e-7), "1.5E-7");
}
