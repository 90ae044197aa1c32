// The time telegram's bytes and characters as the transmitter sends them.
#include <gtest/gtest.h>

#include <string>

#include "decode/TimeTelegram.h"
#include "platform/LocalTime.h"
#include "platform/UtcText.h"
#include "tools/AirFormat.h"

namespace decode::telegram {
namespace {

int64_t Utc(const char* text) {
    return platform::ParseUtc(text).value().Seconds;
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
        const auto t = Encode(Utc(c.Instant), c.Counter, 1);
        EXPECT_EQ(tools::HexBytes(t.data(), t.size()), c.Bytes) << c.Instant;
    }
}

// What the encoder states, the decoder reads back: the instant, the number
// and the summer-time flag.
TEST(TimeTelegram, DecodesWhatItEncodes) {
    for (const auto& c : TelegramCases) {
        const Bytes t = Encode(Utc(c.Instant), c.Counter, 1);
        const FrameResult r = DecodeFrame(t.data(), t.size(), Chars, true, 1);
        ASSERT_EQ(r.What, FrameResult::Verdict::Accepted) << c.Instant;
        EXPECT_EQ(r.TelegramUtc, Utc(c.Instant)) << c.Instant;
        EXPECT_EQ(r.Number, c.Counter & 0x0F) << c.Instant;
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
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsEuSummerTime(Utc(c.Instant)), c.Summer) << c.Instant;
        const Bytes t = Encode(Utc(c.Instant), 0, 1);
        EXPECT_EQ((t[HourAt] & SummerFlag) != 0, c.Summer) << c.Instant;
        EXPECT_EQ(DecodeFrame(t.data(), t.size(), Chars, true, 1).TelegramUtc, Utc(c.Instant))
            << c.Instant;
    }
}

TEST(TimeTelegram, CharacterIsStartDataLsbFirstEvenParityStop) {
    EXPECT_EQ(SentBits(0x68), (std::array<uint8_t, 11>{0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(SentBits(0x16), (std::array<uint8_t, 11>{0, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(SentBits(0xFF), (std::array<uint8_t, 11>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(SentBits(0x00), (std::array<uint8_t, 11>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace decode::telegram
