#pragma once
// What reception looked like over time, for the history view and the
// picture --history writes: every telegram shown with its dT and the decoder
// that found it, every clock setting, and every ten seconds the SNR and dF.
//
// The worker adds, any thread reads (a copy, under a lock held for the copy
// only). Memory stays bounded: a running program keeps the last 24 hours
// (a day of telegrams is 8640); a recording keeps its whole run, and a
// series that is full is thinned to half, every two neighbours made one,
// and from then on takes one point for every two that come: evenly spaced
// over the whole run, however long.
//
// Times are seconds since 1970 on the program's clock; dT in seconds,
// positive when the PC clock is ahead.
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "decode/ReceptionStatus.h"

namespace history {

enum class Span {
    LastDay,   // a running program: points older than 24 hours go
    WholeRun,  // a recording: everything, thinned when it does not fit
};

struct TelegramMark {
    double At = 0;  // the program clock when the telegram ended
    double Dt = 0;  // its own offset, before smoothing
    decode::TelegramSource Source = decode::TelegramSource::Receiver;
    bool Late = false;  // found after a newer one was shown
};

struct CorrectionMark {
    double At = 0;
    double Dt = 0;  // the offset corrected
    bool Succeeded = false;
};

struct LevelSample {
    double At = 0;
    float SnrDb = 0;  // as the window shows it, the mean over the ten seconds
    bool HaveDf = false;
    float DfHz = 0;  // DfMean, while there is one
};

struct Record {
    std::vector<TelegramMark> Telegrams;
    std::vector<CorrectionMark> Corrections;
    std::vector<LevelSample> Levels;
    // The stretch of time the record covers (0, 0 while empty).
    double From = 0, To = 0;
};

class ReceptionHistory {
  public:
    static constexpr double DaySeconds = 86400;
    // A day of telegrams at one per 10 s, and of level samples.
    static constexpr size_t SeriesCapacity = 8640;
    static constexpr size_t CorrectionCapacity = 1024;

    explicit ReceptionHistory(Span span) : Keep(span) {}

    void Add(const TelegramMark& mark);
    void Add(const CorrectionMark& mark);
    void Add(const LevelSample& sample);
    Record Read() const;
    Span Kept() const { return Keep; }

  private:
    template <class T>
    struct Series {
        std::deque<T> Points;
        size_t Capacity;
        size_t Stride = 1;  // points that come for one kept
        size_t Waiting = 0;
        T Pending{};  // the mean of the Waiting ones
    };
    template <class T>
    void Append(Series<T>& series, const T& point);
    void DropOlderThanADay();

    const Span Keep;
    mutable std::mutex Guard;
    Series<TelegramMark> Telegrams{{}, SeriesCapacity};
    Series<CorrectionMark> Corrections{{}, CorrectionCapacity};
    Series<LevelSample> Levels{{}, SeriesCapacity};
    double Newest = 0;
    bool Any = false;
};

}  // namespace history
