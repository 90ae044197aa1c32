#include "decode/TelegramDecoder.h"

#include <cstdio>

namespace decode {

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
    if (Listener && (!soft || Offset.Agreeing() >= Config.COUNT_DT_EQUAL))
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
    FormatTelegramLine(frame, m.Dt, Offset.Sigma(), Offset.Agreeing(), Config.COUNT_DT_EQUAL, text,
                       sizeof text);
    Output.SetStatusLine(text);
    return frame;
}

}  // namespace decode
