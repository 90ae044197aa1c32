#pragma once
// The rows of a day by which the evidence of every time is tabled: what the
// evidence window (EvidenceWindow.cpp) keeps and the search over all times
// (TimeSearch.cpp) reads.
#include <array>
#include <cstdint>
#include <limits>

#include "decode/HypothesisCalendar.h"
#include "decode/TelegramLikelihood.h"
#include "decode/TimeTelegram.h"

namespace decode::rows {

using namespace telegram;

constexpr int Rows = HypothesisCalendar::RowsPerDay;
constexpr double Never = -std::numeric_limits<double>::infinity();

inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

inline int Mod(int64_t a, int64_t b) {
    return static_cast<int>(a - FloorDiv(a, b) * b);
}

// The time bytes a row of the day states: second << 2, minute, hour (no
// flag), and their sum.
struct RowBytes {
    uint8_t Second, Minute, Hour;
    int Sum;
};

inline const std::array<RowBytes, Rows>& RowTable() {
    static const std::array<RowBytes, Rows> table = [] {
        std::array<RowBytes, Rows> t{};
        for (int row = 0; row < Rows; ++row) {
            const int tau = row * HypothesisCalendar::SecondsPerRow + HypothesisCalendar::RowSecond;
            RowBytes& b = t[static_cast<size_t>(row)];
            b.Second = static_cast<uint8_t>((tau % 60) << 2);
            b.Minute = static_cast<uint8_t>(tau / 60 % 60);
            b.Hour = static_cast<uint8_t>(tau / 3600);
            b.Sum = b.Second + b.Minute + b.Hour;
        }
        return t;
    }();
    return table;
}

inline double TimeFieldScore(const TelegramLikelihood& p, const RowBytes& b, int summer) {
    return double{p.Byte[SecondAt][b.Second]} + p.Byte[MinuteAt][b.Minute] +
           p.Byte[HourAt][b.Hour | (summer ? SummerFlag : 0)];
}

// The checksum byte's evidence of a period `offset` periods after the
// reference, twice over: entry y reads it for a sum (of the time bytes, the
// date bytes, 128 for the flag and 16 for each step of the number from the
// reference's) of y modulo 256.
inline void ChecksumRun(const TelegramLikelihood& p, int64_t offset, float sign, float* run) {
    const int shift = Mod(16 * offset + NumberLow, 256);
    for (int y = 0; y < 512; ++y)
        run[y] = sign * p.Byte[ChecksumAt][(y + shift) & 0xFF];
}

inline void AddRun(float* __restrict to, const float* __restrict from) {
    for (int r = 0; r < 256; ++r)
        to[r] += from[r];
}

}  // namespace decode::rows
