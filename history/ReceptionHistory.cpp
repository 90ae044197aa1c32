#include "history/ReceptionHistory.h"

#include <algorithm>

namespace history {

namespace {

// Points that stand for `a` and `b` others become one. Telegrams and
// corrections keep the first (a mark is not averaged); a telegram found
// late, the rarer news, outweighs one that was not.
TelegramMark Merge(const TelegramMark& x, const TelegramMark& y, size_t, size_t) {
    return y.Late && !x.Late ? y : x;
}
CorrectionMark Merge(const CorrectionMark& a, const CorrectionMark&, size_t, size_t) {
    return a;
}
LevelSample Merge(const LevelSample& x, const LevelSample& y, size_t a, size_t b) {
    const double wa = static_cast<double>(a), wb = static_cast<double>(b);
    auto mean = [&](double u, double v) { return (u * wa + v * wb) / (wa + wb); };
    LevelSample m;
    m.At = mean(x.At, y.At);
    m.SnrDb = static_cast<float>(mean(x.SnrDb, y.SnrDb));
    m.HaveDf = x.HaveDf || y.HaveDf;
    if (x.HaveDf && y.HaveDf)
        m.DfHz = static_cast<float>(mean(x.DfHz, y.DfHz));
    else
        m.DfHz = x.HaveDf ? x.DfHz : y.DfHz;
    return m;
}

template <class T>
void DropBefore(std::deque<T>& points, double oldest) {
    while (!points.empty() && points.front().At < oldest)
        points.pop_front();
}

}  // namespace

template <class T>
void ReceptionHistory::Append(Series<T>& series, const T& point) {
    std::lock_guard lock(Guard);
    Newest = Any ? std::max(Newest, point.At) : point.At;
    Any = true;
    if (Keep == Span::LastDay) {
        if (series.Points.size() >= series.Capacity)
            series.Points.pop_front();
        series.Points.push_back(point);
        DropOlderThanADay();
        return;
    }
    series.Pending = series.Waiting == 0 ? point : Merge(series.Pending, point, series.Waiting, 1);
    if (++series.Waiting < series.Stride)
        return;
    series.Points.push_back(series.Pending);
    series.Waiting = 0;
    if (series.Points.size() < series.Capacity)
        return;
    std::deque<T> halved;
    for (size_t i = 0; i + 1 < series.Points.size(); i += 2)
        halved.push_back(
            Merge(series.Points[i], series.Points[i + 1], series.Stride, series.Stride));
    series.Points.swap(halved);
    series.Stride *= 2;
}

void ReceptionHistory::DropOlderThanADay() {
    const double oldest = Newest - DaySeconds;
    DropBefore(Telegrams.Points, oldest);
    DropBefore(Corrections.Points, oldest);
    DropBefore(Levels.Points, oldest);
}

void ReceptionHistory::Add(const TelegramMark& mark) {
    Append(Telegrams, mark);
}

void ReceptionHistory::Add(const CorrectionMark& mark) {
    Append(Corrections, mark);
}

void ReceptionHistory::Add(const LevelSample& sample) {
    Append(Levels, sample);
}

Record ReceptionHistory::Read() const {
    std::lock_guard lock(Guard);
    Record r;
    auto copy = [](const auto& series, auto& out) {
        out.assign(series.Points.begin(), series.Points.end());
        if (series.Waiting > 0)
            out.push_back(series.Pending);
    };
    copy(Telegrams, r.Telegrams);
    copy(Corrections, r.Corrections);
    copy(Levels, r.Levels);
    if (!Any)
        return r;
    r.To = Newest;
    r.From = Newest;
    for (const auto& t : r.Telegrams)
        r.From = std::min(r.From, t.At);
    for (const auto& c : r.Corrections)
        r.From = std::min(r.From, c.At);
    for (const auto& l : r.Levels)
        r.From = std::min(r.From, l.At);
    return r;
}

}  // namespace history
