#include "decode/HypothesisCalendar.h"

#include "decode/TimeTelegram.h"
#include "platform/LocalTime.h"

namespace decode {

namespace {

constexpr int64_t SecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

HypothesisCalendar::HypothesisCalendar(int utcOffsetHours)
    : HypothesisCalendar(
          platform::UtcFromFields(telegram::FirstYear, 1, 1, 0, 0, 0) / SecondsPerDay,
          platform::UtcFromFields(telegram::LastYear, 12, 31, 0, 0, 0) / SecondsPerDay,
          utcOffsetHours) {}

HypothesisCalendar::HypothesisCalendar(int64_t firstDay, int64_t lastDay, int utcOffsetHours)
    : First(firstDay), Offset(utcOffsetHours) {
    Days.reserve(static_cast<size_t>(lastDay - firstDay + 1));
    bool familyDone[2] = {false, false};
    for (auto& family : InvalidBefore)
        for (auto& counts : family)
            counts.assign(RowsPerDay + 1, 0);
    for (int64_t d = firstDay; d <= lastDay; ++d) {
        const int64_t midnight = d * SecondsPerDay;
        const platform::UtcFields f = platform::SplitUtc(midnight);
        Day day{};
        day.DayByte = static_cast<uint8_t>(platform::WeekdayFromMonday(midnight) << 5 | f.Day);
        day.Month = static_cast<uint8_t>(f.Month);
        day.Year = static_cast<uint8_t>(f.Year - 2000);
        day.Sum = static_cast<uint8_t>(day.DayByte + day.Month + day.Year);
        const int i = static_cast<int>(Days.size());
        Days.push_back(day);
        // A flag holds all day when the first and the last row state with it
        // instants that have it.
        auto holds = [&](int summer, int row) {
            return (platform::IsEuSummerTime(Utc(i, row, summer)) ? 1 : 0) == summer;
        };
        int summer = -1;
        for (int s = 0; s < 2; ++s)
            if (holds(s, 0) && holds(s, RowsPerDay - 1))
                summer = s;
        Days.back().Summer = static_cast<int8_t>(summer);
        if (summer >= 0)
            continue;
        // The flag changes: from standard to summer time in spring.
        const int family = holds(0, 0) ? 0 : 1;
        Days.back().Family = static_cast<int8_t>(family);
        if (familyDone[family])
            continue;
        familyDone[family] = true;
        for (int s = 0; s < 2; ++s)
            for (int row = 0; row < RowsPerDay; ++row)
                InvalidBefore[family][s][row + 1] = InvalidBefore[family][s][row] + !holds(s, row);
    }
}

bool HypothesisCalendar::FamilyValid(int family, int summer, int fromRow, int toRow) const {
    const auto& counts = InvalidBefore[family][summer];
    return counts[static_cast<size_t>(toRow) + 1] == counts[static_cast<size_t>(fromRow)];
}

bool HypothesisCalendar::Valid(int i, int summer, int fromRow, int toRow) const {
    const Day& day = Days[static_cast<size_t>(i)];
    if (day.Summer >= 0)
        return day.Summer == summer;
    return FamilyValid(day.Family, summer, fromRow, toRow);
}

int64_t HypothesisCalendar::Utc(int i, int row, int summer) const {
    return (First + i) * SecondsPerDay + row * SecondsPerRow + RowSecond -
           3600 * static_cast<int64_t>(Offset + summer);
}

bool HypothesisCalendar::Locate(int64_t utc, Place& place) const {
    const telegram::Stated stated = telegram::StatedTime(utc, Offset);
    const int64_t day = FloorDiv(stated.Local, SecondsPerDay);
    const int64_t second = stated.Local - day * SecondsPerDay;
    if (day < First || day >= First + Size() || second % SecondsPerRow != RowSecond)
        return false;
    place = {static_cast<int>(day - First), static_cast<int>(second / SecondsPerRow),
             stated.Summer ? 1 : 0};
    return true;
}

}  // namespace decode
