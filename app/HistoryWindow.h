#pragma once
// The history view: a window of its own with dT, dF and SNR over the last
// 24 hours of a running program (the whole run of a recording), the
// telegrams marked by the decoder that found them and the clock settings,
// renewed every two seconds while it is shown.
#include <QWidget>
#include <functional>

#include "app/HistoryPicture.h"

class QTimer;

namespace history {
class ReceptionHistory;
}

namespace app {

class HistoryCanvas;

class HistoryWindow : public QWidget {
  public:
    static constexpr int UpdateIntervalMs = 2000;

    // `now`: the program clock, for a running program's time axis; null for
    // a recording, whose axis ends with it.
    HistoryWindow(const history::ReceptionHistory& history, std::function<double()> now,
                  QWidget* parent = nullptr);

    // Reads the history afresh and redraws; the view's timer calls it.
    void Update();
    const HistoryScene& Scene() const { return CurrentScene; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;  // Escape closes

  private:
    friend class HistoryCanvas;
    const history::ReceptionHistory& Source;
    std::function<double()> Now;
    HistoryScene CurrentScene;
    HistoryCanvas* Canvas = nullptr;
    QTimer* Ticker = nullptr;
};

// Where a window of the program's opens: beside `main` on its right, or on
// its left, below or above it, wherever its screen has room; where none
// has, in the largest of these, made smaller to fit as far as it can be.
void PlaceBeside(QWidget& window, const QWidget& main);

}  // namespace app
