#include "decode/TelegramLikelihood.h"

#include <cmath>

namespace decode {

using namespace telegram;

double TelegramLikelihood::TimeScore(const Bytes& bytes) const {
    double score = double{Byte[NumberAt][bytes[NumberAt]]} + Byte[ChecksumAt][bytes[ChecksumAt]];
    for (int i = SecondAt; i <= YearAt; ++i)
        score += Byte[i][bytes[i]];
    return score;
}

double LogBesselI0(double x) {
    // Abramowitz and Stegun 9.8.1 and 9.8.2, relative error below 2e-7.
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(
            1 + t * (3.5156229 +
                     t * (3.0899424 +
                          t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    const double p =
        0.39894228 +
        t * (0.01328592 +
             t * (0.00225319 +
                  t * (-0.00157565 +
                       t * (0.00916281 +
                            t * (-0.02057706 +
                                 t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return x + std::log(p / std::sqrt(x));
}

}  // namespace decode
