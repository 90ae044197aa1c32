#include "app/HistoryPicture.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/LocalTime.h"

namespace app {

namespace {

constexpr int ScaleWidth = 62;  // the value labels on the left
constexpr int TitleHeight = 18;
constexpr int LegendHeight = 16;
constexpr int AxisHeight = 16;
constexpr int Gap = 8;

const QColor Background(0x10, 0x12, 0x18);
const QColor Grid(0x3A, 0x3F, 0x4A);
const QColor Text(0xE0, 0xE0, 0xE0);
const QColor Faint(0x90, 0x94, 0x9C);
const QColor ReceiverMark(0x60, 0xB0, 0xFF);
const QColor WeakMark(0xFF, 0xB0, 0x30);
const QColor DfLine(0x7F, 0xFF, 0x7F);
const QColor SnrLine(0xD0, 0x90, 0xFF);
const QColor SetLine(0x40, 0xD0, 0x60);
const QColor NotSetLine(0xFF, 0x50, 0x50);

struct Axis {
    double Low = 0, High = 1;
    double Y(const QRect& plot, double v) const {
        const double t = (v - Low) / (High - Low);
        return plot.bottom() - std::clamp(t, -0.02, 1.02) * plot.height();
    }
};

double X(const QRect& plot, const HistoryScene& s, double at) {
    return plot.left() + (at - s.From) / (s.To - s.From) * plot.width();
}

// Grid steps of 1, 2 or 5 times a power of ten that give about `wanted` lines.
double NiceStep(double span, int wanted) {
    const double raw = span / std::max(wanted, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// A linear axis around the values, at least `minSpan` wide.
Axis LinearAxis(const std::vector<double>& values, double minSpan) {
    if (values.empty())
        return {0, minSpan};
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    double a = *low, b = *high;
    const double middle = (a + b) / 2;
    if (b - a < minSpan) {
        a = middle - minSpan / 2;
        b = middle + minSpan / 2;
    }
    const double pad = (b - a) * 0.08;
    return {a - pad, b + pad};
}

void Frame(QPainter& p, const QRect& plot) {
    p.setPen(Grid);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.adjusted(0, 0, -1, -1));
}

void LeftLabel(QPainter& p, const QRect& plot, double y, const QString& text) {
    p.setPen(Text);
    p.drawText(QRectF(plot.left() - ScaleWidth, y - 7, ScaleWidth - 4, 14),
               Qt::AlignRight | Qt::AlignVCenter, text);
}

void HorizontalLine(QPainter& p, const QRect& plot, double y) {
    p.setPen(Grid);
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
}

void PanelName(QPainter& p, const QRect& plot, const QString& name) {
    p.setPen(Faint);
    p.drawText(plot.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop, name);
}

QString DtLabel(double seconds) {
    const double a = std::fabs(seconds);
    QString text;
    if (a == 0)
        return "0";
    if (a < 1)
        text = QString::number(a * 1000, 'g', 3) + " ms";
    else
        text = QString::number(a, 'g', 3) + " s";
    return (seconds < 0 ? "-" : "+") + text;
}

void DrawDt(QPainter& p, const QRect& plot, const HistoryScene& s) {
    double largest = 0.01;  // at least 10 ms either way
    for (const auto& t : s.Record.Telegrams)
        largest = std::max(largest, std::fabs(t.Dt));
    const double decades = std::ceil(DtScale(largest) - 1e-9);
    const Axis axis{-decades, decades};
    for (int d = -static_cast<int>(decades); d <= static_cast<int>(decades); ++d) {
        const double y = axis.Y(plot, d);
        HorizontalLine(p, plot, y);
        const double seconds =
            d == 0 ? 0 : std::copysign(1e-3 * std::pow(10.0, std::abs(d) - 1), d);
        // Every decade labelled while there is room, else every other one.
        if (plot.height() >= 28 * decades || d % 2 == 0)
            LeftLabel(p, plot, y, DtLabel(seconds));
    }
    PanelName(p, plot, "dT of each telegram");
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& t : s.Record.Telegrams) {
        if (t.At < s.From || t.At > s.To)
            continue;
        const QPointF c(X(plot, s, t.At), axis.Y(plot, DtScale(t.Dt)));
        const bool weak = t.Source == decode::TelegramSource::WeakDecoder;
        const QColor colour = weak ? WeakMark : ReceiverMark;
        p.setPen(QPen(colour, 1.2));
        p.setBrush(t.Late ? QBrush(Qt::NoBrush) : QBrush(colour));
        if (weak) {
            QPainterPath triangle;
            triangle.moveTo(c.x(), c.y() - 3.5);
            triangle.lineTo(c.x() - 3.5, c.y() + 2.5);
            triangle.lineTo(c.x() + 3.5, c.y() + 2.5);
            triangle.closeSubpath();
            p.drawPath(triangle);
        } else {
            p.drawEllipse(c, 2.5, 2.5);
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// A line through the samples, broken where they are far apart.
template <class Value>
void DrawSeries(QPainter& p, const QRect& plot, const HistoryScene& s, const Axis& axis,
                const QColor& colour, Value value) {
    const auto& levels = s.Record.Levels;
    std::vector<double> steps;
    for (size_t i = 1; i < levels.size(); ++i)
        steps.push_back(levels[i].At - levels[i - 1].At);
    double usual = 10;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
        usual = steps[steps.size() / 2];
    }
    QPainterPath path;
    bool open = false;
    double previous = 0;
    for (const auto& l : levels) {
        double v;
        if (!value(l, v) || l.At < s.From || l.At > s.To) {
            open = false;
            continue;
        }
        const QPointF point(X(plot, s, l.At), axis.Y(plot, v));
        if (open && l.At - previous <= 3 * usual)
            path.lineTo(point);
        else
            path.moveTo(point);
        // A lone sample still shows.
        path.addEllipse(point, 0.8, 0.8);
        path.moveTo(point);
        open = true;
        previous = l.At;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void DrawLinear(QPainter& p, const QRect& plot, const HistoryScene& s, const QString& name,
                const QString& unit, double minSpan, const QColor& colour,
                bool (*value)(const history::LevelSample&, double&)) {
    std::vector<double> values;
    for (const auto& l : s.Record.Levels) {
        double v;
        if (l.At >= s.From && l.At <= s.To && value(l, v))
            values.push_back(v);
    }
    const Axis axis = LinearAxis(values, minSpan);
    const double step = NiceStep(axis.High - axis.Low, std::max(2, plot.height() / 28));
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    for (double v = std::ceil(axis.Low / step) * step; v <= axis.High; v += step) {
        const double y = axis.Y(plot, v);
        HorizontalLine(p, plot, y);
        LeftLabel(p, plot, y, QString::number(v, 'f', decimals) + " " + unit);
    }
    PanelName(p, plot, values.empty() ? name + ": none yet" : name);
    DrawSeries(p, plot, s, axis, colour, value);
}

bool DfOf(const history::LevelSample& l, double& v) {
    v = l.DfHz;
    return l.HaveDf;
}

bool SnrOf(const history::LevelSample& l, double& v) {
    v = l.SnrDb;
    return true;
}

// Time steps a person reads: seconds, minutes, hours.
double TimeStep(double span, int wanted) {
    const double raw = span / std::max(wanted, 1);
    for (double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0,
                        3600.0, 7200.0, 10800.0, 21600.0, 43200.0, 86400.0})
        if (step >= raw)
            return step;
    return 86400.0 * std::ceil(raw / 86400.0);
}

QString TimeLabel(double at, bool seconds) {
    const platform::LocalFields f =
        platform::SplitLocalTime({static_cast<int64_t>(std::floor(at)), 0});
    return seconds ? QString::asprintf("%02d:%02d:%02d", f.Hour, f.Minute, f.Second)
                   : QString::asprintf("%02d:%02d", f.Hour, f.Minute);
}

void DrawTimeAxis(QPainter& p, const std::vector<QRect>& plots, const HistoryScene& s) {
    const QRect& last = plots.back();
    const double span = s.To - s.From;
    const double step = TimeStep(span, std::max(2, last.width() / 90));
    // Steps of whole local minutes and hours fall on whole UTC ones too in
    // every zone of whole quarter hours; the offset keeps days local.
    const platform::LocalFields f =
        platform::SplitLocalTime({static_cast<int64_t>(std::floor(s.From)), 0});
    const double localOffset =
        (f.Hour * 3600 + f.Minute * 60 + f.Second) - std::fmod(std::floor(s.From), 86400.0);
    const double first = std::ceil((s.From + localOffset) / step) * step - localOffset;
    for (double at = first; at <= s.To + 1e-6; at += step) {
        for (const QRect& plot : plots) {
            const double x = X(plot, s, at);
            p.setPen(Grid);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        const double x = X(last, s, at);
        p.setPen(Text);
        const int left = std::clamp(int(std::lround(x)) - 35, last.left() - 35, last.right() - 70);
        p.drawText(QRect(left, last.bottom() + 2, 70, AxisHeight - 2), Qt::AlignHCenter,
                   TimeLabel(at, step < 60));
    }
}

void DrawCorrections(QPainter& p, const std::vector<QRect>& plots, const HistoryScene& s) {
    for (const auto& c : s.Record.Corrections) {
        if (c.At < s.From || c.At > s.To)
            continue;
        const QPen pen(c.Succeeded ? SetLine : NotSetLine, 1.2, Qt::DashLine);
        for (const QRect& plot : plots) {
            const double x = X(plot, s, c.At);
            p.setPen(pen);
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    }
}

void DrawLegend(QPainter& p, const QRect& line) {
    const QFontMetrics metrics = p.fontMetrics();
    int x = line.left();
    const int y = line.center().y();
    auto text = [&](const QString& t) {
        p.setPen(Text);
        const int width = metrics.horizontalAdvance(t);
        p.drawText(QRect(x, line.top(), width, line.height()), Qt::AlignVCenter, t);
        x += width + 12;
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ReceiverMark, 1.2));
    p.setBrush(ReceiverMark);
    p.drawEllipse(QPointF(x + 4, y), 2.5, 2.5);
    x += 11;
    text("receiver");
    QPainterPath triangle;
    triangle.moveTo(x + 4, y - 3.5);
    triangle.lineTo(x + 0.5, y + 2.5);
    triangle.lineTo(x + 7.5, y + 2.5);
    triangle.closeSubpath();
    p.setPen(QPen(WeakMark, 1.2));
    p.setBrush(WeakMark);
    p.drawPath(triangle);
    x += 11;
    text("weak-signal decoder");
    p.setPen(QPen(Text, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(x + 4, y), 2.5, 2.5);
    x += 11;
    text("found late");
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const auto& [colour, name] :
         {std::pair{SetLine, "clock set"}, std::pair{NotSetLine, "clock not set"}}) {
        p.setPen(QPen(colour, 1.2, Qt::DashLine));
        p.drawLine(x, line.top() + 2, x, line.bottom() - 2);
        x += 6;
        text(name);
    }
    p.setPen(QPen(DfLine, 1.4));
    p.drawLine(x, y, x + 10, y);
    x += 14;
    text("dF");
    p.setPen(QPen(SnrLine, 1.4));
    p.drawLine(x, y, x + 10, y);
    x += 14;
    text("SNR");
}

}  // namespace

double DtScale(double seconds) {
    const double ms = std::fabs(seconds) * 1000;
    const double position = ms <= 1 ? ms : 1 + std::log10(ms);
    return std::copysign(position, seconds);
}

HistoryScene SceneOf(history::Record record, const QString& title, double now) {
    HistoryScene scene;
    scene.Title = title;
    scene.To = now > 0 ? now : record.To;
    scene.From = record.From > 0 ? record.From : scene.To - 60;
    if (scene.To - scene.From < 60)
        scene.From = scene.To - 60;
    scene.Record = std::move(record);
    return scene;
}

void DrawHistory(QPainter& p, const QRect& area, const HistoryScene& s) {
    p.save();
    p.fillRect(area, Background);
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);

    QFont bold = font;
    bold.setPointSize(9);
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Text);
    p.drawText(QRect(area.left() + 6, area.top() + 2, area.width() - 12, TitleHeight),
               Qt::AlignLeft | Qt::AlignVCenter, s.Title);
    p.setFont(font);
    DrawLegend(
        p, QRect(area.left() + 6, area.top() + 2 + TitleHeight, area.width() - 12, LegendHeight));

    const QRect inner =
        area.adjusted(ScaleWidth, TitleHeight + LegendHeight + 8, -10, -(AxisHeight + 4));
    const int room = inner.height() - 2 * Gap;
    const int dtHeight = room * 2 / 5;
    const int otherHeight = (room - dtHeight) / 2;
    const QRect dt(inner.left(), inner.top(), inner.width(), dtHeight);
    const QRect df(inner.left(), dt.bottom() + 1 + Gap, inner.width(), otherHeight);
    const QRect snr(inner.left(), df.bottom() + 1 + Gap, inner.width(),
                    inner.bottom() - df.bottom() - Gap);
    const std::vector<QRect> plots{dt, df, snr};

    DrawTimeAxis(p, plots, s);
    DrawDt(p, dt, s);
    DrawLinear(p, df, s, "dF, the mean the window shows", "Hz", 0.1, DfLine, DfOf);
    DrawLinear(p, snr, s, "SNR, as the window shows it", "dB", 10, SnrLine, SnrOf);
    DrawCorrections(p, plots, s);
    for (const QRect& plot : plots)
        Frame(p, plot);
    p.restore();
}

bool WriteHistoryPicture(const HistoryScene& scene, const QString& path) {
    QImage image(1100, 720, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        DrawHistory(painter, image.rect(), scene);
    }
    return image.save(path, "PNG");
}

}  // namespace app
