#pragma once
// The few control kinds of the window that Qt lacks as they stand: a label
// that sizes itself to its caption, a raised panel with a coloured face, and
// the lightning picture.
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QString>
#include <memory>
#include <vector>

#include "app/Colours.h"

class QIcon;
class QPixmap;

namespace app {

QColor ToQColor(Colour colour);

// The window's font: a common sans face at the given pixel height (11 for the
// window, 15 for the large read-outs). Narrow: the condensed cut, for the
// long dF read-out that must stay clear of the level bars.
QFont WindowFont(int pixelHeight, bool bold = false, bool narrow = false);

void SetFontColour(QWidget* widget, const QColor& colour);
QColor FontColour(const QWidget* widget);

// A label that grows and shrinks with its caption. Right-aligned labels keep
// their right edge, the others their left edge.
class TLabel : public QLabel {
  public:
    TLabel(const QString& caption, QWidget* parent, bool rightAligned = false);
    void SetCaption(const QString& caption);
    void AdjustBounds();
    // From now on the caption runs no further than `limit` (a position in the
    // parent: the right end of a left-aligned label, the left end of a
    // right-aligned one); a caption that would run past it is shown in a
    // smaller size of the font the label has now.
    void KeepWithin(int limit);
    // This left-aligned label and the right-aligned `partner` share the
    // stretch from this one's left edge to the partner's right edge.
    void ShareLineWith(TLabel* partner);
    // The labels share the stretch from the first one's left edge to the
    // last one's right edge (the last right-aligned, the others left-aligned,
    // each no further left than designed), LineGap px apart at least: when
    // their captions do not fit side by side, all are shown smaller, a pixel
    // at a time.
    static void ShareLine(std::vector<TLabel*> labels);
    static constexpr int LineGap = 6;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    static void FitLine(const std::vector<TLabel*>& labels);
    void SetBounds(int left);

    bool RightAligned;
    bool BoundsStale = false;
    int Limit = -1;  // none
    int DesignLeft = 0;
    std::shared_ptr<std::vector<TLabel*>> Line;
    QFont DesignFont;
};

// The status bar, its message from TextMargin px in to TextMargin px before
// its right end: without a size grip, the width is the message's.
class TStatusBar : public QStatusBar {
  public:
    static constexpr int TextMargin = 3;
    explicit TStatusBar(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A raised panel with a centred caption and a face colour of its own.
class TPanel : public QLabel {
  public:
    TPanel(const QString& caption, QWidget* parent);
    void SetColour(const QColor& colour);
    QColor Colour() const;
};

// The small lightning symbol shown while the noise blanker is busy.
class TImage : public QLabel {
  public:
    explicit TImage(QWidget* parent);
};

QPixmap LightningPixmap(int size);
QIcon ProgramIcon();

}  // namespace app
