#pragma once
// Which time does the audio support? The evidence of consecutive telegram
// periods (10 s apart on the air), summed for every time the oldest of them
// may state at once: every stated second ending in 2 of every day from 2023
// to 2123 (some 3.2e8 times), each with every telegram number the oldest
// period may carry (the number steps by one a period).
//
// Within a window of a few minutes the date bytes are constant and only the
// seconds, minute and hour step, so the evidence of a time is the sum of
// per-field tables: the time of day's (a row of the day), the date's, the
// number's, and the checksum's, which couples them only through a sum
// modulo 256 (the number adds 16 to it per step). The window keeps, for
// every row of the day, the checksum evidence as a function of that sum, and
// the time fields' evidence, up to date as periods join and leave; a search
// then combines them with every day's date evidence and every number. Windows
// that straddle local midnight or a change of summer time are scored exactly
// on their own, after bounds show which of them may matter.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "decode/HypothesisCalendar.h"
#include "decode/TelegramLikelihood.h"
#include "platform/WideLoops.h"

namespace decode {

class EvidenceWindow {
  public:
    // Up to `capacity` periods; the calendar must outlive the window. All
    // memory is taken here, none while periods come and go.
    EvidenceWindow(const HypothesisCalendar& calendar, int capacity);

    void Clear();
    // The next period (one after Newest()) joins the window; when it is
    // full, the oldest leaves first.
    void Push(const TelegramLikelihood& period);
    // A period before Oldest() joins the window; false when it is full.
    bool PushOldest(const TelegramLikelihood& period);
    // The oldest period leaves it.
    void PopOldest();

    int Size() const { return Count; }
    bool Empty() const { return Count == 0; }
    // Periods that say anything: a window of none favours no time, and its
    // tables below are not to be read.
    int Saying() const { return SayingCount; }
    int Capacity() const { return static_cast<int>(Ring.size()); }
    // Periods are counted from the first one pushed after Clear(), from 0.
    int64_t Oldest() const { return OldestIndex; }
    int64_t Newest() const { return OldestIndex + Size() - 1; }
    const TelegramLikelihood& Period(int64_t index) const { return Ring[Slot(index)]; }
    const HypothesisCalendar& Calendar() const { return Days; }

    // The evidence summed over the window at one character position, per byte value.
    const std::array<float, 256>& Sum(int position) const {
        return Sums[static_cast<size_t>(position)];
    }

    // The tables the search combines. Row t is the time of day that row t of
    // a day states in period ReferencePeriod(), whose telegram number is n.
    int64_t ReferencePeriod() const { return Reference; }
    // Per row, the checksum evidence as a function of the date bytes' sum
    // plus 128 for the summer flag plus 16 n.
    const float* ChecksumRow(int row) const { return &Checksums[static_cast<size_t>(row) * 256]; }
    // The seconds, minute and hour, with the summer flag 0 or 1.
    float TimeFieldRow(int summer, int row) const {
        return TimeFields[static_cast<size_t>(summer) * HypothesisCalendar::RowsPerDay +
                          static_cast<size_t>(row)];
    }
    // The telegram number bytes, per n.
    float NumberScore(int n) const { return Numbers[static_cast<size_t>(n)]; }

  private:
    // A period's contributions added to the tables (or, `set`, the tables
    // made its own).
    HORAVEX_WIDE_LOOPS void Add(const TelegramLikelihood& period, int64_t index, float sign,
                                bool set);
    void Joined(int64_t index);
    // Whether the period in Ring[slot] says anything, counted. A period that
    // says nothing adds nothing to the tables and is passed over.
    void Noted(size_t slot);
    size_t Slot(int64_t index) const {
        return static_cast<size_t>((Head + (index - OldestIndex)) % Capacity());
    }
    void Rebuild();

    const HypothesisCalendar& Days;
    std::vector<TelegramLikelihood> Ring;
    int Head = 0;  // where the oldest period is in Ring
    int Count = 0;
    std::vector<uint8_t> Says;  // per slot of Ring
    int SayingCount = 0;
    // No period that says anything has joined since the tables started
    // afresh: they hold nothing of this window yet.
    bool Unset = true;
    int64_t OldestIndex = 0;
    int64_t Reference = 0;
    int ChangesSinceRebuild = 0;
    // [row][sum]: 8.8 MB, written by the first period that says anything
    // before anything reads it, and left untouched until then.
    std::unique_ptr<float[]> Checksums;
    std::vector<float> TimeFields;  // [flag][row]
    std::array<float, 16> Numbers{};
    std::vector<std::array<float, 256>> Sums;  // [position][value]
};

// A time: the UTC instant the oldest period of the window states, and the
// telegram number it carries.
struct TimeHypothesis {
    int64_t FirstUtc = 0;
    int Number = 0;
    double Score = -std::numeric_limits<double>::infinity();
    bool Valid() const { return Score > -std::numeric_limits<double>::infinity(); }
    bool Same(const TimeHypothesis& o) const {
        return FirstUtc == o.FirstUtc && Number == o.Number;
    }
};

class TimeSearch {
  public:
    // For windows of up to `maxPeriods` periods, over `calendar`: all memory
    // is taken here.
    TimeSearch(const HypothesisCalendar& calendar, int maxPeriods);
    ~TimeSearch();

    // The two best times of the window. Exact; a time below `floor` may be
    // left out (invalid), which spares the search most of its work.
    struct Best {
        TimeHypothesis First, Second;
    };
    Best TopTwo(const EvidenceWindow& window,
                double floor = -std::numeric_limits<double>::infinity());

    // ln of the best time's evidence over all other times' together: how far
    // the best leads all others combined. Never more than the exact value:
    // where times are left out of the sum, their bound goes in instead.
    double LeadOverAll(const EvidenceWindow& window, const TimeHypothesis& best);

    // The evidence of one time, summed period by period (for tests and for
    // following a known time).
    static double Score(const EvidenceWindow& window, int64_t firstUtc, int number);

    struct Scratch;

  private:
    std::unique_ptr<Scratch> Work;  // kept from one search to the next
};

}  // namespace decode
