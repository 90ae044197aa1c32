#include "app/Screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/Controls.h"
#include "app/HistoryWindow.h"
#include "app/Options.h"
#include "app/SpectrumPicture.h"
#include "app/SpectrumWindow.h"
#include "app/horavex1.h"

namespace app {

namespace {

constexpr int Margin = 6;

void Save(const QPixmap& picture, const QString& path) {
    if (!picture.save(path))
        std::fprintf(stderr, "horavex: cannot write %s\n", qPrintable(path));
}

// The part of the screen that holds `area`, with a small margin.
void SaveScreen(const QRect& area, const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect shown = area.adjusted(-Margin, -Margin, Margin, Margin) & screen->geometry();
    Save(screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()), path);
}

void SaveScreenExactly(const QRect& area, const QString& path) {
    Save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                      area.height()),
         path);
}

// Every window of the program that is shown, as one stretch of the screen.
QRect WindowsShown() {
    QRect all;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            all |= w->frameGeometry();
    return all;
}

// One scene after the other: each sets itself up, says how long to wait,
// and is then taken.
class Run {
  public:
    Run(TForm1& window, QString file, QStringList scenes, std::function<void()> done)
        : Window(window), File(std::move(file)), Scenes(std::move(scenes)), Done(std::move(done)) {}

    static void Start(std::shared_ptr<Run> run) {
        // From the screen, as it is shown, not as the window would draw
        // itself afresh.
        SaveScreenExactly(run->Window.geometry(), run->File);
        Next(std::move(run));
    }

  private:
    static void Next(std::shared_ptr<Run> run) {
        if (run->Scenes.isEmpty()) {
            run->Done();
            return;
        }
        const QString scene = run->Scenes.takeFirst();
        Run* r = run.get();
        r->Scene(scene, [run, scene](int waitMs, std::function<void()> take) {
            QTimer::singleShot(waitMs, &run->Window, [run, take] {
                take();
                Next(run);
            });
        });
    }

    QString Path(const QString& scene) const {
        QString path = File;
        path.insert(path.lastIndexOf('.'), "-" + scene);
        return path;
    }

    SpectrumWindow& Spectrum() {
        if (!Window.SpectrumView() || !Window.SpectrumView()->isVisible())
            Window.Spectrum1Click();
        return *Window.SpectrumView();
    }

    // Waits for the end of the replay, then takes `take`.
    void AtTheEnd(const std::function<void(int, std::function<void()>)>& then,
                  std::function<void()> take, int waited = 0) {
        if (Window.StatusLine() == "End of the recording" || waited > 600'000) {
            then(600, std::move(take));
            return;
        }
        QTimer::singleShot(200, &Window,
                           [this, then, take, waited] { AtTheEnd(then, take, waited + 200); });
    }

    // One branch per scene, each a few lines that set the scene up, wait and
    // grab: kept as one list, the scenes read side by side.
    void Scene(const QString& scene, const std::function<void(int, std::function<void()>)>& then) {
        const QString path = Path(scene);
        if (scene == "menu") {
            Window.PopupMenu1->popup(Window.mapToGlobal(QPoint(40, 20)));
            then(300, [this, path] {
                Save(Window.PopupMenu1->grab(), path);
                Window.PopupMenu1->hide();
            });
        } else if (scene == "input") {
            Window.ComboBox1->showPopup();
            then(400, [this, path] {
                const QWidget* list = Window.ComboBox1->view()->window();
                SaveScreen(Window.frameGeometry() | list->frameGeometry(), path);
                Window.ComboBox1->hidePopup();
            });
        } else if (scene == "tooltip-snr") {
            // A tip as Qt draws one, where the mouse would raise it: Qt shows
            // its own only to a window that has the focus, which none has
            // without a window manager.
            const TLabel* snr = Window.Label4;
            auto* tip = new QLabel(snr->toolTip(), nullptr, Qt::ToolTip);
            tip->setPalette(QToolTip::palette());
            tip->setFont(QToolTip::font());
            tip->setMargin(4);
            tip->setFrameStyle(QFrame::Box | QFrame::Plain);
            tip->adjustSize();
            const QPoint under = snr->mapToGlobal(QPoint(snr->width(), snr->height() + 4));
            tip->move(std::max(0, under.x() - tip->width()), under.y());
            tip->show();
            then(500, [this, tip, path] {
                SaveScreen(Window.frameGeometry() | tip->frameGeometry(), path);
                delete tip;
            });
        } else if (scene == "spectrum") {
            // Smaller than it opens, for pictures of a size the pages carry.
            SpectrumWindow& view = Spectrum();
            view.resize(640, 440);
            then(1500, [&view, path] { Save(view.grab(), path); });
        } else if (scene == "spectrum-whole") {
            SpectrumWindow& view = Spectrum();
            view.SetFullBand(true);
            then(1500, [&view, path] {
                Save(view.grab(), path);
                view.SetFullBand(false);
            });
        } else if (scene == "spectrum-small") {
            SpectrumWindow& view = Spectrum();
            view.resize(500, 350);
            then(1200, [&view, path] {
                // The mouse 5 Hz above the lower tone, in the spectrum.
                auto* canvas = view.findChild<QWidget*>("SpectrumCanvas");
                const SpectrumLayout layout = LayOutSpectrum(canvas->rect(), view.Scene());
                const spectrum::Band band = view.Scene().Band;
                const double hz = view.Scene().Marks.LowerToneHz + 5;
                const QPointF at(layout.Spectrum.left() +
                                     (hz - band.LowHz) / band.Width() * layout.Spectrum.width(),
                                 layout.Spectrum.center().y());
                QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(canvas, &move);
                Save(view.grab(), path);
            });
        } else if (scene == "spectrum-end") {
            AtTheEnd(then, [this, path] {
                SpectrumWindow& view = Spectrum();
                Save(view.grab(), path);
            });
        } else if (scene == "window-end") {
            AtTheEnd(then, [this, path] { SaveScreenExactly(Window.geometry(), path); });
        } else if (scene == "screen") {
            then(300, [path] { SaveScreen(WindowsShown(), path); });
        } else if (scene == "escape") {
            SpectrumWindow& view = Spectrum();
            const QRect before = WindowsShown();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&view, &escape);
            then(300, [path, before] { SaveScreen(before, path); });
        } else if (scene == "history") {
            Window.History1Click();
            then(800, [this, path] {
                if (HistoryWindow* view = Window.HistoryView())
                    Save(view->grab(), path);
            });
        } else if (scene == "none") {
            then(0, [] {});
        } else {
            std::fprintf(stderr, "horavex: no such screenshot scene: %s\n", qPrintable(scene));
            then(0, [] {});
        }
    }

    TForm1& Window;
    QString File;
    QStringList Scenes;
    std::function<void()> Done;
};

}  // namespace

void TakeScreenshots(TForm1& window, const QString& file, const QStringList& scenes,
                     std::function<void()> done) {
    Run::Start(std::make_shared<Run>(window, file, scenes, std::move(done)));
}

void ScheduleScreenshots(const Options& options, TForm1& window, std::function<void()> done) {
    if (options.Screenshot.empty())
        return;
    // Without scenes named: the menu, and the spectrum view when it is open.
    QStringList scenes =
        QString::fromStdString(options.ScreenshotScenes).split(',', Qt::SkipEmptyParts);
    if (options.ScreenshotScenes.empty()) {
        if (options.OpenSpectrum)
            scenes << "spectrum";
        scenes << "menu";
    }
    QTimer::singleShot(static_cast<int>(options.ScreenshotAfter * 1000), &window,
                       [&window, file = QString::fromStdString(options.Screenshot), scenes,
                        done = std::move(done)] { TakeScreenshots(window, file, scenes, done); });
}

}  // namespace app
