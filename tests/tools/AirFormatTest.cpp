#include <gtest/gtest.h>

#include <string>

#include "platform/LocalTime.h"
#include "tools/AirFormat.h"
#include "tools/SignalGen.h"

namespace tools {
namespace {

int64_t Utc(const char* text) {
    return ParseUtc(text).value().Seconds;
}

struct TelegramCase {
    const char* Instant;
    int Counter;
    const char* Bytes;
};

// The first row is the off-air fixture's first telegram, as transmitted.
const TelegramCase TelegramCases[] = {
    {"2025-10-20T05:38:22Z", 0, "68 0A 0A 68 07 00 00 00 58 26 87 34 0A 19 63 16"},
    {"2025-10-20T05:38:42Z", 2, "68 0A 0A 68 27 00 00 00 A8 26 87 34 0A 19 D3 16"},
    // New year in local winter time, a Thursday.
    {"2025-12-31T23:00:02Z", 5, "68 0A 0A 68 57 00 00 00 08 00 00 81 01 1A FB 16"},
    // Leap day, a Tuesday; the counter keeps four bits.
    {"2028-02-29T12:34:52Z", 31, "68 0A 0A 68 F7 00 00 00 D0 22 0D 5D 02 1C 71 16"},
};

TEST(TimeTelegram, BytesAsTransmitted) {
    for (const auto& c : TelegramCases) {
        const auto t = TimeTelegram(Utc(c.Instant), c.Counter);
        EXPECT_EQ(HexBytes(t.data(), t.size()), c.Bytes) << c.Instant;
    }
}

TEST(TimeTelegram, SummerTimeChangesAtOneUtcOnLastSundays) {
    struct Case {
        const char* Instant;
        bool Summer;
    };
    const Case cases[] = {
        {"2026-03-29T00:59:59Z", false}, {"2026-03-29T01:00:00Z", true},
        {"2026-10-25T00:59:59Z", true},  {"2026-10-25T01:00:00Z", false},
        {"2027-03-28T00:59:59Z", false}, {"2027-03-28T01:00:00Z", true},
        {"2024-10-27T00:59:59Z", true},  {"2024-10-27T01:00:00Z", false},
        {"2026-03-22T12:00:00Z", false}, {"2026-07-01T00:00:00Z", true},
        {"2026-12-31T23:59:59Z", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEuSummerTime(Utc(c.Instant)), c.Summer) << c.Instant;
}

TEST(TimeTelegram, CharacterIsStartDataLsbFirstEvenParityStop) {
    EXPECT_EQ(CharacterBits(0x68), (std::array<uint8_t, 11>{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(CharacterBits(0x16), (std::array<uint8_t, 11>{0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(CharacterBits(0xFF), (std::array<uint8_t, 11>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(CharacterBits(0x00), (std::array<uint8_t, 11>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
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
