#pragma once
// One drawing of the spectrum and its waterfall, for the tuning view and for
// the picture of a whole recording alike: the level scale in dB, the spectrum
// of the chosen band, the station's marks (the two tone filters' pass bands,
// the resonators' centres, the tones where they belong, the measured dF and
// the strongest peaks), and below it the waterfall with the same frequency
// axis, newest row at the top.
#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "spectrum/Band.h"
#include "spectrum/Levels.h"

class QPainter;

namespace app {

struct SpectrumScene {
    QString Title;                               // station and dial
    spectrum::Band Band;                         // what the frequency axis spans
    const std::vector<float>* Levels = nullptr;  // dB per bin from 0 Hz
    double BinHz = 1;
    spectrum::DbRange Range;
    spectrum::Marks Marks;
    std::optional<double> DfHz;         // the loop's measured dF, when there is one
    std::vector<spectrum::Peak> Peaks;  // strongest first
    QString TopLabel;                   // beside the waterfall's top row, the newest
    QString BottomLabel;                // beside its bottom row, the oldest
    // The second tone filter's band: only where the demodulator uses it
    // (two filters, on a telegram dial).
    bool ShowFir2 = true;
    std::optional<double> CursorHz;  // the frequency under the mouse
    QString Note;                    // said after the readings ("the recording has ended")
};

// Where the parts of a panel go within `area`.
struct SpectrumLayout {
    QRect Title;      // the title, and the legend when it fits beside it
    QRect Legend;     // the legend's line
    QRect Readings;   // dF, the peaks, the frequency under the mouse
    QRect Tones;      // the tones' names, above the plot
    QRect Spectrum;   // the plot of levels
    QRect Waterfall;  // the rows, with the same left and right as Spectrum
};
SpectrumLayout LayOutSpectrum(const QRect& area, const SpectrumScene& scene);

// The frequency at x in a plot of the band; empty outside the plot.
std::optional<double> FrequencyAt(const QRect& plot, spectrum::Band band, int x);

// "2835.2 Hz: +5.2 Hz from the 2830 Hz tone": the frequency and its offset
// from the nearest of the station's marks.
QString CursorText(double hz, const spectrum::Marks& marks);

// Colours one waterfall row of `width` pixels: each pixel the strongest bin
// of the stretch of `band` it covers.
void PaintWaterfallRow(QRgb* row, int width, const std::vector<float>& levels, double binHz,
                       spectrum::Band band, spectrum::DbRange range);

// The whole panel into `area`; `waterfall` is scaled into its place.
void DrawSpectrum(QPainter& painter, const QRect& area, const SpectrumScene& scene,
                  const QImage& waterfall);

}  // namespace app
