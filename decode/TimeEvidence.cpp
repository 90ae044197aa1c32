#include "decode/TimeEvidence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace decode {

using namespace telegram;

namespace {

constexpr int Rows = HypothesisCalendar::RowsPerDay;
constexpr double Never = -std::numeric_limits<double>::infinity();
// The incremental tables are summed afresh after this many changes, so that
// rounding cannot pile up.
constexpr int RebuildEvery = 256;
// Times whose evidence is this far below the best are only bounded in the
// sum over all others. There are fewer than e^16 groups of them, so together
// they cannot pull a lead below 64 nats, far above any decision.
constexpr double NegligibleNats = 80;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

int Mod(int64_t a, int64_t b) {
    return static_cast<int>(a - FloorDiv(a, b) * b);
}

// The time bytes a row of the day states: second << 2, minute, hour (no
// flag), and their sum.
struct RowBytes {
    uint8_t Second, Minute, Hour;
    int Sum;
};

const std::array<RowBytes, Rows>& RowTable() {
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

double TimeFieldScore(const TelegramLikelihood& p, const RowBytes& b, int summer) {
    return double{p.Byte[SecondAt][b.Second]} + p.Byte[MinuteAt][b.Minute] +
           p.Byte[HourAt][b.Hour | (summer ? SummerFlag : 0)];
}

void AddRun(float* __restrict to, const float* __restrict from) {
    for (int r = 0; r < 256; ++r)
        to[r] += from[r];
}

// max over r of a[r] + b[r], in two vectors of four lanes (plain vector
// arithmetic, which every target lowers to its own instructions).
using Lanes = float __attribute__((vector_size(16)));

inline Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float MaxOfSums(const float* __restrict a, const float* __restrict b) {
    Lanes m0 = Load(a) + Load(b), m1 = Load(a + 4) + Load(b + 4);
    for (int i = 8; i < 256; i += 8) {
        const Lanes v0 = Load(a + i) + Load(b + i), v1 = Load(a + i + 4) + Load(b + i + 4);
        m0 = m0 > v0 ? m0 : v0;
        m1 = m1 > v1 ? m1 : v1;
    }
    m0 = m0 > m1 ? m0 : m1;
    float best = m0[0];
    for (int j = 1; j < 4; ++j)
        best = best > m0[j] ? best : m0[j];
    return best;
}

double LogAddExp(double a, double b) {
    if (a < b)
        std::swap(a, b);
    return b == Never ? a : a + std::log1p(std::exp(b - a));
}

struct Top2 {
    double V1 = Never, V2 = Never;
    int D1 = -1, D2 = -1;
    void Offer(double v, int d) {
        if (v > V1) {
            V2 = V1;
            D2 = D1;
            V1 = v;
            D1 = d;
        } else if (v > V2) {
            V2 = v;
            D2 = d;
        }
    }
};

// The two best hypotheses seen, by their UTC instant.
struct Leaders {
    TimeHypothesis First, Second;
    void Offer(double score, int64_t utc) {
        if (score > First.Score) {
            Second = First;
            First = {utc, score};
        } else if (score > Second.Score && utc != First.FirstUtc) {
            Second = {utc, score};
        }
    }
};

// A window that straddles local midnight: the periods before Split state
// a day, the others the next one.
struct Straddle {
    int Row;    // the table's row
    int Split;  // periods on the first day
    int FromRow, ToRow;
    double Bound;  // over every day and flag
};
// Its evidence of the date bytes and the checksum, worked out only for a
// straddle whose bound says it may matter.
struct StraddleDetail {
    std::array<std::array<float, 256>, 3> Before, After;  // day, month, year bytes
    std::array<float, 256> ChecksBefore, ChecksAfter;
};
// A window that straddles a change of summer time, in one family.
struct RowAndFlag {
    int Row, Flag;
};
struct Change {
    int Family;
    int Split;         // periods before the change
    int FirstRow;      // the oldest period's row
    int FirstFlag;     // and its flag
    int FirstAfterRow; // the first period's row after the change
    double TimeScore;  // seconds, minutes, hours
    double Bound;
    RowAndFlag At(int k) const {
        return k < Split ? RowAndFlag{FirstRow + k, FirstFlag}
                         : RowAndFlag{FirstAfterRow + (k - Split), 1 - FirstFlag};
    }
};


}  // namespace

// What a search needs each time, kept so that it is allocated once.
struct TimeSearch::Scratch {
    std::vector<double> DayScores;
    // Each period's checksum evidence twice over (see EvidenceWindow::Add).
    std::vector<std::array<float, 512>> Checks;
    std::vector<std::array<std::array<float, 256>, 3>> Prefix;
    std::vector<Straddle> Straddles;
    std::vector<Change> Changes;
};

namespace {

// Everything a search over the window needs, worked out once.
class Enumeration {
  public:
    Enumeration(const EvidenceWindow& w, TimeSearch::Scratch& scratch);

    TimeSearch::Best TopTwo() const;
    double LeadOverAll(const TimeHypothesis& best) const;

  private:
    static constexpr int Plain = 0, Spring = 1, Autumn = 2, Classes = 3;

    bool Straddles(int row) const;
    void RowRange(int row, int& from, int& to) const;
    int Combo(int row, int summer) const;
    double DayScore(int day) const;
    static int ClassOf(const HypothesisCalendar::Day& d) {
        return d.Summer >= 0 ? Plain : (d.Family == 0 ? Spring : Autumn);
    }
    void BuildGroups();
    // ln of the sum over each group's days, and over all but its best day.
    void BuildGroupSums(std::array<std::array<std::array<double, 256>, 2>, Classes>& all,
                        std::array<std::array<std::array<double, 256>, 2>, Classes>& butBest) const;
    void BuildStraddles();
    void BuildChanges();
    void Detail(const Straddle& s, StraddleDetail& d) const;
    double StraddleScore(const Straddle& s, const StraddleDetail& d, int day, int summer) const;
    template <typename Visit>
    void ForEachStraddleHypothesis(const Straddle& s, Visit visit) const;
    template <typename Visit>
    void ForEachChangeHypothesis(const Change& c, Visit visit) const;

    const EvidenceWindow& W;
    const HypothesisCalendar& Cal;
    int K;
    int64_t FirstOffset, LastOffset;  // of the oldest and newest period from the reference
    // [class][flag][date sum + 128 * flag]: the best two days.
    std::array<std::array<std::array<Top2, 256>, 2>, Classes> Groups;
    bool HaveFamily[2] = {false, false};
    std::vector<double>& DayScores;
    std::vector<Straddle>& Straddles_;
    std::vector<Change>& Changes;
    std::vector<std::array<std::array<float, 256>, 3>>& Prefix;
    std::vector<std::array<float, 512>>& Checks;
    double ChecksBound = 0;  // the best checksum evidence of every period, summed
};

Enumeration::Enumeration(const EvidenceWindow& w, TimeSearch::Scratch& scratch)
    : W(w),
      Cal(w.Calendar()),
      K(w.Size()),
      FirstOffset(w.Oldest() - w.ReferencePeriod()),
      LastOffset(w.Newest() - w.ReferencePeriod()),
      DayScores(scratch.DayScores),
      Straddles_(scratch.Straddles),
      Changes(scratch.Changes),
      Prefix(scratch.Prefix),
      Checks(scratch.Checks) {
    Straddles_.clear();
    Changes.clear();
    Checks.resize(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) {
        const auto& c = W.Period(W.Oldest() + k).NumberAndChecksum;
        auto& twice = Checks[static_cast<size_t>(k)];
        std::copy(c.begin(), c.end(), twice.begin());
        std::copy(c.begin(), c.end(), twice.begin() + 256);
        ChecksBound += *std::max_element(c.begin(), c.end());
    }
    BuildGroups();
    BuildStraddles();
    BuildChanges();
}

bool Enumeration::Straddles(int row) const {
    return FloorDiv(row + FirstOffset, Rows) != FloorDiv(row + LastOffset, Rows);
}

void Enumeration::RowRange(int row, int& from, int& to) const {
    from = Mod(row + FirstOffset, Rows);
    to = Mod(row + LastOffset, Rows);
}

int Enumeration::Combo(int row, int summer) const {
    int from, to;
    RowRange(row, from, to);
    int combo = 0;
    for (int f = 0; f < 2; ++f)
        if (HaveFamily[f] && Cal.FamilyValid(f, summer, from, to))
            combo |= 1 << f;
    return combo;
}

double Enumeration::DayScore(int day) const {
    const HypothesisCalendar::Day& d = Cal[day];
    return double{W.Sum(DayAt)[d.DayByte]} + W.Sum(MonthAt)[d.Month] + W.Sum(YearAt)[d.Year];
}

void Enumeration::BuildGroups() {
    DayScores.resize(static_cast<size_t>(Cal.Size()));
    for (int i = 0; i < Cal.Size(); ++i) {
        const HypothesisCalendar::Day& d = Cal[i];
        const double v = DayScore(i);
        DayScores[static_cast<size_t>(i)] = v;
        if (d.Summer < 0)
            HaveFamily[d.Family] = true;
        for (int s = 0; s < 2; ++s)
            if (d.Summer < 0 || d.Summer == s)
                Groups[ClassOf(d)][s][(d.Sum + 128 * s) & 0xFF].Offer(v, i);
    }
}

void Enumeration::BuildGroupSums(std::array<std::array<std::array<double, 256>, 2>, Classes>& all,
                                 std::array<std::array<std::array<double, 256>, 2>, Classes>& butBest) const {
    // Relative to each group's best day, so that no term overflows.
    for (int c = 0; c < Classes; ++c)
        for (int s = 0; s < 2; ++s) {
            all[c][s].fill(0);
            butBest[c][s].fill(0);
        }
    for (int i = 0; i < Cal.Size(); ++i) {
        const HypothesisCalendar::Day& d = Cal[i];
        for (int s = 0; s < 2; ++s) {
            if (d.Summer >= 0 && d.Summer != s)
                continue;
            const int rr = (d.Sum + 128 * s) & 0xFF;
            const Top2& g = Groups[ClassOf(d)][s][rr];
            const double term = std::exp(DayScores[static_cast<size_t>(i)] - g.V1);
            all[ClassOf(d)][s][rr] += term;
            if (g.D1 != i)
                butBest[ClassOf(d)][s][rr] += term;
        }
    }
    for (int c = 0; c < Classes; ++c)
        for (int s = 0; s < 2; ++s)
            for (int rr = 0; rr < 256; ++rr) {
                const double top = Groups[c][s][rr].V1;
                all[c][s][rr] = all[c][s][rr] > 0 ? top + std::log(all[c][s][rr]) : Never;
                butBest[c][s][rr] = butBest[c][s][rr] > 0 ? top + std::log(butBest[c][s][rr]) : Never;
            }
}

void Enumeration::BuildStraddles() {
    if (K < 2)
        return;
    // Date bytes summed from the oldest period up to each split.
    auto& prefix = Prefix;
    prefix.resize(static_cast<size_t>(K) + 1);
    for (auto& p : prefix[0])
        p.fill(0);
    for (int k = 0; k < K; ++k)
        for (int f = 0; f < 3; ++f)
            for (int v = 0; v < 256; ++v)
                prefix[static_cast<size_t>(k) + 1][f][v] =
                    prefix[static_cast<size_t>(k)][f][v] + W.Period(W.Oldest() + k).Byte[DayAt + f][v];
    const auto& total = prefix[static_cast<size_t>(K)];
    for (int row = 0; row < Rows; ++row) {
        if (!Straddles(row))
            continue;
        Straddle s{};
        s.Row = row;
        RowRange(row, s.FromRow, s.ToRow);
        s.Split = Rows - s.FromRow;
        const auto& before = prefix[static_cast<size_t>(s.Split)];
        double bound = std::max(W.TimeFieldRow(0, row), W.TimeFieldRow(1, row)) + ChecksBound;
        for (int f = 0; f < 3; ++f) {
            float maxBefore = -1e30f, maxAfter = -1e30f;
            for (int v = 0; v < 256; ++v) {
                maxBefore = std::max(maxBefore, before[f][v]);
                maxAfter = std::max(maxAfter, total[f][v] - before[f][v]);
            }
            bound += double{maxBefore} + maxAfter;
        }
        s.Bound = bound;
        Straddles_.push_back(s);
    }
}

void Enumeration::Detail(const Straddle& s, StraddleDetail& d) const {
    const auto& rows = RowTable();
    const auto& before = Prefix[static_cast<size_t>(s.Split)];
    const auto& total = Prefix[static_cast<size_t>(K)];
    for (int f = 0; f < 3; ++f)
        for (int v = 0; v < 256; ++v) {
            d.Before[f][v] = before[f][v];
            d.After[f][v] = total[f][v] - before[f][v];
        }
    d.ChecksBefore.fill(0);
    d.ChecksAfter.fill(0);
    for (int k = 0; k < K; ++k) {
        const int sum = rows[static_cast<size_t>(Mod(s.FromRow + k, Rows))].Sum;
        AddRun((k < s.Split ? d.ChecksBefore : d.ChecksAfter).data(),
               &Checks[static_cast<size_t>(k)][static_cast<size_t>(sum & 0xFF)]);
    }
}

double Enumeration::StraddleScore(const Straddle& s, const StraddleDetail& d, int day,
                                  int summer) const {
    const HypothesisCalendar::Day& a = Cal[day];
    const HypothesisCalendar::Day& b = Cal[day + 1];
    return double{W.TimeFieldRow(summer, s.Row)} + d.Before[0][a.DayByte] + d.Before[1][a.Month] +
           d.Before[2][a.Year] + d.After[0][b.DayByte] + d.After[1][b.Month] + d.After[2][b.Year] +
           d.ChecksBefore[(a.Sum + 128 * summer) & 0xFF] + d.ChecksAfter[(b.Sum + 128 * summer) & 0xFF];
}

template <typename Visit>
void Enumeration::ForEachStraddleHypothesis(const Straddle& s, Visit visit) const {
    StraddleDetail d;
    Detail(s, d);
    for (int day = 0; day + 1 < Cal.Size(); ++day)
        for (int summer = 0; summer < 2; ++summer)
            if (Cal.Valid(day, summer, s.FromRow, Rows - 1) && Cal.Valid(day + 1, summer, 0, s.ToRow))
                visit(StraddleScore(s, d, day, summer), Cal.Utc(day, s.FromRow, summer));
}

template <typename Visit>
void Enumeration::ForEachChangeHypothesis(const Change& c, Visit visit) const {
    const auto& rows = RowTable();
    std::array<float, 256> checks{};
    for (int k = 0; k < K; ++k) {
        const RowAndFlag at = c.At(k);
        const int sum = rows[static_cast<size_t>(at.Row)].Sum + 128 * at.Flag;
        AddRun(checks.data(), &Checks[static_cast<size_t>(k)][static_cast<size_t>(sum & 0xFF)]);
    }
    for (int day = 0; day < Cal.Size(); ++day)
        if (Cal[day].Summer < 0 && Cal[day].Family == c.Family)
            visit(c.TimeScore + DayScores[static_cast<size_t>(day)] + checks[Cal[day].Sum],
                  Cal.Utc(day, c.FirstRow, c.FirstFlag));
}

void Enumeration::BuildChanges() {
    if (K < 2)
        return;
    const auto& rows = RowTable();
    for (int family = 0; family < 2; ++family) {
        if (!HaveFamily[family])
            continue;
        const int before = family == 0 ? 0 : 1;
        // The last row stated before the change and the first after it: the
        // rows of every day of the family, whatever the year.
        int lastBefore = -1, firstAfter = -1;
        for (int row = 0; row + 1 < Rows && lastBefore < 0; ++row)
            if (Cal.FamilyValid(family, before, row, row) &&
                !Cal.FamilyValid(family, before, row + 1, row + 1))
                lastBefore = row;
        for (int row = 0; row < Rows && firstAfter < 0; ++row)
            if (Cal.FamilyValid(family, 1 - before, row, row) &&
                (row == 0 || !Cal.FamilyValid(family, 1 - before, row - 1, row - 1)))
                firstAfter = row;
        if (lastBefore < 0 || firstAfter < 0)
            continue;
        double dateBound = 0;
        for (int f = 0; f < 3; ++f)
            dateBound += *std::max_element(W.Sum(DayAt + f).begin(), W.Sum(DayAt + f).end());
        for (int split = 1; split < K; ++split) {
            Change c{};
            c.Family = family;
            c.Split = split;
            c.FirstRow = lastBefore - (split - 1);
            c.FirstFlag = before;
            c.FirstAfterRow = firstAfter;
            if (c.FirstRow < 0 || firstAfter + (K - 1 - split) >= Rows)
                continue;  // the window would reach into another day
            for (int k = 0; k < K; ++k) {
                const RowAndFlag at = c.At(k);
                c.TimeScore += TimeFieldScore(W.Period(W.Oldest() + k), rows[static_cast<size_t>(at.Row)],
                                              at.Flag);
            }
            c.Bound = c.TimeScore + dateBound + ChecksBound;
            Changes.push_back(c);
        }
    }
}

TimeSearch::Best Enumeration::TopTwo() const {
    Leaders leaders;
    if (K == 0)
        return {};
    // Per flag and combination of valid families, the best two days of
    // every date sum.
    std::array<std::array<std::array<Top2, 256>, 4>, 2> combos;
    for (int s = 0; s < 2; ++s)
        for (int combo = 0; combo < 4; ++combo)
            for (int rr = 0; rr < 256; ++rr) {
                Top2 t = Groups[Plain][s][rr];
                for (int f = 0; f < 2; ++f)
                    if (combo & (1 << f)) {
                        const Top2& g = Groups[Spring + f][s][rr];
                        t.Offer(g.V1, g.D1);
                        t.Offer(g.V2, g.D2);
                    }
                combos[s][combo][rr] = t;
            }
    // The best day of each cell in single precision, for a first look at
    // every row; rows that may hold one of the two best are worked out exactly.
    std::array<std::array<std::array<float, 256>, 4>, 2> firstLook;
    for (int s = 0; s < 2; ++s)
        for (int combo = 0; combo < 4; ++combo)
            for (int rr = 0; rr < 256; ++rr)
                firstLook[s][combo][rr] = static_cast<float>(combos[s][combo][rr].V1);
    for (int row = 0; row < Rows; ++row) {
        if (Straddles(row))
            continue;
        const float* q = W.ChecksumRow(row);
        for (int s = 0; s < 2; ++s) {
            const int combo = Combo(row, s);
            const double a = W.TimeFieldRow(s, row);
            const double look = a + MaxOfSums(q, firstLook[s][combo].data());
            if (look + 0.01 + 1e-5 * std::fabs(look) < leaders.Second.Score)
                continue;
            const auto& table = combos[s][combo];
            int from, to;
            RowRange(row, from, to);
            for (int rr = 0; rr < 256; ++rr) {
                const Top2& t = table[rr];
                if (t.D1 >= 0 && a + q[rr] + t.V1 > leaders.Second.Score)
                    leaders.Offer(a + q[rr] + t.V1, Cal.Utc(t.D1, from, s));
                if (t.D2 >= 0 && a + q[rr] + t.V2 > leaders.Second.Score)
                    leaders.Offer(a + q[rr] + t.V2, Cal.Utc(t.D2, from, s));
            }
        }
    }
    for (const Straddle& s : Straddles_)
        if (s.Bound > leaders.Second.Score)
            ForEachStraddleHypothesis(s, [&](double v, int64_t utc) { leaders.Offer(v, utc); });
    for (const Change& c : Changes)
        if (c.Bound > leaders.Second.Score)
            ForEachChangeHypothesis(c, [&](double v, int64_t utc) { leaders.Offer(v, utc); });
    return {leaders.First, leaders.Second};
}

double Enumeration::LeadOverAll(const TimeHypothesis& top) const {
    if (K == 0 || !top.Valid())
        return Never;
    const double ref = top.Score;
    // Where the best time lies among the rows, when a window on one day
    // with one flag holds it.
    HypothesisCalendar::Place at{-1, -1, -1};
    const bool regular = Cal.Locate(top.FirstUtc, at) && at.Row + K - 1 < Rows &&
                         Cal.Valid(at.DayIndex, at.Summer, at.Row, at.Row + K - 1);
    double others = 0;  // relative to the best
    std::array<std::array<std::array<double, 256>, 2>, Classes> GroupSum, GroupSumButBest;
    BuildGroupSums(GroupSum, GroupSumButBest);
    // Per flag and combination of valid families: ln of the sum over days.
    std::array<std::array<std::array<double, 256>, 4>, 2> sums;
    for (int s = 0; s < 2; ++s)
        for (int combo = 0; combo < 4; ++combo)
            for (int rr = 0; rr < 256; ++rr) {
                double v = GroupSum[Plain][s][rr];
                for (int f = 0; f < 2; ++f)
                    if (combo & (1 << f))
                        v = LogAddExp(v, GroupSum[Spring + f][s][rr]);
                sums[s][combo][rr] = v;
            }
    const double rowBound = std::log(256.0);
    for (int row = 0; row < Rows; ++row) {
        if (Straddles(row))
            continue;
        int from, to;
        RowRange(row, from, to);
        const float* q = W.ChecksumRow(row);
        for (int s = 0; s < 2; ++s) {
            const int combo = Combo(row, s);
            const auto& table = sums[s][combo];
            const double a = W.TimeFieldRow(s, row) - ref;
            double rowMax = Never;
            for (int rr = 0; rr < 256; ++rr)
                rowMax = std::max(rowMax, q[rr] + table[rr]);
            if (rowMax == Never)
                continue;
            // The best time's own row: its cell without its own day.
            const bool own = regular && at.Row == from && at.Summer == s;
            if (!own && a + rowMax + rowBound < -NegligibleNats) {
                others += std::exp(a + rowMax + rowBound);
                continue;
            }
            for (int rr = 0; rr < 256; ++rr) {
                double cell = table[rr];
                if (own && ((Cal[at.DayIndex].Sum + 128 * s) & 0xFF) == rr) {
                    // The cell's sum without the best day: every class but
                    // the best day's own as it is, and that one without it.
                    const int cls = ClassOf(Cal[at.DayIndex]);
                    cell = GroupSumButBest[cls][s][rr];
                    for (int c = 0; c < Classes; ++c)
                        if (c != cls && (c == Plain || (combo & (1 << (c - 1)))))
                            cell = LogAddExp(cell, GroupSum[c][s][rr]);
                }
                if (cell != Never)
                    others += std::exp(a + q[rr] + cell);
            }
        }
    }
    const double days = 2.0 * Cal.Size();
    for (const Straddle& s : Straddles_) {
        if (s.Bound - ref + std::log(days) < -NegligibleNats) {
            others += days * std::exp(s.Bound - ref);
            continue;
        }
        ForEachStraddleHypothesis(s, [&](double v, int64_t utc) {
            if (utc != top.FirstUtc)
                others += std::exp(v - ref);
        });
    }
    for (const Change& c : Changes) {
        if (c.Bound - ref + std::log(days) < -NegligibleNats) {
            others += days * std::exp(c.Bound - ref);
            continue;
        }
        ForEachChangeHypothesis(c, [&](double v, int64_t utc) {
            if (utc != top.FirstUtc)
                others += std::exp(v - ref);
        });
    }
    return others > 0 ? -std::log(others) : std::numeric_limits<double>::infinity();
}

}  // namespace

EvidenceWindow::EvidenceWindow(const HypothesisCalendar& calendar)
    : Days(calendar),
      Checksums(static_cast<size_t>(Rows) * 256),
      TimeFields(2 * static_cast<size_t>(Rows)),
      Sums(Chars) {
    Clear();
}

void EvidenceWindow::Clear() {
    Periods.clear();
    OldestIndex = 0;
    Reference = 0;
    ChangesSinceRebuild = 0;
    std::fill(Checksums.begin(), Checksums.end(), 0.0f);
    std::fill(TimeFields.begin(), TimeFields.end(), 0.0f);
    for (auto& s : Sums)
        s.fill(0.0f);
}

void EvidenceWindow::Push(const TelegramLikelihood& period) {
    Periods.push_back(period);
    if (++ChangesSinceRebuild >= RebuildEvery)
        Rebuild();
    else
        Add(Periods.back(), Newest(), 1.0f);
}

void EvidenceWindow::PopOldest() {
    if (Periods.empty())
        return;
    const TelegramLikelihood leaving = Periods.front();
    Periods.pop_front();
    ++OldestIndex;
    if (Periods.empty() || ++ChangesSinceRebuild >= RebuildEvery)
        Rebuild();
    else
        Add(leaving, OldestIndex - 1, -1.0f);
}

void EvidenceWindow::Rebuild() {
    Reference = OldestIndex;
    ChangesSinceRebuild = 0;
    std::fill(Checksums.begin(), Checksums.end(), 0.0f);
    std::fill(TimeFields.begin(), TimeFields.end(), 0.0f);
    for (auto& s : Sums)
        s.fill(0.0f);
    for (int64_t k = Oldest(); k <= Newest(); ++k)
        Add(Period(k), k, 1.0f);
}

void EvidenceWindow::Add(const TelegramLikelihood& period, int64_t index, float sign) {
    const auto& rows = RowTable();
    const int64_t offset = index - Reference;
    // The checksum evidence twice over, so that every row adds one straight
    // run of it, starting where its time bytes' sum says.
    std::array<float, 512> checks;
    for (int r = 0; r < 256; ++r)
        checks[static_cast<size_t>(r)] = checks[static_cast<size_t>(r) + 256] =
            sign * period.NumberAndChecksum[r];
    for (int t = 0; t < Rows; ++t) {
        const RowBytes& b = rows[static_cast<size_t>(Mod(t + offset, Rows))];
        AddRun(&Checksums[static_cast<size_t>(t) * 256], &checks[static_cast<size_t>(b.Sum & 0xFF)]);
        TimeFields[static_cast<size_t>(t)] += sign * static_cast<float>(TimeFieldScore(period, b, 0));
        TimeFields[static_cast<size_t>(Rows + t)] +=
            sign * static_cast<float>(TimeFieldScore(period, b, 1));
    }
    for (int i = 0; i < Chars; ++i)
        for (int v = 0; v < 256; ++v)
            Sums[static_cast<size_t>(i)][v] += sign * period.Byte[i][v];
}

TimeSearch::TimeSearch() : Work(std::make_unique<Scratch>()) {}
TimeSearch::~TimeSearch() = default;

TimeSearch::Best TimeSearch::TopTwo(const EvidenceWindow& window) {
    return Enumeration(window, *Work).TopTwo();
}

double TimeSearch::LeadOverAll(const EvidenceWindow& window, const TimeHypothesis& best) {
    return Enumeration(window, *Work).LeadOverAll(best);
}

double TimeSearch::Score(const EvidenceWindow& window, int64_t firstUtc) {
    const HypothesisCalendar& cal = window.Calendar();
    double score = 0;
    for (int64_t k = window.Oldest(); k <= window.Newest(); ++k) {
        const int64_t utc = firstUtc + 10 * (k - window.Oldest());
        HypothesisCalendar::Place p;
        if (!cal.Locate(utc, p))
            return Never;
        score += window.Period(k).TimeScore(Encode(utc, 0, cal.UtcOffsetHours()));
    }
    return score;
}

}  // namespace decode
