#include "app/SpectrumPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

constexpr int ScaleWidth = 56;  // the dB and time labels on the left
constexpr int LineHeight = 16;  // a line of the header
constexpr int TonesHeight = 14;
constexpr int AxisHeight = 16;  // frequency labels under the spectrum
constexpr int Gap = 4;

const QColor Background(0x10, 0x12, 0x18);
const QColor Grid(0x3A, 0x3F, 0x4A);
const QColor Text(0xE0, 0xE0, 0xE0);
const QColor Trace(0x7F, 0xFF, 0x7F);
const QColor Fir1Band(0x40, 0x80, 0xFF, 0x50);
const QColor Fir2Band(0xFF, 0x80, 0x40, 0x50);
const QColor ResonatorLine(0xFF, 0xD0, 0x40);
const QColor ToneLine(0xFF, 0x40, 0x40);
const QColor PeakMark(0xFF, 0xFF, 0xFF);
const QColor CursorLine(0xB0, 0xE0, 0xFF);

// Dark blue through cyan and yellow to white.
const std::array<QRgb, 256>& Palette() {
    static const std::array<QRgb, 256> colours = [] {
        const std::array<std::pair<double, QColor>, 5> stops = {{{0.0, QColor(0, 0, 0x20)},
                                                                 {0.3, QColor(0, 0x30, 0xC0)},
                                                                 {0.55, QColor(0, 0xD0, 0xD0)},
                                                                 {0.8, QColor(0xFF, 0xE0, 0)},
                                                                 {1.0, QColor(0xFF, 0xFF, 0xFF)}}};
        std::array<QRgb, 256> table{};
        for (int i = 0; i < 256; ++i) {
            const double t = i / 255.0;
            size_t k = 1;
            while (k + 1 < stops.size() && t > stops[k].first)
                ++k;
            const auto& [t0, c0] = stops[k - 1];
            const auto& [t1, c1] = stops[k];
            const double f = (t - t0) / (t1 - t0);
            auto mix = [f](int a, int b) { return int(std::lround(a + (b - a) * f)); };
            table[size_t(i)] = qRgb(mix(c0.red(), c1.red()), mix(c0.green(), c1.green()),
                                    mix(c0.blue(), c1.blue()));
        }
        return table;
    }();
    return colours;
}

QFont SmallFont() {
    QFont font;
    font.setPointSize(8);
    return font;
}

QFont TitleFont() {
    QFont font;
    font.setPointSize(9);
    font.setBold(true);
    return font;
}

double XOf(const QRect& plot, spectrum::Band band, double hz) {
    return plot.left() + (hz - band.LowHz) / band.Width() * plot.width();
}

double YOf(const QRect& plot, spectrum::DbRange range, float db) {
    const double t = (db - range.Bottom) / (range.Top - range.Bottom);
    return plot.bottom() - std::clamp(t, 0.0, 1.0) * plot.height();
}

// Grid steps of 1, 2 or 5 times a power of ten that give about `wanted` lines.
double Step(double span, int wanted) {
    const double raw = span / std::max(wanted, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

void DrawGrid(QPainter& p, const QRect& plot, const SpectrumScene& s) {
    p.setFont(SmallFont());
    const double hzStep = Step(s.Band.Width(), std::max(plot.width() / 70, 3));
    for (double hz = std::ceil(s.Band.LowHz / hzStep) * hzStep; hz <= s.Band.HighHz; hz += hzStep) {
        const int x = int(std::lround(XOf(plot, s.Band, hz)));
        p.setPen(Grid);
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.setPen(Text);
        // Centred under its line, but never past the plot's right end.
        const int left = std::min(x - 40, plot.right() + 6 - 80);
        p.drawText(QRect(left, plot.bottom() + 2, 80, AxisHeight - 2),
                   left == x - 40 ? Qt::AlignHCenter : Qt::AlignRight, QString::number(hz, 'f', 0));
    }
    // Lines every 10 dB, or every 20 or 30 where a short plot would crowd
    // their labels.
    const double tenDb =
        10.0 * plot.height() / std::max(1e-3, double(s.Range.Top - s.Range.Bottom));
    const float dbStep = 10.0f * float(std::max(1.0, std::ceil(18.0 / tenDb)));
    for (float db = s.Range.Top; db >= s.Range.Bottom; db -= dbStep) {
        const int y = int(std::lround(YOf(plot, s.Range, db)));
        p.setPen(Grid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Text);
        p.drawText(QRect(plot.left() - ScaleWidth, y - 7, ScaleWidth - 4, 14),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(db, 'f', 0) + " dB");
    }
}

void DrawTrace(QPainter& p, const QRect& plot, const SpectrumScene& s) {
    if (!s.Levels || s.Levels->empty())
        return;
    // One point per pixel column: the strongest bin under it.
    QPainterPath path;
    const std::vector<float>& db = *s.Levels;
    for (int x = 0; x < plot.width(); ++x) {
        const double from = s.Band.LowHz + s.Band.Width() * x / plot.width();
        const double to = s.Band.LowHz + s.Band.Width() * (x + 1) / plot.width();
        const auto first = size_t(std::max(0.0, std::floor(from / s.BinHz)));
        const auto last = std::min(
            db.size() - 1, std::max(first, size_t(std::max(0.0, std::floor(to / s.BinHz)))));
        float level = db[std::min(first, db.size() - 1)];
        for (size_t k = first; k <= last; ++k)
            level = std::max(level, db[k]);
        const QPointF point(plot.left() + x + 0.5, YOf(plot, s.Range, level));
        if (x == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QPen(Trace, 1));
    p.drawPath(path);
}

void VerticalMark(QPainter& p, const QRect& plot, const SpectrumScene& s, double hz,
                  const QPen& pen) {
    if (!s.Band.Contains(hz))
        return;
    const double x = XOf(plot, s.Band, hz);
    p.setPen(pen);
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
}

// The filters' pass bands, the resonators' centres and the tones.
void DrawFiltersAndTones(QPainter& p, const SpectrumLayout& layout, const SpectrumScene& s) {
    const QRect& spectrumPlot = layout.Spectrum;
    const spectrum::Marks& m = s.Marks;
    std::vector<std::pair<spectrum::Band, QColor>> bands{{m.Fir1, Fir1Band}};
    if (s.ShowFir2)
        bands.push_back({m.Fir2, Fir2Band});
    for (const auto& [band, colour] : bands) {
        const double left =
            std::max(XOf(spectrumPlot, s.Band, band.LowHz), double(spectrumPlot.left()));
        const double right =
            std::min(XOf(spectrumPlot, s.Band, band.HighHz), double(spectrumPlot.right()));
        if (right > left)
            p.fillRect(QRectF(left, spectrumPlot.top(), right - left, spectrumPlot.height()),
                       colour);
    }
    const QPen resonator(ResonatorLine, 1, Qt::DashLine);
    const QPen tone(ToneLine, 1.5);
    const QPen toneOnRows(ToneLine, 1, Qt::DotLine);
    for (const QRect& plot : {spectrumPlot, layout.Waterfall}) {
        const bool rows = plot == layout.Waterfall;
        if (!rows) {
            VerticalMark(p, plot, s, m.NarrowCentreHz, resonator);
            VerticalMark(p, plot, s, m.WideCentreHz, resonator);
        }
        VerticalMark(p, plot, s, m.LowerToneHz, rows ? toneOnRows : tone);
        if (m.UpperToneHz > 0)
            VerticalMark(p, plot, s, m.UpperToneHz, rows ? toneOnRows : tone);
    }
}

// The tones' names above the plot, clear of the peaks' marks; when the
// band is too wide for two, one name says both.
void DrawToneNames(QPainter& p, const SpectrumLayout& layout, const SpectrumScene& s) {
    const QRect& spectrumPlot = layout.Spectrum;
    const spectrum::Marks& m = s.Marks;
    p.setFont(SmallFont());
    const QFontMetrics metrics = p.fontMetrics();
    const QString lower = QString::number(m.LowerToneHz, 'f', 0) + " Hz";
    const QString upper = QString::number(m.UpperToneHz, 'f', 0) + " Hz";
    const int lowerX = int(std::lround(XOf(spectrumPlot, s.Band, m.LowerToneHz)));
    const int upperX = int(std::lround(XOf(spectrumPlot, s.Band, m.UpperToneHz)));
    auto name = [&](int x, const QString& text) {
        const int width = metrics.horizontalAdvance(text);
        const int left =
            std::clamp(x - width / 2, spectrumPlot.left(), spectrumPlot.right() - width);
        p.setPen(ToneLine);
        p.drawText(QRect(left, layout.Tones.top(), width + 1, layout.Tones.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        return left + width;
    };
    const bool both = m.UpperToneHz > 0 && s.Band.Contains(m.UpperToneHz);
    if (!s.Band.Contains(m.LowerToneHz))
        return;
    const int apart = upperX - lowerX;
    const int needed =
        (metrics.horizontalAdvance(lower) + metrics.horizontalAdvance(upper)) / 2 + 8;
    if (both && apart < needed) {
        name((lowerX + upperX) / 2, QString::number(m.LowerToneHz, 'f', 0) + " and " + upper);
    } else {
        name(lowerX, lower);
        if (both)
            name(upperX, upper);
    }
}

// The strongest peaks, a small triangle above each.
void DrawPeaks(QPainter& p, const QRect& spectrumPlot, const SpectrumScene& s) {
    p.setPen(PeakMark);
    for (const spectrum::Peak& peak : s.Peaks) {
        if (!s.Band.Contains(peak.Hz))
            continue;
        const double x = XOf(spectrumPlot, s.Band, peak.Hz);
        const double y = std::max(YOf(spectrumPlot, s.Range, peak.Db), spectrumPlot.top() + 10.0);
        QPainterPath triangle;
        triangle.moveTo(x, y - 2);
        triangle.lineTo(x - 4, y - 9);
        triangle.lineTo(x + 4, y - 9);
        triangle.closeSubpath();
        p.fillPath(triangle, PeakMark);
    }
}

void DrawMarks(QPainter& p, const SpectrumLayout& layout, const SpectrumScene& s) {
    DrawFiltersAndTones(p, layout, s);
    DrawToneNames(p, layout, s);
    DrawPeaks(p, layout.Spectrum, s);
    // The frequency under the mouse.
    if (s.CursorHz && s.Band.Contains(*s.CursorHz)) {
        const QPen cursor(CursorLine, 1, Qt::DotLine);
        VerticalMark(p, layout.Spectrum, s, *s.CursorHz, cursor);
        VerticalMark(p, layout.Waterfall, s, *s.CursorHz, cursor);
    }
}

// What the marks mean, as (swatch, name) items from the right.
struct LegendItem {
    QString Name;
    int Kind;  // 0 tone, 1 resonators, 2 filter 2, 3 filter 1
};

std::vector<LegendItem> LegendOf(const SpectrumScene& s) {
    std::vector<LegendItem> items{{"tone", 0}, {"resonators", 1}};
    if (s.ShowFir2)
        items.push_back({"filter 2", 2});
    items.push_back({"filter 1", 3});
    return items;
}

int LegendWidth(const SpectrumScene& s) {
    const QFontMetrics metrics(SmallFont());
    int width = 0;
    for (const LegendItem& item : LegendOf(s))
        width += metrics.horizontalAdvance(item.Name) + 26;
    return width;
}

void DrawLegend(QPainter& p, const QRect& line, const SpectrumScene& s) {
    p.setFont(SmallFont());
    const QFontMetrics metrics = p.fontMetrics();
    int right = line.right();
    for (const LegendItem& item : LegendOf(s)) {
        const int width = metrics.horizontalAdvance(item.Name);
        right -= width;
        p.setPen(Text);
        p.drawText(QRect(right, line.top(), width + 1, line.height()), Qt::AlignVCenter, item.Name);
        right -= 16;
        const QRect r(right + 2, line.center().y() - 5, 11, 10);
        switch (item.Kind) {
            case 0:
                p.setPen(QPen(ToneLine, 1.5));
                p.drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
                break;
            case 1:
                p.setPen(QPen(ResonatorLine, 1, Qt::DashLine));
                p.drawLine(r.center().x(), r.top(), r.center().x(), r.bottom());
                break;
            case 2:
                p.fillRect(r, Fir2Band);
                break;
            default:
                p.fillRect(r, Fir1Band);
                break;
        }
        right -= 10;
    }
}

// dF, the strongest peaks and the frequency under the mouse, on one line.
void DrawReadings(QPainter& p, const QRect& line, const SpectrumScene& s) {
    p.setFont(SmallFont());
    const QFontMetrics metrics = p.fontMetrics();
    int x = line.left();
    auto part = [&](const QString& text, const QColor& colour) {
        if (text.isEmpty() || x >= line.right())
            return;
        p.setPen(colour);
        const int width = std::min(metrics.horizontalAdvance(text), line.right() - x);
        p.drawText(QRect(x, line.top(), width + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(text, Qt::ElideRight, width + 1));
        x += width + 14;
    };
    part(s.DfHz ? QString::asprintf("dF=%.3f Hz", *s.DfHz) : QStringLiteral("dF not measured yet"),
         ToneLine);
    QStringList peaks;
    for (const spectrum::Peak& peak : s.Peaks)
        peaks << QString::number(peak.Hz, 'f', 1) + " Hz";
    if (!peaks.isEmpty())
        part("peaks " + peaks.join(", "), PeakMark);
    if (s.CursorHz)
        part(CursorText(*s.CursorHz, s.Marks), CursorLine);
    part(s.Note, Text);
}

}  // namespace

SpectrumLayout LayOutSpectrum(const QRect& area, const SpectrumScene& scene) {
    SpectrumLayout layout;
    const int width = area.width() - 12;
    layout.Title = QRect(area.left() + 6, area.top() + 2, width, LineHeight + 2);
    // The legend beside the title when both fit, else on a line of its own.
    const int titleWidth = QFontMetrics(TitleFont()).horizontalAdvance(scene.Title);
    int top = layout.Title.bottom() + 1;
    if (titleWidth + 24 + LegendWidth(scene) <= width) {
        layout.Legend = layout.Title;
    } else {
        layout.Legend = QRect(area.left() + 6, top, width, LineHeight);
        top += LineHeight;
    }
    layout.Readings = QRect(area.left() + 6, top, width, LineHeight);
    top += LineHeight;
    layout.Tones = QRect(area.left() + ScaleWidth, top, area.width() - ScaleWidth - 8, TonesHeight);
    top += TonesHeight;

    const QRect inner(area.left() + ScaleWidth, top, area.width() - ScaleWidth - 8,
                      area.bottom() - 4 - top + 1);
    const int spectrumHeight = std::max(40, (inner.height() - AxisHeight - Gap) * 2 / 5);
    layout.Spectrum = QRect(inner.left(), inner.top(), inner.width(), spectrumHeight);
    const int waterfallTop = layout.Spectrum.bottom() + 1 + AxisHeight + Gap;
    layout.Waterfall = QRect(inner.left(), waterfallTop, inner.width(),
                             std::max(1, inner.bottom() - waterfallTop + 1));
    return layout;
}

std::optional<double> FrequencyAt(const QRect& plot, spectrum::Band band, int x) {
    if (x < plot.left() || x > plot.right() || plot.width() <= 0)
        return std::nullopt;
    return band.LowHz + (x - plot.left() + 0.5) / plot.width() * band.Width();
}

QString CursorText(double hz, const spectrum::Marks& marks) {
    double nearest = marks.LowerToneHz;
    if (marks.UpperToneHz > 0 &&
        std::fabs(hz - marks.UpperToneHz) < std::fabs(hz - marks.LowerToneHz))
        nearest = marks.UpperToneHz;
    return QString::asprintf("%.1f Hz: %+.1f Hz from the %.0f Hz tone", hz, hz - nearest, nearest);
}

void PaintWaterfallRow(QRgb* row, int width, const std::vector<float>& levels, double binHz,
                       spectrum::Band band, spectrum::DbRange range) {
    const auto& colours = Palette();
    const double span = std::max(1e-6, double(range.Top - range.Bottom));
    for (int x = 0; x < width; ++x) {
        const double from = band.LowHz + band.Width() * x / width;
        const double to = band.LowHz + band.Width() * (x + 1) / width;
        const auto first =
            std::min(levels.size() - 1, size_t(std::max(0.0, std::floor(from / binHz))));
        const auto last = std::min(
            levels.size() - 1, std::max(first, size_t(std::max(0.0, std::ceil(to / binHz) - 1))));
        float level = levels[first];
        for (size_t k = first + 1; k <= last; ++k)
            level = std::max(level, levels[k]);
        const double t = std::clamp((level - range.Bottom) / span, 0.0, 1.0);
        row[x] = colours[size_t(std::lround(t * 255))];
    }
}

void DrawSpectrum(QPainter& p, const QRect& area, const SpectrumScene& s, const QImage& waterfall) {
    p.save();
    p.fillRect(area, Background);
    const SpectrumLayout layout = LayOutSpectrum(area, s);

    p.setPen(Text);
    p.setFont(TitleFont());
    p.drawText(layout.Title, Qt::AlignLeft | Qt::AlignVCenter, s.Title);
    DrawLegend(p, layout.Legend, s);
    DrawReadings(p, layout.Readings, s);

    DrawGrid(p, layout.Spectrum, s);
    if (!waterfall.isNull())
        p.drawImage(layout.Waterfall, waterfall);
    DrawMarks(p, layout, s);
    DrawTrace(p, layout.Spectrum, s);

    p.setPen(Text);
    p.setFont(SmallFont());
    p.drawText(QRect(area.left(), layout.Waterfall.top(), ScaleWidth - 4, 14),
               Qt::AlignRight | Qt::AlignTop, s.TopLabel);
    p.drawText(QRect(area.left(), layout.Waterfall.bottom() - 14, ScaleWidth - 4, 14),
               Qt::AlignRight | Qt::AlignBottom, s.BottomLabel);
    p.setPen(Grid);
    p.setBrush(Qt::NoBrush);
    p.drawRect(layout.Spectrum.adjusted(0, 0, -1, -1));
    p.drawRect(layout.Waterfall.adjusted(0, 0, -1, -1));
    p.restore();
}

}  // namespace app
