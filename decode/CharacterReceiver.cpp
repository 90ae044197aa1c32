#include "decode/CharacterReceiver.h"

#include "platform/SignalConstants.h"

namespace decode {

using platform::Readout;
using platform::State;

namespace {

constexpr int BlockSize = platform::BlockSize;
// The block's last decision is left out of the carrier count and the start
// detector, as it always has been.
constexpr int CountedSamples = BlockSize - 1;
constexpr int CarrierThreshold = 960;
constexpr int32_t IdleLimit = 60;
constexpr uint8_t StartCharacter = 0x68;
constexpr uint8_t EndCharacter = 0x16;
constexpr int FirstEndableCount = 10;  // 0x16 ends a telegram from its 10th character on

}  // namespace

CharacterReceiver::CharacterReceiver(const config::Settings& settings, platform::Display& display,
                                     TelegramSink& sink)
    : Config(settings), Output(display), Sink(sink) {}

void CharacterReceiver::Reset() {
    IdleCounter = 0;
    StartArmed = false;
    Receiving = false;
    CarrierPresent = false;
    StartPos = 0;
    BitSampleCount = 0;
    BitIntegrator = 0;
    BitIndex = 0;
    CharBits.fill(Unset);
    TelegramBuffer.fill(0);
    TelegramCount = 0;
}

void CharacterReceiver::ProcessBlock(const uint8_t* bitBlock) {
    const int ones = CountOnes(bitBlock);
    CarrierPresent = ones > CarrierThreshold;
    Output.SetState(Readout::Station, CarrierPresent ? State::Carrier : State::Idle);

    DetectStart(bitBlock, ones);
    if (Receiving)
        SampleBits(bitBlock);
}

int CharacterReceiver::CountOnes(const uint8_t* bitBlock) {
    // Sixteen decisions at a time (a lane counts up to 74 of them), then the
    // rest one by one.
    typedef uint8_t Bytes __attribute__((vector_size(16), aligned(1)));
    static_assert(CountedSamples / 16 < 256);
    Bytes lanes = {};
    int i = 0;
    for (; i + 16 <= CountedSamples; i += 16) {
        const Bytes d = *reinterpret_cast<const Bytes*>(bitBlock + i);
        lanes -= reinterpret_cast<Bytes>(d != 0);  // a 1 compares as -1
    }
    int ones = 0;
    for (int lane = 0; lane < 16; ++lane)
        ones += lanes[lane];
    for (; i < CountedSamples; ++i)
        ones += bitBlock[i] != 0;
    return ones;
}

void CharacterReceiver::DetectStart(const uint8_t* bitBlock, int ones) {
    // A line resting at 1 through the whole block, with the counter already
    // at its top, only arms the detector again: nothing else can change.
    if (ones == CountedSamples && IdleCounter == IdleLimit) {
        StartArmed = true;
        return;
    }
    for (int i = 0; i < CountedSamples; ++i) {
        IdleCounter += bitBlock[i] != 0 ? 1 : -1;
        if (IdleCounter > IdleLimit) {
            IdleCounter = IdleLimit;
            StartArmed = true;
        }
        if (IdleCounter < -IdleLimit) {
            IdleCounter = -IdleLimit;
            StartArmed = false;
        }
        if (!Receiving && StartArmed && IdleCounter == 0) {
            // The last sample of a start bit that followed the line at rest.
            StartPos = i;
            Receiving = true;
            StartArmed = false;
            BitSampleCount = 0;
            BitIndex = 0;
            BitIntegrator = 0;
            CharBits.fill(Unset);
        }
    }
}

int CharacterReceiver::LengthEnd() const {
    if (TelegramCount < 3 || TelegramBuffer[1] != TelegramBuffer[2])
        return 0;
    const int end = TelegramBuffer[1] + 6;
    if (end < FirstEndableCount)
        return 0;
    return end < MaxCharacters ? end : MaxCharacters;
}

void CharacterReceiver::SampleBits(const uint8_t* bitBlock) {
    Output.SetState(Readout::Station, State::Receiving);
    for (int pos = StartPos; pos < BlockSize && Receiving; ++pos) {
        BitIntegrator += bitBlock[pos] != 0 ? 1 : -1;
        if (++BitSampleCount == BitSamples) {
            BitSampleCount = 0;
            CharBits[BitIndex] = BitIntegrator > 0 ? 1 : 0;
            BitIntegrator = 0;
            ++BitIndex;
        }
        StartPos = 0;
        if (BitIndex < GroupBits)
            continue;

        const Character c = AssembleCharacter();
        if (!Receiving)
            return;  // dropped out
        // Once the frame's two length bytes agree, the length says where it
        // ends: 0x16 is also a valid minute, hour, day or checksum. The idle
        // group (line back at rest) ends any telegram.
        const int lengthEnd = LengthEnd();
        const bool endCharacter = TelegramCount >= FirstEndableCount &&
                                  (c.Idle || (c.Value == EndCharacter && lengthEnd == 0));
        if (endCharacter || (lengthEnd > 0 && TelegramCount >= lengthEnd) ||
            TelegramCount >= MaxCharacters) {
            EndTelegram(pos);
            return;
        }
    }
}

CharacterReceiver::Character CharacterReceiver::AssembleCharacter() {
    BitIndex = 0;
    int data = 0;
    int parity = 0;
    for (int k = 0; k < 8; ++k) {
        const int bit = CharBits[k] == 1 ? 1 : 0;
        data |= bit << k;
        parity ^= bit;
    }
    int c = data;
    if (Config.PARITY_CHECK_ENABLE.load() && (CharBits[8] == 1 ? 1 : 0) != parity) {
        c = 0;
        TelegramCount = 0;
    } else if (TelegramCount < BufferSize) {
        TelegramBuffer[TelegramCount] = static_cast<uint8_t>(c);
    }
    ++TelegramCount;

    if (TelegramCount == 1 && c != StartCharacter) {
        Receiving = false;
        Output.SetState(Readout::Station, State::Unexpected);
        TelegramBuffer.fill(0);
        TelegramCount = 0;
        CharBits.fill(Unset);
        return Character{c, false};
    }
    // All eleven bits 1: the line is at rest again. It passes parity only
    // with the check off, and then ends the telegram like 0x16.
    const bool idle = CharBits[8] == 1 && CharBits[9] == 1 && CharBits[10] == 1 && data == 255;
    CharBits.fill(Unset);
    return Character{c, idle};
}

void CharacterReceiver::EndTelegram(int pos) {
    Receiving = false;
    Output.SetState(Readout::Station, State::Idle);
    if (TelegramBuffer[0] == StartCharacter && TelegramBuffer[3] == StartCharacter)
        Sink.OnTelegram(TelegramBuffer, TelegramCount, pos);
    TelegramBuffer.fill(0);
    TelegramCount = 0;
}

}  // namespace decode
