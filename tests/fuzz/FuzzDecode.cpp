// libFuzzer target: any bytes, read as a decision stream for the character
// receiver (and the RWM decoder), and as a telegram for the frame checks.
// Aborts when the receiver holds more than 26 characters, when a frame is
// accepted that fails a check, or when the clock moves on such a frame.
//
// Byte 0: bit 0 parity checking, bit 1 RWM mode, bit 2 input level for RWM,
// bit 3 the stream keyed as FSK audio for the weak-signal decoder, which must
// hand on nothing that fails the frame checks.
// Then characters sent back to back; 0xF5 n inserts a run of (n & 0x7F) + 1
// decisions of value n >> 7 (rest, noise, slips).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "decode/StationDecoder.h"
#include "platform/LocalTime.h"
#include "platform/SignalConstants.h"
#include "platform/VirtualClock.h"
#include "tests/decode/FrameReference.h"

namespace {

constexpr int BlockSize = platform::BlockSize;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Rig final : decode::TelegramSink {
    config::Settings Settings{std::filesystem::path("/nonexistent/horavex-fuzz.ini")};
    platform::NullDisplay Display;
    platform::VirtualClock Clock{
        platform::UtcTime{platform::UtcFromFields(2026, 1, 15, 11, 0, 2), 0}};
    clocksync::NullCorrectionLog Log;
    clocksync::OffsetMeasurement Offset{Settings, Display, Clock, Log};
    clocksync::ClockSetting Setting{Settings, Display, Clock, Log, Offset};
    decode::TelegramDecoder Telegrams{Settings, Display, Clock, Offset, Setting};
    decode::CharacterReceiver Receiver{Settings, Display, *this};

    Rig() {
        Settings.ENABLE = true;
        Settings.COUNT_DT_EQUAL = 2;
        Settings.DtTolerance.Load(0.01, false);
    }
    void OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) override {
        Check(count >= 1 && count <= decode::CharacterReceiver::MaxCharacters);
        Check(pos >= 0 && pos < BlockSize);
        const size_t steps = Clock.Steps().size();
        clocksync::AudioTiming audio;
        audio.Pos = pos;
        const auto r = Telegrams.Decode(buffer, count, audio);
        const bool accepted = r.What == decode::telegram::FrameResult::Verdict::Accepted;
        if (Settings.PARITY_CHECK_ENABLE.load())
            Check(accepted == decodetest::IsGoodTimeTelegram(buffer.data(), count));
        Check(accepted || Clock.Steps().size() == steps);
    }
};

void Put(std::vector<uint8_t>& s, uint8_t value, int count) {
    s.insert(s.end(), static_cast<size_t>(count), value);
}

void Character(std::vector<uint8_t>& s, uint8_t c) {
    int parity = 0;
    Put(s, 0, 60);
    for (int k = 0; k < 8; ++k) {
        const int bit = (c >> k) & 1;
        parity ^= bit;
        Put(s, static_cast<uint8_t>(bit), 60);
    }
    Put(s, static_cast<uint8_t>(parity), 60);
    Put(s, 1, 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];

    // The bytes as a received telegram (the receiver hands over only those
    // that start 68 .. .. 68).
    if (size > 4 && data[1] == 0x68 && data[4] == 0x68) {
        std::array<uint8_t, 128> buffer{};
        const size_t n = size - 1 < buffer.size() ? size - 1 : buffer.size();
        for (size_t i = 0; i < n; ++i)
            buffer[i] = data[1 + i];
        const auto r = decode::telegram::DecodeFrame(buffer.data(), buffer.size(),
                                                     static_cast<int>(n), true, 1);
        Check((r.What == decode::telegram::FrameResult::Verdict::Accepted) ==
              decodetest::IsGoodTimeTelegram(buffer.data(), static_cast<int>(n)));
    }

    // The bytes as a decision stream.
    std::vector<uint8_t> stream;
    Put(stream, 1, 200);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xF5 && i + 1 < size) {
            Put(stream, static_cast<uint8_t>(data[i + 1] >> 7), (data[i + 1] & 0x7F) + 1);
            ++i;
        } else {
            Character(stream, data[i]);
        }
    }
    Put(stream, 1, 2 * BlockSize);
    stream.resize(stream.size() / BlockSize * BlockSize);

    static Rig* rig = nullptr;  // one receiver: state carries over, as on the air
    if (rig == nullptr)
        rig = new Rig;
    rig->Settings.PARITY_CHECK_ENABLE = (flags & 1) != 0;

    if (flags & 8) {
        static decode::WeakDecoder* weak = nullptr;
        if (weak == nullptr)
            weak = new decode::WeakDecoder(decode::WeakDecoderSettings{2830, 3170});
        std::vector<float> audio(stream.size());
        double phase = 0;
        for (size_t i = 0; i < stream.size(); ++i) {
            phase += 2 * std::numbers::pi * (stream[i] ? 2830.0 : 3170.0) / 12000;
            audio[i] = static_cast<float>(0.1 * std::sin(phase));
        }
        // Samples no recording should hold, yet a float file may.
        if (size > 8 && (data[size - 1] & 1))
            audio[data[size - 2] * 37u % audio.size()] = std::nanf("");
        for (size_t b = 0; b < audio.size(); b += BlockSize) {
            const decode::WeakDecoderResult& r = weak->ProcessBlock(audio.data() + b);
            for (int i = 0; i < r.Count; ++i) {
                const auto& t = r.Telegrams[i];
                Check(std::isfinite(t.EndSample));
                Check(decode::telegram::DecodeFrame(t.Bytes.data(), t.Bytes.size(), 16, true, 1)
                          .What == decode::telegram::FrameResult::Verdict::Accepted);
            }
        }
        return 0;
    }

    if (flags & 2) {
        // RWM mode through the whole decoder step, on a clock of its own.
        config::Settings settings{std::filesystem::path("/nonexistent/horavex-fuzz.ini")};
        settings.ENABLE = true;
        settings.COUNT_DT_EQUAL = 2;
        platform::NullDisplay display;
        platform::VirtualClock clock{platform::UtcTime{0, 0}};
        decode::StationDecoder decoder(settings, display, clock);
        for (size_t b = 0; b < stream.size(); b += BlockSize) {
            decode::BlockContext block;
            block.BitBlock = stream.data() + b;
            block.ReceiveMode = decode::ReceiveMode::Rwm;
            block.InputLevel = (flags & 4) ? 0.01 : 0.0005;
            block.SnrDb = 5;
            decoder.DecodeBlock(block);
            clock.AdvanceBase(20'000'000'000);
            Check(decoder.Characters().CharactersReceived() <=
                  decode::CharacterReceiver::MaxCharacters);
        }
        return 0;
    }

    for (size_t b = 0; b < stream.size(); b += BlockSize) {
        rig->Receiver.ProcessBlock(stream.data() + b);
        Check(rig->Receiver.CharactersReceived() <= decode::CharacterReceiver::MaxCharacters);
        rig->Clock.AdvanceBase(100'000'000);
    }
    return 0;
}
