#pragma once
// The FSK character receiver of DCF39 and HGA22: finds a telegram's start in
// the decision stream, samples 60-sample bits, assembles and parity-checks
// 11-bit characters into TelegramBuffer and recognises the telegram's end.
// It also shows the reception state of the station read-out.
//
// On the air a character is a start bit 0, eight data bits (least
// significant first), even parity and a stop bit 1; the line rests at 1.
// The receiver does not resynchronise within a telegram, so each group of
// eleven bit windows holds data, parity, stop and the next start bit.
#include <array>
#include <cstdint>

#include "config/Settings.h"
#include "platform/Display.h"

namespace decode {

// Receives the telegrams whose first and fourth characters are 0x68.
class TelegramSink {
  public:
    virtual ~TelegramSink() = default;
    // `buffer` holds 128 bytes, of which `count` characters were received;
    // `pos` is the sample of the current block at which the end was recognised.
    virtual void OnTelegram(const std::array<uint8_t, 128>& buffer, int count, int pos) = 0;
};

class CharacterReceiver {
  public:
    static constexpr int BitSamples = 60;  // 200 baud at 12000 samples/s
    static constexpr int GroupBits = 11;
    static constexpr int BufferSize = 128;
    static constexpr int MaxCharacters = 26;
    static constexpr int8_t Unset = -1;

    // Settings, display and sink must outlive the object.
    CharacterReceiver(const config::Settings& settings, platform::Display& display,
                      TelegramSink& sink);

    // Back to the start: the line not yet seen at rest, nothing received.
    void Reset();
    // One block of BlockSize decisions.
    void ProcessBlock(const uint8_t* bitBlock);
    // The end of a block the RWM decoder took: a telegram under way is
    // abandoned, its characters kept, and the receiving flag is left as the
    // marker was found, as the flag the two decoders have always shared.
    void EndRwmBlock(bool markerFound) { Receiving = markerFound; }

    // Where a telegram whose length bytes agree ends: L + 6 characters,
    // within the 26-character limit; 0 while the length is not known, when
    // the two bytes disagree, or when they would end it before its 10th
    // character (such a frame reads on to its 0x16 or idle group).
    int LengthEnd() const;

    // --- what it reports ---
    bool IsReceiving() const { return Receiving; }
    // A start bit is awaited: the line has rested long enough.
    bool IsArmed() const { return StartArmed; }
    // Samples into the current bit window, and bit windows into the group.
    int SamplesIntoBit() const { return BitSampleCount; }
    int BitsIntoCharacter() const { return BitIndex; }
    // The characters of the telegram under way (or abandoned), and how many.
    const std::array<uint8_t, BufferSize>& Received() const { return TelegramBuffer; }
    int CharactersReceived() const { return TelegramCount; }

  private:
    // Decisions 1 among the block's first BlockSize - 1.
    static int CountOnes(const uint8_t* bitBlock);
    void DetectStart(const uint8_t* bitBlock, int ones);
    void SampleBits(const uint8_t* bitBlock);
    struct Character {
        int Value;
        bool Idle;  // all eleven bits 1
    };
    Character AssembleCharacter();
    void EndTelegram(int pos);

    int32_t IdleCounter = 0;
    bool StartArmed = false;
    bool Receiving = false;
    bool CarrierPresent = false;
    int StartPos = 0;
    int BitSampleCount = 0;
    int32_t BitIntegrator = 0;
    int BitIndex = 0;
    std::array<int8_t, GroupBits> CharBits{Unset, Unset, Unset, Unset, Unset, Unset,
                                           Unset, Unset, Unset, Unset, Unset};
    std::array<uint8_t, BufferSize> TelegramBuffer{};
    int TelegramCount = 0;

    const config::Settings& Config;
    platform::Display& Output;
    TelegramSink& Sink;
};

}  // namespace decode
