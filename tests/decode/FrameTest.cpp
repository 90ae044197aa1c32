// Frame checks, time fields and the conversion of DCF39/HGA22 telegrams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Streams.h"
#include "decode/TelegramDecoder.h"
#include "decode/TimeTelegram.h"
#include "platform/LocalTime.h"

namespace {

using decode::telegram::DecodeFrame;
using decode::telegram::FrameResult;
using decodetest::Frame;
using decodetest::TimeData;
using Verdict = FrameResult::Verdict;

std::string Utc(int64_t seconds) {
    const auto f = platform::SplitUtc(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day,
                  f.Hour, f.Minute, f.Second);
    return text;
}

std::string Shown(const platform::UtcFields& f) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.Day, f.Month, f.Year,
                  f.Hour, f.Minute, f.Second);
    return text;
}

struct Buffer {
    std::array<uint8_t, 128> Bytes{};
    int Count = 0;
};

Buffer Of(const std::vector<uint8_t>& frame, int count = -1) {
    Buffer b;
    std::copy(frame.begin(), frame.end(), b.Bytes.begin());
    b.Count = count < 0 ? static_cast<int>(frame.size()) : count;
    return b;
}

struct FrameCase {
    const char* Name;
    Buffer In;
    bool Parity;
    Verdict Expected;
    std::string Text;   // rejection text, or the UTC instant when accepted
    std::string Shown;  // the fields shown on the status line when accepted
    int Number = -1;
};

Buffer Edited(std::vector<uint8_t> frame, int index, uint8_t value) {
    frame[static_cast<size_t>(index)] = value;
    return Of(frame);
}

// A time telegram with bytes 4.. replaced and the checksum recomputed.
Buffer Time(int second, int minute, int hour, int day, int month, int year, bool summer = false,
            int number = 1) {
    return Of(Frame(TimeData(number, second, minute, hour, day, month, year, summer)));
}

Buffer RawTime(uint8_t secondsByte, uint8_t hourByte, uint8_t monthByte, uint8_t yearByte,
               uint8_t dayByte = 15) {
    auto data = TimeData(1, 0, 0, 0, 1, 1, 2026);
    data[4] = secondsByte;
    data[6] = hourByte;
    data[7] = dayByte;
    data[8] = monthByte;
    data[9] = yearByte;
    return Of(Frame(data));
}

std::vector<FrameCase> Cases() {
    const auto good = Frame(TimeData(5, 0, 0, 12, 15, 1, 2026));
    // 68 0A 0A 68 00 00 00 00 ...: with number 0 and byte 5 = 0 the checksum
    // of a 9-character frame is byte 7 = 0, of an 8-character one byte 6 = 0.
    auto shortFrame = Frame(TimeData(0, 0, 0, 12, 15, 1, 2026));
    shortFrame[4] = 0;
    return {
        {"winter noon is 11:00 UTC", Of(good), true, Verdict::Accepted, "2026-01-15 11:00:00",
         "15/01/2026 12:00:00", 5},
        {"summer flag takes another hour", Time(0, 0, 12, 15, 7, 2026, true), true,
         Verdict::Accepted, "2026-07-15 10:00:00", "15/07/2026 12:00:00"},
        {"hour byte 0x37 is 23 in summer", RawTime(0, 0x37, 7, 26), true, Verdict::Accepted,
         "2026-07-15 21:00:00", "15/07/2026 23:00:00"},
        {"K = 9 can pass", Of(shortFrame, 9), true, Verdict::Accepted, "2026-01-15 11:00:00",
         "15/01/2026 12:00:00", 0},
        {"K = 8 is rejected even when all is right", Of(shortFrame, 8), true, Verdict::Rejected,
         "TLG#0: L=10", ""},
        {"length bytes differ, checksum good", Edited(good, 2, 0x0B), true, Verdict::Rejected,
         "TLG#5: L=10", ""},
        {"length bytes differ, checksum bad",
         [&] {
             auto f = good;
             f[2] = 0x0B;
             f[13] = 27;  // year changed behind the checksum's back
             return Of(f);
         }(),
         true, Verdict::Rejected, "TLG#5: L=10 (CRC BD)", ""},
        {"checksum bad alone", Edited(good, 14, static_cast<uint8_t>(good[14] + 1)), true,
         Verdict::Rejected, "TLG#5: L=10 (CRC BD)", ""},
        {"parity off accepts a bad checksum", Edited(good, 14, static_cast<uint8_t>(good[14] + 1)),
         false, Verdict::Accepted, "2026-01-15 11:00:00", "15/01/2026 12:00:00"},
        {"byte 6 must be 0", Of(Frame([] {
             auto d = TimeData(5, 0, 0, 12, 15, 1, 2026);
             d[2] = 1;
             return d;
         }())),
         true, Verdict::Rejected, "TLG#5: L=10", ""},
        {"byte 7 must be 0", Of(Frame([] {
             auto d = TimeData(5, 0, 0, 12, 15, 1, 2026);
             d[3] = 1;
             return d;
         }())),
         true, Verdict::Rejected, "TLG#5: L=10", ""},
        {"seconds byte 0xEC is 59", RawTime(0xEC, 12, 1, 26), true, Verdict::Accepted,
         "2026-01-15 11:00:59", "15/01/2026 12:00:59"},
        {"seconds byte 0xF0 is 60: dropped", RawTime(0xF0, 12, 1, 26), true, Verdict::OutOfRange,
         "", ""},
        {"minute 60 dropped", Time(0, 60, 12, 15, 1, 2026), true, Verdict::OutOfRange, "", ""},
        {"hour 24 dropped", Time(0, 0, 24, 15, 1, 2026), true, Verdict::OutOfRange, "", ""},
        // A date that is not in the calendar is a damaged telegram: carried
        // into a neighbouring day or month it would be a wrong time.
        {"month 13 dropped", RawTime(0, 12, 13, 26), true, Verdict::OutOfRange, "", ""},
        {"month 0 dropped", RawTime(0, 12, 0, 26), true, Verdict::OutOfRange, "", ""},
        {"month 14 dropped", RawTime(0, 12, 14, 26), true, Verdict::OutOfRange, "", ""},
        {"day 0 dropped", RawTime(0, 12, 3, 24, 0), true, Verdict::OutOfRange, "", ""},
        {"day 0 with weekday bits dropped", RawTime(0, 0, 1, 26, 0xE0), true, Verdict::OutOfRange,
         "", ""},
        {"31 April dropped", RawTime(0, 12, 4, 26, 31), true, Verdict::OutOfRange, "", ""},
        {"30 February dropped", RawTime(0, 12, 2, 24, 30), true, Verdict::OutOfRange, "", ""},
        {"29 February of a common year dropped", RawTime(0, 12, 2, 26, 29), true,
         Verdict::OutOfRange, "", ""},
        {"29 February of a leap year accepted", RawTime(0, 12, 2, 24, 29), true, Verdict::Accepted,
         "2024-02-29 11:00:00", "29/02/2024 12:00:00"},
        {"29 February 2100 dropped", RawTime(0, 12, 2, 100, 29), true, Verdict::OutOfRange, "", ""},
        {"30 April accepted", RawTime(0, 12, 4, 26, 30), true, Verdict::Accepted,
         "2026-04-30 11:00:00", "30/04/2026 12:00:00"},
        {"1 January, first hour, is New Year's Eve in UTC", RawTime(0, 0, 1, 26, 1), true,
         Verdict::Accepted, "2025-12-31 23:00:00", "01/01/2026 00:00:00"},
        {"weekday bits leave the day alone", RawTime(0, 12, 1, 26, 0x2F), true, Verdict::Accepted,
         "2026-01-15 11:00:00", "15/01/2026 12:00:00"},
        {"year 2022 dropped", RawTime(0, 12, 1, 22), true, Verdict::OutOfRange, "", ""},
        {"year 2023 accepted", RawTime(0, 12, 1, 23), true, Verdict::Accepted,
         "2023-01-15 11:00:00", "15/01/2023 12:00:00"},
        {"year 2123 accepted", RawTime(0, 12, 12, 123, 31), true, Verdict::Accepted,
         "2123-12-31 11:00:00", "31/12/2123 12:00:00"},
        {"year 2124 dropped", RawTime(0, 12, 1, 124), true, Verdict::OutOfRange, "", ""},
        {"byte 4 = 0x35 is telegram 3", Of(Frame([] {
             auto d = TimeData(0, 0, 0, 12, 15, 1, 2026);
             d[0] = 0x35;
             return d;
         }())),
         true, Verdict::Accepted, "2026-01-15 11:00:00", "15/01/2026 12:00:00", 3},
    };
}

TEST(FrameTest, ChecksFieldsAndConversion) {
    for (const FrameCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const FrameResult r = DecodeFrame(c.In.Bytes.data(), c.In.Bytes.size(), c.In.Count,
                                          c.Parity, /*euGmtTimeDif=*/1);
        ASSERT_EQ(static_cast<int>(r.What), static_cast<int>(c.Expected));
        if (c.Number >= 0) {
            EXPECT_EQ(r.Number, c.Number);
        }
        if (c.Expected == Verdict::Rejected) {
            char text[64];
            decode::FormatRejection(r, text, sizeof text);
            EXPECT_EQ(text, c.Text);
        }
        if (c.Expected == Verdict::Accepted) {
            EXPECT_EQ(Utc(r.TelegramUtc), c.Text);
            EXPECT_EQ(Shown(r.Fields), c.Shown);
        }
    }
}

// The conversion once took the machine's zone into account: in a zone with
// daylight saving time every telegram came out an hour late.
TEST(FrameTest, ConversionIgnoresTheMachinesTimeZone) {
    const auto bytes = Frame(TimeData(1, 30, 22, 12, 15, 7, 2026, /*summer=*/true));
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    std::vector<int64_t> results;
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        tzset();
        const FrameResult r =
            DecodeFrame(bytes.data(), bytes.size(), static_cast<int>(bytes.size()), true, 1);
        ASSERT_EQ(r.What, Verdict::Accepted);
        results.push_back(r.TelegramUtc);
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    for (int64_t r : results)
        EXPECT_EQ(Utc(r), "2026-07-15 10:22:30");
}

TEST(FrameTest, EuGmtTimeDifShiftsByWholeHours) {
    const auto bytes = Frame(TimeData(1, 0, 0, 12, 15, 1, 2026));
    for (int dif : {0, 1, 2, -3}) {
        const FrameResult r =
            DecodeFrame(bytes.data(), bytes.size(), static_cast<int>(bytes.size()), true, dif);
        EXPECT_EQ(r.TelegramUtc, platform::UtcFromFields(2026, 1, 15, 12, 0, 0) - 3600 * dif);
    }
}

// Counts and buffers that a damaged stream could hand over must not read
// outside the buffer.
TEST(FrameTest, OddCountsAreRejectedWithoutReadingOutside) {
    std::array<uint8_t, 16> small{0x68, 0x0A, 0x0A, 0x68};
    for (int count : {-5, 0, 1, 2, 3, 17, 1000}) {
        const FrameResult r = DecodeFrame(small.data(), small.size(), count, true, 1);
        EXPECT_EQ(r.What, Verdict::Rejected) << count;
    }
}

struct LineCase {
    double Sigma;
    int Agree;
    const char* Expected;
};

TEST(FrameTest, TelegramLineFourForms) {
    const auto bytes = Frame(TimeData(7, 5, 4, 3, 2, 1, 2026));
    const FrameResult r =
        DecodeFrame(bytes.data(), bytes.size(), static_cast<int>(bytes.size()), true, 1);
    const LineCase cases[] = {
        {0.0042, 3, "TLG#7: 02/01/2026 03:04:05 dT=-0.012s+-12ms (3/3)"},
        {0.0042, 4, "TLG#7: 02/01/2026 03:04:05 dT=-0.012s+-12ms"},
        {0.0, 0, "TLG#7: 02/01/2026 03:04:05 dT=-0.012s (0/3)"},
        {0.0, 4, "TLG#7: 02/01/2026 03:04:05 dT=-0.012s"},
    };
    for (const auto& c : cases) {
        char text[96];
        decode::FormatTelegramLine(r, -0.0123, c.Sigma, c.Agree, 3, text, sizeof text);
        EXPECT_STREQ(text, c.Expected);
    }
}

}  // namespace
