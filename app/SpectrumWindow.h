#pragma once
// The tuning view: a window of its own with the spectrum of the chosen input
// channel and the waterfall of the last minute, the current dial's marks and
// the measured dF, ten updates a second. It reads the worker's blocks through
// the block tap only while it is shown.
#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/SpectrumPicture.h"
#include "spectrum/Analyser.h"
#include "spectrum/Levels.h"
#include "spectrum/Waterfall.h"

class QCheckBox;
class QTimer;

namespace receiver {
class BlockTap;
struct StationFilters;
}  // namespace receiver

namespace app {

struct SpectrumSources {
    receiver::BlockTap* Tap = nullptr;
    // The dial selected in the window.
    std::function<const receiver::StationFilters&()> Station;
    // The loop's dF, when it has one.
    std::function<std::optional<double>()> Df;
    // The demodulator uses the second tone filter (two filters, a telegram dial).
    std::function<bool()> TwoFilters;
    // The recording replayed has ended: nothing new comes.
    std::function<bool()> Ended;
};

class SpectrumCanvas;

class SpectrumWindow : public QWidget {
  public:
    static constexpr int UpdateIntervalMs = 100;
    static constexpr int WaterfallRows = 600;  // one minute of updates
    // The peaks are those of the strongest levels of the last second.
    static constexpr int PeakRows = 10;

    explicit SpectrumWindow(SpectrumSources sources, QWidget* parent = nullptr);
    ~SpectrumWindow() override;

    // Takes the blocks the tap holds; with new audio, the spectrum, the
    // scale and the marks are renewed and the waterfall gains one row. The
    // view's timer calls it; tests call it too.
    void Update();

    bool FullBand() const;
    void SetFullBand(bool full);
    spectrum::Band ShownBand() const;
    const spectrum::Waterfall& Rows() const { return History; }
    const spectrum::Spectrum& Levels() const { return Analysis.Result(); }
    const SpectrumScene& Scene() const { return CurrentScene; }
    // The frequency under the mouse at x of the view's drawing (none: away).
    void PointAt(std::optional<int> x);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Escape closes

  private:
    void Renew();
    friend class SpectrumCanvas;
    void StationChanged();
    void RepaintWaterfall();
    void AddWaterfallRow();

    SpectrumSources Sources;
    spectrum::Analyser Analysis;
    spectrum::Waterfall History{WaterfallRows};
    spectrum::AutoRange Scale;
    const receiver::StationFilters* Station = nullptr;
    SpectrumScene CurrentScene;
    QImage Waterfall;  // one pixel row per update, newest at the top
    QCheckBox* WholeBand = nullptr;
    SpectrumCanvas* Canvas = nullptr;
    QTimer* Ticker = nullptr;
    std::optional<int> PointerX;
    bool Placed = false;
};

}  // namespace app
