#pragma once
// A demodulator for clean generated signals, independent of the receiver.
// Three samples of one steady tone of angular step w obey
// x[n-1] + x[n+1] = 2 cos(w) x[n]; two such triples in a row tell which tone
// sounds over samples n-1 to n+2 (one triple alone can fit both tones when its
// middle sample sits at a crest). Where the tone changes, the phases on either side, taken from
// pairs of samples, give the instant of the change exactly, since the phase runs on continuously.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace tools::test {

class FskReader {
  public:
    struct Frame {
        double Start = 0;  // the first start bit begins (frame position)
        double End = 0;    // the last stop bit ends
        std::vector<uint8_t> Bytes;
        bool ParityOk = true;
    };

    // Tones in cycles per frame; bitFrames the length of a bit in frames;
    // amplitude the tone's peak.
    FskReader(const std::vector<float>& x, double lower, double upper, double bitFrames,
              double amplitude)
        : X(x),
          Wl(2 * std::numbers::pi * lower),
          Wu(2 * std::numbers::pi * upper),
          Bit(bitFrames),
          Tone(x.size(), -1) {
        const double tol = 2e-5 * amplitude;
        std::vector<int8_t> triple(x.size(), -1);
        for (size_t n = 1; n + 1 < x.size(); ++n) {
            const double rl = x[n - 1] + x[n + 1] - 2 * std::cos(Wl) * x[n];
            const double ru = x[n - 1] + x[n + 1] - 2 * std::cos(Wu) * x[n];
            if (std::abs(rl) < tol && std::abs(ru) > 10 * tol)
                triple[n] = 1;
            else if (std::abs(ru) < tol && std::abs(rl) > 10 * tol)
                triple[n] = 0;
        }
        for (size_t n = 1; n + 2 < x.size(); ++n)
            if (triple[n] == triple[n + 1])
                Tone[n] = triple[n];
    }

    // 1 while the lower tone sounds, 0 for the upper; -1 unknown or outside.
    int BitAt(double p) const {
        const auto n = static_cast<long>(std::lround(p));
        for (long d : {0L, -1L, 1L, -2L, 2L, -3L, 3L})
            if (n + d >= 0 && n + d < long(Tone.size()) && Tone[size_t(n + d)] >= 0)
                return Tone[size_t(n + d)];
        return -1;
    }

    std::optional<double> NextFall(double p) const { return NextChange(p, 1); }
    std::optional<double> NextRise(double p) const { return NextChange(p, 0); }

    // Characters of start 0, eight data bits, even parity and stop 1 sent back
    // to back, frame by frame.
    std::vector<Frame> Frames() const {
        std::vector<Frame> frames;
        double p = 0;
        while (auto fall = NextFall(p)) {
            Frame f;
            f.Start = *fall;
            double c = *fall;
            while (BitAt(c + 0.5 * Bit) == 0) {
                int data = 0, ones = 0;
                for (int k = 0; k < 10; ++k) {
                    const int b = BitAt(c + (k + 1.5) * Bit);
                    if (b < 0)
                        return frames;  // cut off by the end of the signal
                    if (k < 8)
                        data |= b << k;
                    if (k < 9)
                        ones += b;
                    if (k == 9 && b != 1)
                        f.ParityOk = false;  // a stop bit must be 1
                }
                f.ParityOk = f.ParityOk && ones % 2 == 0;
                f.Bytes.push_back(static_cast<uint8_t>(data));
                c += 11 * Bit;
            }
            f.End = c;
            frames.push_back(std::move(f));
            p = c;
        }
        return frames;
    }

  private:
    // Phase at sample n + 1 of the tone of step w sounding over n and n + 1.
    double PhaseAfter(size_t n, double w) const {
        const double s = X[n], c = (X[n + 1] - X[n] * std::cos(w)) / std::sin(w);
        return std::atan2(s, c) + w;
    }

    // The next change away from tone `from` (1 lower, 0 upper) at or after p.
    std::optional<double> NextChange(double p, int from) const {
        size_t n = p < 1 ? 1 : static_cast<size_t>(p);
        while (n < Tone.size() && Tone[n] != from)
            ++n;
        // The old tone sounds over a-1 to a+2, the new one over b-1 to b+2.
        size_t a = n;
        for (; n < Tone.size(); ++n) {
            if (Tone[n] == from)
                a = n;
            else if (Tone[n] == 1 - from)
                break;
        }
        if (n >= Tone.size() || a >= Tone.size())
            return std::nullopt;
        const size_t b = n;
        const double wf = from ? Wl : Wu, wt = from ? Wu : Wl;
        // A triple at a crest next to the change may fit both tones, so the
        // change lies somewhere in a-1 to b+1; the phases come from outside.
        if (a < 2)
            return std::nullopt;
        const double pa = PhaseAfter(a - 2, wf);       // at a - 1
        const double pb = PhaseAfter(b + 1, wt) - wt;  // at b + 1
        const double lo = double(a - 1), hi = double(b + 1);
        // pb - pa = wf (t - lo) + wt (hi - t) + 2 pi k
        for (int k = -4; k <= 4; ++k) {
            const double d = pb - pa - 2 * std::numbers::pi * k;
            const double t = (d - wt * hi + wf * lo) / (wf - wt);
            if (t >= lo - 1e-3 && t <= hi + 1e-3)
                return std::clamp(t, lo, hi);
        }
        return std::nullopt;
    }

    const std::vector<float>& X;
    double Wl, Wu, Bit;
    std::vector<int8_t> Tone;
};

}  // namespace tools::test
