#include "decode/TimeEvidence.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "decode/Lanes.h"
#include "decode/TimeRows.h"

namespace decode {

using namespace telegram;
using namespace rows;

namespace {

// Times whose evidence is this far below the best are only bounded in the
// sum over all others. There are fewer than e^16 groups of them, so together
// they cannot pull a lead below 64 nats, far above any decision.
constexpr double NegligibleNats = 80;

double LogAddExp(double a, double b) {
    if (a < b)
        std::swap(a, b);
    return b == Never ? a : a + std::log1p(std::exp(b - a));
}

struct Top2 {
    double V1 = Never, V2 = Never;
    int D1 = -1, D2 = -1;  // days
    int N1 = 0, N2 = 0;    // numbers of the reference period
    void Offer(double v, int d, int n = 0) {
        if (v > V1) {
            V2 = V1;
            D2 = D1;
            N2 = N1;
            V1 = v;
            D1 = d;
            N1 = n;
        } else if (v > V2) {
            V2 = v;
            D2 = d;
            N2 = n;
        }
    }
};

// The two best hypotheses seen.
struct Leaders {
    TimeHypothesis First, Second;
    void Offer(double score, int64_t utc, int number) {
        const TimeHypothesis h{utc, number, score};
        if (score > First.Score) {
            Second = First;
            First = h;
        } else if (score > Second.Score && !h.Same(First)) {
            Second = h;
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
    int Split;          // periods before the change
    int FirstRow;       // the oldest period's row
    int FirstFlag;      // and its flag
    int FirstAfterRow;  // the first period's row after the change
    double TimeScore;   // seconds, minutes, hours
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
    // Each period's checksum evidence twice over (see ChecksumRun).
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

    TimeSearch::Best TopTwo(double floor) const;
    double LeadOverAll(const TimeHypothesis& best) const;

  private:
    static constexpr int Plain = 0, Spring = 1, Autumn = 2, Classes = 3;
    using ByClass = std::array<std::array<std::array<double, 256>, 2>, Classes>;
    using ByCombo = std::array<std::array<std::array<double, 256>, 4>, 2>;

    bool Straddles(int row) const;
    void RowRange(int row, int& from, int& to) const;
    int Combo(int row, int summer) const;
    double DayScore(int day) const;
    static int ClassOf(const HypothesisCalendar::Day& d) {
        return d.Summer >= 0 ? Plain : (d.Family == 0 ? Spring : Autumn);
    }
    // The telegram number of the oldest period, for reference number n.
    int OldestNumber(int n) const { return static_cast<int>((n + FirstOffset) & 15); }
    // Cell x of a row holds the days and numbers whose date sum (with 128
    // for the flag) plus 16 n is x modulo 256.
    static int CellOf(int dateSum, int n) { return (dateSum + 16 * n) & 0xFF; }
    // Per flag and combination of valid families, the best two days and
    // numbers of every cell; their values in single precision for a first
    // look at a row, and the best of those.
    struct CellTables {
        std::array<std::array<std::array<Top2, 256>, 4>, 2> Best;
        std::array<std::array<std::array<float, 256>, 4>, 2> FirstLook;
        std::array<std::array<double, 4>, 2> Most;
    };
    void BuildCells(CellTables& t) const;
    // The row and flag whose time fields say most, outside the straddles.
    bool SeedRow(int& row, int& flag) const;
    // Per flag and combination of valid families: ln of the sum over the
    // days of each date sum, then over the days and numbers of each cell.
    void BuildCellSums(const ByClass& groupSum, ByCombo& days, ByCombo& cells) const;
    // The cell that holds the best time, without it.
    double CellWithoutBest(const ByClass& groupSum, const ByClass& groupButBest,
                           const std::array<double, 256>& days, int s, int combo, int cls,
                           int topRr, int topN) const;
    void BuildGroups();
    // ln of the sum over each group's days, and over all but its best day.
    void BuildGroupSums(ByClass& all, ByClass& butBest) const;
    void BuildStraddles();
    void BuildChanges();
    void Detail(const Straddle& s, StraddleDetail& d) const;
    // A bound on a straddle's hypotheses closer than Straddle::Bound.
    double CloserBound(const Straddle& s, const StraddleDetail& d) const;
    // Every hypothesis of a straddle, unless a bound shows none above
    // `floor`: then that bound, else -inf.
    template <typename Visit>
    double ForEachStraddleHypothesis(const Straddle& s, double floor, Visit visit) const;
    template <typename Visit>
    void ForEachChangeHypothesis(const Change& c, Visit visit) const;

    const EvidenceWindow& W;
    const HypothesisCalendar& Cal;
    int K;
    int64_t FirstOffset, LastOffset;  // of the oldest and newest period from the reference
    std::array<double, 16> Numbers;
    double NumbersBound;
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
    for (int n = 0; n < 16; ++n)
        Numbers[static_cast<size_t>(n)] = W.NumberScore(n);
    NumbersBound = *std::max_element(Numbers.begin(), Numbers.end());
    Checks.resize(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) {
        const TelegramLikelihood& p = W.Period(W.Oldest() + k);
        ChecksumRun(p, FirstOffset + k, 1.0f, Checks[static_cast<size_t>(k)].data());
        ChecksBound += *std::max_element(p.Byte[ChecksumAt].begin(), p.Byte[ChecksumAt].end());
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

void Enumeration::BuildGroupSums(ByClass& all, ByClass& butBest) const {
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
                butBest[c][s][rr] =
                    butBest[c][s][rr] > 0 ? top + std::log(butBest[c][s][rr]) : Never;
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
                    prefix[static_cast<size_t>(k)][f][v] +
                    W.Period(W.Oldest() + k).Byte[DayAt + f][v];
    const auto& total = prefix[static_cast<size_t>(K)];
    for (int row = 0; row < Rows; ++row) {
        if (!Straddles(row))
            continue;
        Straddle s{};
        s.Row = row;
        RowRange(row, s.FromRow, s.ToRow);
        s.Split = Rows - s.FromRow;
        const auto& before = prefix[static_cast<size_t>(s.Split)];
        double bound =
            std::max(W.TimeFieldRow(0, row), W.TimeFieldRow(1, row)) + ChecksBound + NumbersBound;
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

double Enumeration::CloserBound(const Straddle& s, const StraddleDetail& d) const {
    // The dates before and after midnight each at their best, as real dates.
    double before = Never, after = Never;
    for (int day = 0; day < Cal.Size(); ++day) {
        const HypothesisCalendar::Day& a = Cal[day];
        before = std::max(
            before, double{d.Before[0][a.DayByte]} + d.Before[1][a.Month] + d.Before[2][a.Year]);
        after = std::max(after,
                         double{d.After[0][a.DayByte]} + d.After[1][a.Month] + d.After[2][a.Year]);
    }
    return std::max(W.TimeFieldRow(0, s.Row), W.TimeFieldRow(1, s.Row)) + before + after +
           *std::max_element(d.ChecksBefore.begin(), d.ChecksBefore.end()) +
           *std::max_element(d.ChecksAfter.begin(), d.ChecksAfter.end()) + NumbersBound;
}

template <typename Visit>
double Enumeration::ForEachStraddleHypothesis(const Straddle& s, double floor, Visit visit) const {
    // The cheap bound first, a closer one next: only then every hypothesis.
    if (s.Bound <= floor)
        return s.Bound;
    StraddleDetail d;
    Detail(s, d);
    if (const double closer = CloserBound(s, d); closer <= floor)
        return closer;
    for (int day = 0; day + 1 < Cal.Size(); ++day)
        for (int summer = 0; summer < 2; ++summer) {
            if (!Cal.Valid(day, summer, s.FromRow, Rows - 1) ||
                !Cal.Valid(day + 1, summer, 0, s.ToRow))
                continue;
            const HypothesisCalendar::Day& a = Cal[day];
            const HypothesisCalendar::Day& b = Cal[day + 1];
            const double base = double{W.TimeFieldRow(summer, s.Row)} + d.Before[0][a.DayByte] +
                                d.Before[1][a.Month] + d.Before[2][a.Year] + d.After[0][b.DayByte] +
                                d.After[1][b.Month] + d.After[2][b.Year];
            const int64_t utc = Cal.Utc(day, s.FromRow, summer);
            for (int n = 0; n < 16; ++n)
                visit(base + Numbers[static_cast<size_t>(n)] +
                          d.ChecksBefore[CellOf(a.Sum + 128 * summer, n)] +
                          d.ChecksAfter[CellOf(b.Sum + 128 * summer, n)],
                      utc, OldestNumber(n));
        }
    return Never;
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
    for (int day = 0; day < Cal.Size(); ++day) {
        if (Cal[day].Summer >= 0 || Cal[day].Family != c.Family)
            continue;
        const double base = c.TimeScore + DayScores[static_cast<size_t>(day)];
        const int64_t utc = Cal.Utc(day, c.FirstRow, c.FirstFlag);
        for (int n = 0; n < 16; ++n)
            visit(base + Numbers[static_cast<size_t>(n)] + checks[CellOf(Cal[day].Sum, n)], utc,
                  OldestNumber(n));
    }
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
                c.TimeScore += TimeFieldScore(W.Period(W.Oldest() + k),
                                              rows[static_cast<size_t>(at.Row)], at.Flag);
            }
            c.Bound = c.TimeScore + dateBound + ChecksBound + NumbersBound;
            Changes.push_back(c);
        }
    }
}

void Enumeration::BuildCells(CellTables& t) const {
    for (int s = 0; s < 2; ++s)
        for (int combo = 0; combo < 4; ++combo) {
            std::array<Top2, 256> days;
            for (int rr = 0; rr < 256; ++rr) {
                Top2 d = Groups[Plain][s][rr];
                for (int f = 0; f < 2; ++f)
                    if (combo & (1 << f)) {
                        const Top2& g = Groups[Spring + f][s][rr];
                        d.Offer(g.V1, g.D1);
                        d.Offer(g.V2, g.D2);
                    }
                days[static_cast<size_t>(rr)] = d;
            }
            auto& cell = t.Best[s][combo];
            for (int rr = 0; rr < 256; ++rr)
                for (int n = 0; n < 16; ++n) {
                    const Top2& d = days[static_cast<size_t>(rr)];
                    const double number = Numbers[static_cast<size_t>(n)];
                    cell[static_cast<size_t>(CellOf(rr, n))].Offer(d.V1 + number, d.D1, n);
                    cell[static_cast<size_t>(CellOf(rr, n))].Offer(d.V2 + number, d.D2, n);
                }
            for (int x = 0; x < 256; ++x)
                t.FirstLook[s][combo][x] = static_cast<float>(cell[static_cast<size_t>(x)].V1);
            t.Most[s][combo] = lanes::MaxOf(t.FirstLook[s][combo].data(), 256);
        }
}

bool Enumeration::SeedRow(int& row, int& flag) const {
    row = -1;
    flag = 0;
    for (int r = 0; r < Rows; ++r)
        for (int s = 0; s < 2; ++s)
            if (!Straddles(r) && (row < 0 || W.TimeFieldRow(s, r) > W.TimeFieldRow(flag, row))) {
                row = r;
                flag = s;
            }
    return row >= 0;
}

TimeSearch::Best Enumeration::TopTwo(double floor) const {
    Leaders leaders;
    if (K == 0)
        return {};
    CellTables cells;
    BuildCells(cells);
    // Nothing below the floor, nor below the second best so far, is wanted.
    auto wanted = [&] { return std::max(floor, leaders.Second.Score); };
    auto visit = [&](int row, int s) {
        const int combo = Combo(row, s);
        const double a = W.TimeFieldRow(s, row);
        // A bound that does not read the row's checksums, then a first look
        // at them in single precision: rows that may hold one of the two
        // best are worked out exactly. The tables are sums kept in single
        // precision, hence the margins.
        const double bound = a + ChecksBound + cells.Most[s][combo];
        if (bound + 0.05 + 1e-4 * std::fabs(bound) < wanted())
            return;
        const float* q = W.ChecksumRow(row);
        const double look = a + lanes::MaxOfSums(q, cells.FirstLook[s][combo].data(), 256);
        if (look + 0.01 + 1e-5 * std::fabs(look) < wanted())
            return;
        const auto& cell = cells.Best[s][combo];
        int from, to;
        RowRange(row, from, to);
        for (int x = 0; x < 256; ++x) {
            const Top2& t = cell[static_cast<size_t>(x)];
            if (t.D1 >= 0 && a + q[x] + t.V1 > leaders.Second.Score)
                leaders.Offer(a + q[x] + t.V1, Cal.Utc(t.D1, from, s), OldestNumber(t.N1));
            if (t.D2 >= 0 && a + q[x] + t.V2 > leaders.Second.Score)
                leaders.Offer(a + q[x] + t.V2, Cal.Utc(t.D2, from, s), OldestNumber(t.N2));
        }
    };
    // The row whose time fields say most first, so that the bounds soon
    // have a second best to be measured against.
    int seedRow, seedFlag;
    if (SeedRow(seedRow, seedFlag))
        visit(seedRow, seedFlag);
    for (int row = 0; row < Rows; ++row) {
        if (Straddles(row))
            continue;
        for (int s = 0; s < 2; ++s)
            if (row != seedRow || s != seedFlag)
                visit(row, s);
    }
    auto offer = [&](double v, int64_t utc, int number) { leaders.Offer(v, utc, number); };
    for (const Straddle& s : Straddles_)
        ForEachStraddleHypothesis(s, wanted(), offer);
    for (const Change& c : Changes)
        if (c.Bound > wanted())
            ForEachChangeHypothesis(c, offer);
    return {leaders.First, leaders.Second};
}

void Enumeration::BuildCellSums(const ByClass& groupSum, ByCombo& days, ByCombo& cells) const {
    for (int s = 0; s < 2; ++s)
        for (int combo = 0; combo < 4; ++combo) {
            for (int rr = 0; rr < 256; ++rr) {
                double v = groupSum[Plain][s][rr];
                for (int f = 0; f < 2; ++f)
                    if (combo & (1 << f))
                        v = LogAddExp(v, groupSum[Spring + f][s][rr]);
                days[s][combo][rr] = v;
            }
            for (int x = 0; x < 256; ++x) {
                double v = Never;
                for (int n = 0; n < 16; ++n)
                    v = LogAddExp(
                        v, Numbers[static_cast<size_t>(n)] + days[s][combo][CellOf(x - 16 * n, 0)]);
                cells[s][combo][x] = v;
            }
        }
}

double Enumeration::CellWithoutBest(const ByClass& groupSum, const ByClass& groupButBest,
                                    const std::array<double, 256>& days, int s, int combo, int cls,
                                    int topRr, int topN) const {
    // Every other number as it is, and the best one's days without the best day.
    double butBest = groupButBest[cls][s][topRr];
    for (int c = 0; c < Classes; ++c)
        if (c != cls && (c == Plain || (combo & (1 << (c - 1)))))
            butBest = LogAddExp(butBest, groupSum[c][s][topRr]);
    double cell = Numbers[static_cast<size_t>(topN)] + butBest;
    const int x = CellOf(topRr, topN);
    for (int n = 0; n < 16; ++n)
        if (n != topN)
            cell = LogAddExp(cell, Numbers[static_cast<size_t>(n)] + days[CellOf(x - 16 * n, 0)]);
    return cell;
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
    const int topN = static_cast<int>((top.Number - FirstOffset) & 15);  // of the reference
    double others = 0;                                                   // relative to the best
    ByClass groupSum, groupButBest;
    BuildGroupSums(groupSum, groupButBest);
    ByCombo days, cells;
    BuildCellSums(groupSum, days, cells);
    const double rowBound = std::log(256.0);
    for (int row = 0; row < Rows; ++row) {
        if (Straddles(row))
            continue;
        int from, to;
        RowRange(row, from, to);
        const float* q = W.ChecksumRow(row);
        for (int s = 0; s < 2; ++s) {
            const int combo = Combo(row, s);
            const auto& table = cells[s][combo];
            const double a = W.TimeFieldRow(s, row) - ref;
            double rowMax = Never;
            for (int x = 0; x < 256; ++x)
                rowMax = std::max(rowMax, q[x] + table[x]);
            if (rowMax == Never)
                continue;
            const bool own = regular && at.Row == from && at.Summer == s;
            if (!own && a + rowMax + rowBound < -NegligibleNats) {
                others += std::exp(a + rowMax + rowBound);
                continue;
            }
            const int topRr = own ? (Cal[at.DayIndex].Sum + 128 * s) & 0xFF : -1;
            const int topCell = own ? CellOf(topRr, topN) : -1;
            for (int x = 0; x < 256; ++x) {
                const double cell =
                    x == topCell ? CellWithoutBest(groupSum, groupButBest, days[s][combo], s, combo,
                                                   ClassOf(Cal[at.DayIndex]), topRr, topN)
                                 : table[x];
                if (cell != Never)
                    others += std::exp(a + q[x] + cell);
            }
        }
    }
    const double hypotheses = 2.0 * 16 * Cal.Size();
    auto add = [&](double v, int64_t utc, int number) {
        if (utc != top.FirstUtc || number != top.Number)
            others += std::exp(v - ref);
    };
    // A straddle that a bound shows negligible adds that bound.
    const double floor = ref - NegligibleNats - std::log(hypotheses);
    for (const Straddle& s : Straddles_)
        if (const double bound = ForEachStraddleHypothesis(s, floor, add); bound != Never)
            others += hypotheses * std::exp(bound - ref);
    for (const Change& c : Changes) {
        if (c.Bound - ref + std::log(hypotheses) < -NegligibleNats)
            others += hypotheses * std::exp(c.Bound - ref);
        else
            ForEachChangeHypothesis(c, add);
    }
    return others > 0 ? -std::log(others) : std::numeric_limits<double>::infinity();
}

}  // namespace

TimeSearch::TimeSearch(const HypothesisCalendar& calendar, int maxPeriods)
    : Work(std::make_unique<Scratch>()) {
    Work->DayScores.reserve(static_cast<size_t>(calendar.Size()));
    Work->Checks.reserve(static_cast<size_t>(maxPeriods));
    Work->Prefix.reserve(static_cast<size_t>(maxPeriods) + 1);
    Work->Straddles.reserve(static_cast<size_t>(maxPeriods));
    Work->Changes.reserve(2 * static_cast<size_t>(maxPeriods));
}
TimeSearch::~TimeSearch() = default;

TimeSearch::Best TimeSearch::TopTwo(const EvidenceWindow& window, double floor) {
    return Enumeration(window, *Work).TopTwo(floor);
}

double TimeSearch::LeadOverAll(const EvidenceWindow& window, const TimeHypothesis& best) {
    return Enumeration(window, *Work).LeadOverAll(best);
}

double TimeSearch::Score(const EvidenceWindow& window, int64_t firstUtc, int number) {
    const HypothesisCalendar& cal = window.Calendar();
    double score = 0;
    for (int64_t k = window.Oldest(); k <= window.Newest(); ++k) {
        const int64_t age = k - window.Oldest();
        const int64_t utc = firstUtc + 10 * age;
        HypothesisCalendar::Place p;
        if (!cal.Locate(utc, p))
            return Never;
        score += window.Period(k).TimeScore(
            Encode(utc, static_cast<int>((number + age) & 15), cal.UtcOffsetHours()));
    }
    return score;
}

}  // namespace decode
