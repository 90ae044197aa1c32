// UTC instants as text: every spelling the command lines take, and the
// generator's form of them.
#include <gtest/gtest.h>

#include <utility>

#include "platform/LocalTime.h"
#include "platform/UtcText.h"

namespace platform {
namespace {

int64_t Utc(const char* text) {
    return ParseUtc(text).value().Seconds;
}

TEST(ParseUtc, AcceptsTheUsualSpellings) {
    const std::pair<const char*, UtcTime> cases[] = {
        {"2024-03-05T19:04:09Z", {1709665449, 0}},
        {"2024-03-05 19:04:09", {1709665449, 0}},
        {"2024-03-05T19:04:09.25Z", {1709665449, 250'000'000}},
        {"2024-03-05T20:04:09+01:00", {1709665449, 0}},
        {"2024-03-05T18:34:09-0030", {1709665449, 0}},
        {"1970-01-01T00:00:00Z", {0, 0}},
        {"2026-03-29T00:59:00Z", {UtcFromFields(2026, 3, 29, 0, 59, 0), 0}},
        {"2026-03-29 00:59:00.25", {UtcFromFields(2026, 3, 29, 0, 59, 0), 250'000'000}},
        {"2024-02-29T23:59:59.000000001Z", {UtcFromFields(2024, 2, 29, 23, 59, 59), 1}},
        // An offset is one more way to name the same instant.
        {"2026-03-29T00:59:00+01:00", {UtcFromFields(2026, 3, 28, 23, 59, 0), 0}},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = ParseUtc(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(ParseUtc, RefusesWhatIsNoTime) {
    for (const char* text :
         {"", "2024-03-05", "2024-13-05T00:00:00Z", "2023-02-29T00:00:00Z", "2024-03-05T24:00:00Z",
          "2024-03-05T19:04:09 UTC", "yesterday", "2024-03-05T19:04Z", "2026-02-29T00:00:00Z",
          "2026-13-01T00:00:00Z", "2026-03-29T24:00:00Z", "2026-03-29", "29.03.2026 00:59",
          "2026-03-29T00:59:00.Z", "2026-03-29T00:59:00.1234567891Z", "2026-03-29T00:59:00ZZ",
          "2026-3-29T00:59:00Z"}) {
        EXPECT_FALSE(ParseUtc(text)) << text;
    }
}

TEST(FormatUtc, WholeSecondsOrAtLeastMilliseconds) {
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 0}), "2026-03-29T00:59:02Z");
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 100'000'000}), "2026-03-29T00:59:02.100Z");
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 123'456'700}),
              "2026-03-29T00:59:02.1234567Z");
}

}  // namespace
}  // namespace platform
