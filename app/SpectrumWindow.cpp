#include "app/SpectrumWindow.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "app/HistoryWindow.h"
#include "receiver/BlockTap.h"
#include "receiver/StationFilters.h"

namespace app {

namespace {

constexpr double PeakSeparationHz = 50;

QString TitleOf(const receiver::StationFilters& station) {
    return QString("%1 on the %2 dial, upper side band")
        .arg(QString::fromLatin1(station.StationName()), station.DialInKilohertz
                                                             ? QString("%1 kHz").arg(station.Dial)
                                                             : QString("%1 Hz").arg(station.Dial));
}

}  // namespace

class SpectrumCanvas : public QWidget {
  public:
    explicit SpectrumCanvas(SpectrumWindow& view) : QWidget(&view), View(view) {
        setMinimumSize(420, 260);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        DrawSpectrum(painter, rect(), View.CurrentScene, View.Waterfall);
    }
    void resizeEvent(QResizeEvent*) override { View.RepaintWaterfall(); }
    void mouseMoveEvent(QMouseEvent* event) override { View.PointAt(int(event->position().x())); }
    void leaveEvent(QEvent*) override { View.PointAt(std::nullopt); }

  private:
    SpectrumWindow& View;
};

SpectrumWindow::SpectrumWindow(SpectrumSources sources, QWidget* parent)
    : QWidget(parent, Qt::Window), Sources(std::move(sources)) {
    setObjectName("SpectrumView");
    setWindowTitle("Horavex: spectrum");
    resize(820, 560);

    WholeBand = new QCheckBox("Whole band, 0 to 6000 Hz", this);
    WholeBand->setObjectName("WholeBand");
    Canvas = new SpectrumCanvas(*this);
    Canvas->setObjectName("SpectrumCanvas");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(WholeBand);
    layout->addWidget(Canvas, 1);
    connect(WholeBand, &QCheckBox::toggled, this, [this] { RepaintWaterfall(); });

    Ticker = new QTimer(this);
    Ticker->setInterval(UpdateIntervalMs);
    connect(Ticker, &QTimer::timeout, this, &SpectrumWindow::Update);

    CurrentScene.Levels = &Analysis.Result().Db;
    CurrentScene.BinHz = Analysis.Result().BinHz;
    CurrentScene.TopLabel = "now";
    CurrentScene.BottomLabel = "-60 s";
    StationChanged();
}

SpectrumWindow::~SpectrumWindow() {
    if (Sources.Tap)
        Sources.Tap->Close();
}

bool SpectrumWindow::FullBand() const {
    return WholeBand->isChecked();
}

void SpectrumWindow::SetFullBand(bool full) {
    WholeBand->setChecked(full);
}

spectrum::Band SpectrumWindow::ShownBand() const {
    return FullBand() ? spectrum::FullBand : spectrum::ZoomBand(CurrentScene.Marks);
}

void SpectrumWindow::showEvent(QShowEvent* event) {
    // A fresh start: the audio of before the view was open is not shown.
    Analysis.Reset();
    History.Reset();
    Scale.Reset();
    RepaintWaterfall();
    if (Sources.Tap)
        Sources.Tap->Open();
    Ticker->start();
    // Beside the main window the first time, never over it.
    if (!Placed && parentWidget()) {
        PlaceBeside(*this, *parentWidget());
        Placed = true;
    }
    QWidget::showEvent(event);
}

void SpectrumWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void SpectrumWindow::hideEvent(QHideEvent* event) {
    Ticker->stop();
    if (Sources.Tap)
        Sources.Tap->Close();
    QWidget::hideEvent(event);
}

void SpectrumWindow::StationChanged() {
    Station = Sources.Station ? &Sources.Station() : &receiver::Stations[0];
    CurrentScene.Marks = spectrum::MarksFor(*Station);
    CurrentScene.Title = TitleOf(*Station);
}

void SpectrumWindow::Update() {
    std::vector<float> block(receiver::BlockTap::BlockSize);
    bool heard = false;
    while (Sources.Tap && Sources.Tap->Take(block.data())) {
        Analysis.Process(block.data(), int(block.size()));
        heard = true;
    }
    if (Sources.Station && &Sources.Station() != Station) {
        StationChanged();
        RepaintWaterfall();
    }
    CurrentScene.DfHz = Sources.Df ? Sources.Df() : std::nullopt;
    const bool two = Sources.TwoFilters ? Sources.TwoFilters() : true;
    const bool ended = Sources.Ended && Sources.Ended();
    const QString top = ended ? "end" : "now";
    const QString note = ended ? "the recording has ended" : QString();
    if (two != CurrentScene.ShowFir2 || top != CurrentScene.TopLabel || note != CurrentScene.Note) {
        CurrentScene.ShowFir2 = two;
        CurrentScene.TopLabel = top;
        CurrentScene.Note = note;
        Canvas->update();
    }
    if (!heard)
        return;
    Renew();
    History.Add(Analysis.Result().Db);
    AddWaterfallRow();
    // As many peaks as the station sends tones.
    const int peaks = Station && Station->UpperToneHz > 0 ? 2 : 1;
    CurrentScene.Peaks =
        spectrum::StrongestPeaks(History.Strongest(PeakRows), Analysis.Result().BinHz,
                                 CurrentScene.Band, peaks, PeakSeparationHz);
    Canvas->update();
}

void SpectrumWindow::Renew() {
    const spectrum::Spectrum& levels = Analysis.Result();
    CurrentScene.Band = ShownBand();
    CurrentScene.Range = Scale.Update(levels.Db, levels.BinHz, CurrentScene.Band);
}

void SpectrumWindow::PointAt(std::optional<int> x) {
    PointerX = x;
    const SpectrumLayout layout = LayOutSpectrum(Canvas->rect(), CurrentScene);
    CurrentScene.CursorHz =
        x ? FrequencyAt(layout.Spectrum, CurrentScene.Band, *x) : std::optional<double>();
    Canvas->update();
}

// Every row again, for a new size, band or station.
void SpectrumWindow::RepaintWaterfall() {
    CurrentScene.Band = ShownBand();
    const QRect place = LayOutSpectrum(Canvas->rect(), CurrentScene).Waterfall;
    Waterfall = QImage(std::max(1, place.width()), WaterfallRows, QImage::Format_RGB32);
    Waterfall.fill(Qt::black);
    for (int age = 0; age < History.Count(); ++age)
        PaintWaterfallRow(reinterpret_cast<QRgb*>(Waterfall.scanLine(age)), Waterfall.width(),
                          History.Row(age), Analysis.Result().BinHz, CurrentScene.Band,
                          CurrentScene.Range);
    Canvas->update();
}

// The rows move down by one and the newest takes the top, in the scale of
// its time: only one row is coloured per update.
void SpectrumWindow::AddWaterfallRow() {
    const qsizetype line = Waterfall.bytesPerLine();
    uchar* bits = Waterfall.bits();
    std::memmove(bits + line, bits, size_t(line) * size_t(Waterfall.height() - 1));
    PaintWaterfallRow(reinterpret_cast<QRgb*>(Waterfall.scanLine(0)), Waterfall.width(),
                      History.Row(0), Analysis.Result().BinHz, CurrentScene.Band,
                      CurrentScene.Range);
}

}  // namespace app
