// Random decision streams and random bytes: the receiver never overruns its
// buffer, never accepts a frame that fails a check, and only such accepted
// frames ever reach the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "FrameReference.h"
#include "Streams.h"
#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/VirtualClock.h"

namespace {

using decodetest::Bit;
using decodetest::BlockSize;
using decodetest::Stream;

#if defined(__SANITIZE_ADDRESS__)
constexpr int Scale = 3;  // the same properties, fewer cases, under the sanitizers
#else
constexpr int Scale = 1;
#endif

const int64_t Origin = platform::UtcFromFields(2026, 1, 15, 11, 0, 0);

// Builds streams that come near real telegrams often enough to matter:
// mostly well-formed characters, biased toward the frame's special bytes,
// with runs of noise, slips and single flipped samples in between.
class StreamMaker {
  public:
    explicit StreamMaker(uint64_t seed) : Rng(seed) {}

    Stream Make() {
        Stream s;
        s.Rest(Pick(0, 200));
        const int pieces = Pick(1, 6);
        std::vector<uint8_t> frame = Candidate();
        size_t next = 0;
        for (int p = 0; p < pieces; ++p) {
            switch (Pick(0, 9)) {
                case 0:  // noise
                    for (int i = Pick(1, 100); i > 0; --i)
                        s.Put(static_cast<uint8_t>(Rng() & 1), Pick(1, 40));
                    break;
                case 1:  // a slip of a few samples
                    s.Put(static_cast<uint8_t>(Rng() & 1), Pick(1, 59));
                    break;
                case 2:
                    s.Rest(Pick(1, 700));
                    break;
                default:  // the next characters of a candidate frame
                    for (int i = Pick(1, 16); i > 0; --i) {
                        if (next >= frame.size()) {
                            frame = Candidate();
                            next = 0;
                        }
                        s.Character(frame[next++], Pick(0, 50) != 0);
                    }
            }
        }
        // Single flipped decisions.
        for (int i = Pick(0, 3); i > 0 && !s.Samples.empty(); --i)
            s.Samples[static_cast<size_t>(Pick(0, static_cast<int>(s.Samples.size()) - 1))] ^= 1;
        return s;
    }

  private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng); }
    uint8_t Byte() {
        static constexpr uint8_t special[] = {0x68, 0x16, 0x0A, 0x00, 0xFF, 0x07, 0x1A};
        return Pick(0, 2) == 0 ? special[Pick(0, 6)] : static_cast<uint8_t>(Rng());
    }
    std::vector<uint8_t> Candidate() {
        // A time telegram with some of its bytes replaced, or random bytes.
        const int length = Pick(0, 3) == 0 ? Pick(0, 30) : 10;
        std::vector<uint8_t> f{0x68, static_cast<uint8_t>(length), static_cast<uint8_t>(length),
                               0x68};
        const uint8_t time[] = {0x17,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(Pick(0, 63) << 2),
                                static_cast<uint8_t>(Pick(0, 61)),
                                static_cast<uint8_t>(Pick(0, 25)),
                                static_cast<uint8_t>(Pick(0, 31)),
                                static_cast<uint8_t>(Pick(0, 14)),
                                static_cast<uint8_t>(Pick(20, 125))};
        uint8_t sum = 0;
        for (int i = 0; i < length; ++i) {
            const uint8_t b = i < 10 ? time[i] : Byte();
            f.push_back(b);
            sum = static_cast<uint8_t>(sum + b);
        }
        f.push_back(sum);
        f.push_back(0x16);
        for (int i = Pick(0, 2); i > 0; --i)
            f[static_cast<size_t>(Pick(0, static_cast<int>(f.size()) - 1))] = Byte();
        return f;
    }

    std::mt19937_64 Rng;
};

// The character receiver with a sink that checks every frame handed over
// and passes it on to the real telegram decoder and the clock.
struct CheckingRig final : decode::TelegramSink {
    config::Settings Settings{decodetest::NoSettingsFile()};
    platform::NullDisplay Display;
    platform::VirtualClock Clock{platform::UtcTime{Origin, 0}};
    clocksync::NullCorrectionLog Log;
    clocksync::OffsetMeasurement Offset{Settings, Display, Clock, Log};
    clocksync::ClockSetting Setting{Settings, Display, Clock, Log, Offset};
    decode::TelegramDecoder Telegrams{Settings, Display, Clock, Offset, Setting};
    decode::CharacterReceiver Receiver{Settings, Display, *this};

    size_t Handed = 0, Accepted = 0, Failures = 0;

    CheckingRig() {
        Settings.ENABLE = true;
        Settings.COUNT_DT_EQUAL = 2;
        Settings.DtTolerance.Load(0.01, false);
    }

    void OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) override {
        ++Handed;
        if (count < 1 || count > decode::CharacterReceiver::MaxCharacters || pos < 0 ||
            pos >= BlockSize)
            ++Failures;
        for (int i = count; i < 128; ++i)
            Failures += buffer[static_cast<size_t>(i)] != 0;  // nothing beyond the count
        const size_t steps = Clock.Steps().size();
        clocksync::AudioTiming audio;
        audio.Pos = pos;
        const auto r = Telegrams.Decode(buffer, count, audio);
        const bool accepted = r.What == decode::telegram::FrameResult::Verdict::Accepted;
        Accepted += accepted;
        if (accepted != decodetest::IsGoodTimeTelegram(buffer.data(), count))
            ++Failures;
        if (accepted && count != decodetest::LengthEnd(buffer.data()))
            ++Failures;  // with parity on, an agreeing length is where a frame ends
        if (!accepted && Clock.Steps().size() != steps)
            ++Failures;  // the clock moved on a frame that failed a check
    }

    void Feed(Stream& s) {
        for (size_t b = 0; b < s.Blocks(); ++b) {
            Receiver.ProcessBlock(s.Block(b));
            if (Receiver.CharactersReceived() > decode::CharacterReceiver::MaxCharacters)
                ++Failures;
        }
    }
};

TEST(PropertyTest, RandomDecisionStreams) {
    CheckingRig rig;
    StreamMaker maker(20261215);
    const int streams = 40'000 / Scale;
    size_t samples = 0;
    for (int i = 0; i < streams; ++i) {
        Stream s = maker.Make();
        rig.Feed(s);
        samples += s.Samples.size();
        rig.Clock.AdvanceBase(10'000'000'000);
        ASSERT_EQ(rig.Failures, 0u) << "stream " << i;
    }
    std::printf("%d streams, %.1f hours of decisions, %zu frames decoded, %zu accepted\n", streams,
                static_cast<double>(samples) / 12000 / 3600, rig.Handed, rig.Accepted);
    // The streams do reach the decoder, and some of them pass.
    EXPECT_GT(rig.Handed, static_cast<size_t>(streams / 20));
    EXPECT_GT(rig.Accepted, static_cast<size_t>(streams / 200));
}

TEST(PropertyTest, RandomBytesThroughTheFrameChecks) {
    std::mt19937_64 rng(7);
    std::array<uint8_t, 128> buffer{};
    const int cases = 2'000'000 / Scale;
    size_t accepted = 0;
    for (int i = 0; i < cases; ++i) {
        const uint64_t r = rng();
        const int count = static_cast<int>(r % 30);
        for (int k = 0; k < 26; ++k)
            buffer[static_cast<size_t>(k)] = static_cast<uint8_t>(rng());
        // Often a plausible head, so that the later checks get exercised.
        if (r & 0x100) {
            buffer[0] = buffer[3] = 0x68;
            buffer[2] = buffer[1];
            buffer[6] = buffer[7] = 0;
            buffer[13] = static_cast<uint8_t>(23 + (r >> 20) % 101);
            buffer[12] = static_cast<uint8_t>(1 + (r >> 28) % 13);
            buffer[8] &= 0xEF;
            buffer[9] %= 60;
            buffer[10] &= 0xF7;
            if (count >= 2) {
                unsigned sum = 0;
                for (int k = 4; k < count - 2; ++k)
                    sum += buffer[static_cast<size_t>(k)];
                if (r & 0x200)
                    buffer[static_cast<size_t>(count - 2)] = static_cast<uint8_t>(sum);
            }
        }
        if (buffer[0] != 0x68 || buffer[3] != 0x68)
            continue;  // the receiver hands over no other frames
        const auto f = decode::telegram::DecodeFrame(buffer.data(), buffer.size(), count, true, 1);
        const bool ok = f.What == decode::telegram::FrameResult::Verdict::Accepted;
        accepted += ok;
        ASSERT_EQ(ok, decodetest::IsGoodTimeTelegram(buffer.data(), count)) << i;
    }
    EXPECT_GT(accepted, static_cast<size_t>(cases / 100));
}

}  // namespace
