#include "decode/TelegramDecoder.h"

#include <cstdio>

namespace decode {

namespace {

constexpr int MinimumCount = 9;
constexpr int FirstYear = 23;  // 2023
constexpr int LastYear = 123;  // 2123

int DaysInMonth(int year, int month) {
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

}  // namespace

FrameResult DecodeFrame(const uint8_t* buffer, size_t bufferSize, int count, bool parityCheck,
                        int euGmtTimeDif) {
    FrameResult r;
    // Bytes 0..13 are always read; a shorter buffer reads as zeros there.
    auto byte = [&](int i) -> int {
        return i >= 0 && static_cast<size_t>(i) < bufferSize ? buffer[i] : 0;
    };
    r.Number = byte(4) >> 4;
    r.Length = byte(1);

    const bool countFits = count >= 2 && static_cast<size_t>(count) <= bufferSize;
    int received = -1;  // no checksum byte at all: the frame is too short anyway
    int sum = 0;
    if (countFits) {
        for (int i = 4; i <= count - 3; ++i)
            sum += byte(i);
        sum &= 0xFF;
        received = byte(count - 2);
        if (!parityCheck)
            sum = received;  // with parity off the checksum is not checked either
    }
    r.ChecksumBad = countFits && sum != received;

    if (!countFits || count < MinimumCount || byte(1) != byte(2) || byte(6) != 0 || byte(7) != 0 ||
        r.ChecksumBad) {
        r.What = FrameResult::Verdict::Rejected;
        return r;
    }

    r.What = FrameResult::Verdict::OutOfRange;
    r.Summer = (byte(10) & 0xE0) != 0;
    const int second = byte(8) >> 2;
    if (second > 59)
        return r;
    const int minute = byte(9);
    if (minute > 59)
        return r;
    const int hour = byte(10) & 0x1F;
    if (hour > 23)
        return r;
    const int day = byte(11) & 0x1F;
    const int month = byte(12);
    if (month < 1 || month > 12)
        return r;
    const int year = byte(13);
    if (year < FirstYear || year > LastYear)
        return r;
    // Month 13, day 0 or 31 April would be carried into a neighbouring date:
    // a damaged telegram, not a time.
    if (day < 1 || day > DaysInMonth(2000 + year, month))
        return r;

    // The fields read as a calendar time of their own, then shifted by the
    // transmitter's offset from UTC: the machine's time zone plays no part.
    const int64_t stated = platform::UtcFromFields(2000 + year, month, day, hour, minute, second);
    r.Fields = platform::SplitUtc(stated);
    r.TelegramUtc = stated - 3600 * static_cast<int64_t>(euGmtTimeDif + (r.Summer ? 1 : 0));
    r.What = FrameResult::Verdict::Accepted;
    return r;
}

void FormatRejection(const FrameResult& frame, char* text, size_t size) {
    std::snprintf(text, size, "TLG#%d: L=%d%s", frame.Number, frame.Length,
                  frame.ChecksumBad ? " (CRC BD)" : "");
}

void FormatTelegramLine(const FrameResult& frame, double dt, double dtSigma, int dtAgreeCount,
                        int countDtEqual, char* text, size_t size) {
    const auto& f = frame.Fields;
    const int n =
        std::snprintf(text, size, "TLG#%d: %02u/%02u/%04u %02u:%02u:%02u dT=%.3fs", frame.Number,
                      static_cast<unsigned>(f.Day), static_cast<unsigned>(f.Month),
                      static_cast<unsigned>(f.Year), static_cast<unsigned>(f.Hour),
                      static_cast<unsigned>(f.Minute), static_cast<unsigned>(f.Second), dt);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return;
    size_t used = static_cast<size_t>(n);
    if (dtSigma > 0) {
        const int m =
            std::snprintf(text + used, size - used, "+-%dms", static_cast<int>(3 * dtSigma * 1000));
        if (m < 0 || static_cast<size_t>(m) >= size - used)
            return;
        used += static_cast<size_t>(m);
    }
    if (dtAgreeCount <= countDtEqual)
        std::snprintf(text + used, size - used, " (%d/%d)", dtAgreeCount, countDtEqual);
}

TelegramDecoder::TelegramDecoder(config::Settings& settings, platform::Display& display,
                                 const platform::SystemClock& clock,
                                 clocksync::OffsetMeasurement& offset,
                                 clocksync::ClockSetting& setting)
    : Config(settings), Output(display), Clock(clock), Offset(offset), Setting(setting) {}

FrameResult TelegramDecoder::Decode(const std::array<uint8_t, 128>& buffer, int count,
                                    const clocksync::AudioTiming& audio, bool soft, bool late) {
    const FrameResult frame =
        DecodeFrame(buffer.data(), buffer.size(), count, Config.PARITY_CHECK_ENABLE.load(),
                    Config.EU_GMT_TIME_DIF);
    char text[96];
    if (frame.What == FrameResult::Verdict::Rejected) {
        FormatRejection(frame, text, sizeof text);
        Output.SetStatusLine(text);
        Rejected.fetch_add(1, std::memory_order_relaxed);
        return frame;
    }
    if (frame.What != FrameResult::Verdict::Accepted)
        return frame;

    const int64_t now = Clock.Now().Seconds;
    const clocksync::Measurement m = Offset.Measure(frame.TelegramUtc, now, audio);
    Accepted.fetch_add(1, std::memory_order_relaxed);
    if (soft)
        AcceptedSoft.fetch_add(1, std::memory_order_relaxed);
    if (Listener && (!soft || Offset.DtAgreeCount >= Config.COUNT_DT_EQUAL))
        Listener->TelegramOffset(m);
    const int64_t before = Clock.Now().Seconds;
    if (const char* result = Setting.Run(frame.TelegramUtc, m); result && Reception)
        Reception->ClockCorrected({before, m.Dt, result != clocksync::ClockSetting::NotSet});
    Offset.UpdateTolerance();

    LastDt.store(m.Dt, std::memory_order_relaxed);
    if (Reception)
        Reception->TelegramShown({soft ? TelegramSource::WeakDecoder : TelegramSource::Receiver,
                                  frame.TelegramUtc, now, m.Dt, m.RawDt, late});
    if (late)
        return frame;
    FormatTelegramLine(frame, m.Dt, Offset.DtSigma, Offset.DtAgreeCount, Config.COUNT_DT_EQUAL,
                       text, sizeof text);
    Output.SetStatusLine(text);
    return frame;
}

}  // namespace decode
