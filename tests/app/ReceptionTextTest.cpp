// Reception in words for the state line (SIGUSR1) and the ages the window
// shows.
#include <gtest/gtest.h>

#include "app/ReceptionText.h"

namespace app::test {
namespace {

using decode::WeakDecoderState;

constexpr int64_t Now = 1'781'530'014;  // 2026-06-15T13:26:54Z

TEST(ReceptionText, StateLineFields) {
    struct Case {
        decode::ReceptionStatus Status;
        const char* Fields;
    };
    decode::ReceptionStatus off;
    decode::ReceptionStatus searching;
    searching.Weak = WeakDecoderState::Searching;
    decode::ReceptionStatus weighing = searching;
    weighing.EvidenceNats = 12.34;
    weighing.EvidenceNeeded = 45;
    weighing.PeriodsWeighed = 7;
    decode::ReceptionStatus tracking;
    tracking.Weak = WeakDecoderState::Tracking;
    tracking.TrackingSince = Now - 600;
    tracking.HaveTelegram = true;
    tracking.LastSource = decode::TelegramSource::WeakDecoder;
    tracking.LastTelegramUtc = Now - 9;
    tracking.LastShownAt = Now - 7;
    decode::ReceptionStatus heard = off;
    heard.HaveTelegram = true;
    heard.LastTelegramUtc = Now - 3600;
    heard.LastShownAt = Now - 3598;
    const Case cases[] = {
        {off, " weak_decoder=off"},
        {searching, " weak_decoder=searching"},
        {weighing, " weak_decoder=searching evidence=12.3/45.0 periods=7"},
        {tracking,
         " weak_decoder=tracking tracking_since=2026-06-15T13:16:54Z last=weak "
         "last_tlg=2026-06-15T13:26:45Z last_age=7s"},
        {heard, " weak_decoder=off last=receiver last_tlg=2026-06-15T12:26:54Z last_age=3598s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceptionFields(c.Status, Now), c.Fields);
}

TEST(ReceptionText, AgesAsAPersonSaysThem) {
    const std::pair<int64_t, const char*> cases[] = {
        {-3, "0 s"},
        {0, "0 s"},
        {59, "59 s"},
        {60, "1 min"},
        {3599, "59 min"},
        {3600, "1 h"},
        {47 * 3600 + 3599, "47 h"},
        {2 * 86400, "2 d"},
        {400 * 86400, "400 d"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(AgeText(seconds), text) << seconds;
}

}  // namespace
}  // namespace app::test
