#include "app/HistoryWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "history/ReceptionHistory.h"

namespace app {

class HistoryCanvas : public QWidget {
  public:
    explicit HistoryCanvas(HistoryWindow& view) : QWidget(&view), View(view) {
        setMinimumSize(420, 300);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        DrawHistory(painter, rect(), View.CurrentScene);
    }

  private:
    HistoryWindow& View;
};

HistoryWindow::HistoryWindow(const history::ReceptionHistory& history, std::function<double()> now,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), Source(history), Now(std::move(now)) {
    setObjectName("HistoryView");
    setWindowTitle("Horavex: history");
    resize(820, 560);
    Canvas = new HistoryCanvas(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Canvas, 1);
    Ticker = new QTimer(this);
    Ticker->setInterval(UpdateIntervalMs);
    connect(Ticker, &QTimer::timeout, this, &HistoryWindow::Update);
    Update();
}

void HistoryWindow::Update() {
    const bool live = Source.Kept() == history::Span::LastDay;
    CurrentScene = SceneOf(
        Source.Read(),
        live ? "dT, dF and SNR over the last 24 hours" : "dT, dF and SNR over the recording",
        live && Now ? Now() : 0);
    Canvas->update();
}

void HistoryWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void HistoryWindow::showEvent(QShowEvent* event) {
    Update();
    Ticker->start();
    QWidget::showEvent(event);
}

void HistoryWindow::hideEvent(QHideEvent* event) {
    Ticker->stop();
    QWidget::hideEvent(event);
}

void PlaceBeside(QWidget& window, const QWidget& main) {
    const QRect frame = main.frameGeometry();
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // What the window manager adds around the window, as around the main one.
    const QSize decoration = frame.size() - main.size();
    constexpr int Gap = 8;
    // The free stretches of the screen right of, left of, below and above
    // the main window.
    const QRect sides[] = {
        QRect(QPoint(frame.right() + 1 + Gap, room.top()), room.bottomRight()),
        QRect(room.topLeft(), QPoint(frame.left() - 1 - Gap, room.bottom())),
        QRect(QPoint(room.left(), frame.bottom() + 1 + Gap), room.bottomRight()),
        QRect(room.topLeft(), QPoint(room.right(), frame.top() - 1 - Gap)),
    };
    const QSize wanted = window.size() + decoration;
    const QRect* chosen = nullptr;
    for (const QRect& side : sides)
        if (side.width() >= wanted.width() && side.height() >= wanted.height()) {
            chosen = &side;
            break;
        }
    if (!chosen) {
        // Nowhere whole: the largest stretch, and the window made to fit it
        // as far as it can shrink.
        chosen = &sides[0];
        for (const QRect& side : sides)
            if (side.width() * side.height() > chosen->width() * chosen->height())
                chosen = &side;
        const QSize fits = (chosen->size() - decoration)
                               .expandedTo(window.minimumSizeHint())
                               .expandedTo(window.minimumSize())
                               .boundedTo(window.size());
        window.resize(fits);
    }
    const QSize size = window.size() + decoration;
    // Level with the main window where the stretch allows.
    const int x = std::clamp(frame.left(), chosen->left(),
                             std::max(chosen->left(), chosen->right() + 1 - size.width()));
    const int y = std::clamp(frame.top(), chosen->top(),
                             std::max(chosen->top(), chosen->bottom() + 1 - size.height()));
    window.move(x, y);
}

}  // namespace app
