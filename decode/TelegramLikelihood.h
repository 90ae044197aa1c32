#pragma once
// What the audio of one telegram period says about the bytes it holds: the
// log-likelihood, against noise alone, of every byte value at every character
// position, in nats.
#include <array>
#include <cstdint>

#include "decode/TimeTelegram.h"

namespace decode {

struct TelegramLikelihood {
    std::array<std::array<float, 256>, telegram::Chars> Byte{};

    // The evidence for a telegram of these bytes, without the fixed
    // characters, which every time telegram shares.
    double TimeScore(const telegram::Bytes& bytes) const;
};

// ln I0(x), the Bessel function of the first kind, for x >= 0.
double LogBesselI0(double x);

}  // namespace decode
