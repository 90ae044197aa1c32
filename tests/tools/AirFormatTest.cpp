#include <gtest/gtest.h>

#include <string>

#include "platform/LocalTime.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

int64_t Utc(const char* text) {
    return ParseUtc(text).value().Seconds;
}

TEST(Instants, ParseAndFormat) {
    EXPECT_EQ(ParseUtc("2026-03-29T00:59:00Z"),
              (platform::UtcTime{platform::UtcFromFields(2026, 3, 29, 0, 59, 0), 0}));
    EXPECT_EQ(ParseUtc("2026-03-29 00:59:00.25"),
              (platform::UtcTime{platform::UtcFromFields(2026, 3, 29, 0, 59, 0), 250'000'000}));
    EXPECT_EQ(ParseUtc("2024-02-29T23:59:59.000000001Z")->Nanoseconds, 1);
    for (const char* bad :
         {"2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-03-29T24:00:00Z", "2026-03-29",
          "29.03.2026 00:59", "2026-03-29T00:59:00+01:00", "", "2026-03-29T00:59:00.Z",
          "2026-03-29T00:59:00.1234567891Z", "2026-03-29T00:59:00ZZ", "2026-3-29T00:59:00Z"})
        EXPECT_FALSE(ParseUtc(bad)) << bad;
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 0}), "2026-03-29T00:59:02Z");
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 100'000'000}), "2026-03-29T00:59:02.100Z");
    EXPECT_EQ(FormatUtc({Utc("2026-03-29T00:59:02Z"), 123'456'700}),
              "2026-03-29T00:59:02.1234567Z");
}

}  // namespace
}  // namespace tools
