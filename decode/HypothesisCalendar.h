#pragma once
// Every day a time telegram may state, as the date bytes it carries and the
// summer-time flag its hours carry. Times of day are the stated seconds since
// local midnight; a telegram states seconds that end in 2, so a day holds
// 8640 of them (Row 0 is 00:00:02, row 8639 23:59:52).
//
// On most days the flag is the same all day. On the two days a year when
// summer time begins or ends the flag depends on the hour, and an hour is
// missing (spring) or stated twice (autumn); those days form two families
// whose valid times of day are the same for every year.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

class HypothesisCalendar {
  public:
    static constexpr int RowsPerDay = 8640;
    static constexpr int SecondsPerRow = 10;
    static constexpr int RowSecond = 2;  // the second of a row's minute

    struct Day {
        uint8_t DayByte;  // day | weekday << 5
        uint8_t Month;    // byte 12
        uint8_t Year;     // byte 13
        uint8_t Sum;      // of the three, modulo 256
        int8_t Summer;    // the flag all day, or -1 on a change day
        int8_t Family;    // on a change day: 0 summer time begins, 1 it ends
    };

    // The local days from `firstDay` to `lastDay` (days since 1970), for a
    // transmitter `utcOffsetHours` ahead of UTC in standard time.
    HypothesisCalendar(int64_t firstDay, int64_t lastDay, int utcOffsetHours);
    // Every day of the years a telegram may state.
    explicit HypothesisCalendar(int utcOffsetHours);

    int Size() const { return static_cast<int>(Days.size()); }
    const Day& operator[](int i) const { return Days[static_cast<size_t>(i)]; }
    int64_t FirstDay() const { return First; }
    int UtcOffsetHours() const { return Offset; }

    // Whether every row from `fromRow` to `toRow` (0 to 8639) of day `i`
    // exists with the flag `summer`.
    bool Valid(int i, int summer, int fromRow, int toRow) const;
    // The same for a family of change days.
    bool FamilyValid(int family, int summer, int fromRow, int toRow) const;
    // The UTC instant stated by row `row` of day `i` with the flag `summer`.
    int64_t Utc(int i, int row, int summer) const;
    // The day index, row and flag of a UTC instant, when in range.
    struct Place {
        int DayIndex, Row, Summer;
    };
    bool Locate(int64_t utc, Place& place) const;

  private:
    int64_t First;
    int Offset;
    std::vector<Day> Days;
    // Per family and flag, the invalid rows counted from row 0.
    std::array<std::array<std::vector<int>, 2>, 2> InvalidBefore;
};

}  // namespace decode
