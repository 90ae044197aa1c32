#include "app/ReceptionText.h"

#include <cmath>
#include <cstdio>

#include "platform/LocalTime.h"

namespace app {

namespace {

const char* SourceName(decode::TelegramSource source) {
    return source == decode::TelegramSource::WeakDecoder ? "weak" : "receiver";
}

const char* StateName(decode::WeakDecoderState state) {
    switch (state) {
        case decode::WeakDecoderState::Searching:
            return "searching";
        case decode::WeakDecoderState::Tracking:
            return "tracking";
        case decode::WeakDecoderState::Off:
            break;
    }
    return "off";
}

std::string IsoUtc(int64_t seconds) {
    const platform::UtcFields f = platform::SplitUtc(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.Year, f.Month, f.Day,
                  f.Hour, f.Minute, f.Second);
    return text;
}

// The evidence of the search, once the decoder states what it needs.
bool ShowsEvidence(const decode::ReceptionStatus& s) {
    return s.Weak == decode::WeakDecoderState::Searching && s.EvidenceNeeded > 0;
}

}  // namespace

std::string AgeText(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[40];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(seconds / 60));
    else if (seconds < 2 * 86400)
        std::snprintf(text, sizeof text, "%lld h", static_cast<long long>(seconds / 3600));
    else
        std::snprintf(text, sizeof text, "%lld d", static_cast<long long>(seconds / 86400));
    return text;
}

ReceptionWords DescribeReception(const decode::ReceptionStatus& s, int64_t now) {
    ReceptionWords w;
    if (!s.HaveTelegram) {
        w.Last = "no TLG yet";
    } else {
        w.Last = std::string("TLG: ") + SourceName(s.LastSource);
        const int64_t age = now - s.LastShownAt;
        if (age > StaleAfterSeconds) {
            w.Stale = true;
            w.Last += ", " + AgeText(age) + " ago";
        }
    }
    w.Weak = std::string("weak: ") + StateName(s.Weak);
    if (s.Weak == decode::WeakDecoderState::Tracking) {
        const platform::LocalFields since = platform::SplitLocalTime({s.TrackingSince, 0});
        char text[32];
        std::snprintf(text, sizeof text, " since %02d:%02d", since.Hour, since.Minute);
        w.Weak += text;
    } else if (ShowsEvidence(s)) {
        char text[48];
        std::snprintf(text, sizeof text, " %.0f/%.0f", s.EvidenceNats, s.EvidenceNeeded);
        w.Weak += text;
    }
    return w;
}

std::string ReceptionFields(const decode::ReceptionStatus& s, int64_t now) {
    std::string fields = std::string(" weak_decoder=") + StateName(s.Weak);
    if (s.Weak == decode::WeakDecoderState::Tracking)
        fields += " tracking_since=" + IsoUtc(s.TrackingSince);
    if (ShowsEvidence(s)) {
        char text[64];
        std::snprintf(text, sizeof text, " evidence=%.1f/%.1f periods=%d", s.EvidenceNats,
                      s.EvidenceNeeded, s.PeriodsWeighed);
        fields += text;
    }
    if (s.HaveTelegram) {
        fields += std::string(" last=") +
                  (s.LastSource == decode::TelegramSource::WeakDecoder ? "weak" : "receiver");
        fields += " last_tlg=" + IsoUtc(s.LastTelegramUtc);
        fields += " last_age=" + std::to_string(std::max<int64_t>(0, now - s.LastShownAt)) + "s";
    }
    return fields;
}

}  // namespace app
