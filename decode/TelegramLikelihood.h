#pragma once
// What the audio of one telegram period says about the bytes it holds: the
// log-likelihood, against noise alone, of every byte value at every character
// position, in nats. The telegram number is unknown and left free: every
// number is equally likely, and the checksum follows from it and the other
// bytes.
#include <array>
#include <cstdint>

#include "decode/TimeTelegram.h"

namespace decode {

struct TelegramLikelihood {
    std::array<std::array<float, 256>, telegram::Chars> Byte{};
    // log of the mean over the sixteen numbers n of exp(Byte[4][n7] + Byte[14][S + n7]),
    // as a function of S, the sum of bytes 5 to 13 modulo 256.
    std::array<float, 256> NumberAndChecksum{};

    // NumberAndChecksum from Byte.
    void Finish();
    // The evidence for a telegram of these bytes (the number free), without
    // the fixed characters, which every time telegram shares.
    double TimeScore(const telegram::Bytes& bytes) const;
};

// ln I0(x), the Bessel function of the first kind, for x >= 0.
double LogBesselI0(double x);

}  // namespace decode
