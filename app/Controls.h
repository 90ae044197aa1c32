#pragma once
// The few control kinds of the window that Qt lacks as they stand: a label
// that sizes itself to its caption, a raised panel with a coloured face, and
// the lightning picture. Colours arrive as 0x00BBGGRR values.
#include <QFrame>
#include <QLabel>
#include <QString>

#include "platform/Colours.h"

class QIcon;
class QPixmap;

namespace app {

QColor ToQColor(platform::Colour colour);
QColor ToQColor(int64_t bgr);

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

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool RightAligned;
    bool BoundsStale = false;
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
