#pragma once
// Captions that stay whole whatever sans-serif face the machine has. The
// window keeps its fixed geometry; a control whose caption does not fit the
// room it has with the font in use gets a smaller size of that font, down to
// 7 pt, and only that control.
#include <QFont>

class QString;
class QWidget;

namespace app {

inline constexpr double SmallestCaptionPoints = 7.0;

// Pixels that `control` needs to show `caption` whole in `font`: the text
// with the frame, margins or indicator that its kind draws around it.
int CaptionWidth(const QWidget& control, const QString& caption, const QFont& font);

// The smallest whole-pixel size that is still SmallestCaptionPoints on the
// control's screen.
int SmallestCaptionPixels(const QWidget& control);

// `design` when the caption fits `room` pixels in it; otherwise the largest
// size of the same face, in whole pixels down to the smallest that is at
// least SmallestCaptionPoints, in which it fits, and that smallest size when
// none does.
QFont FittingFont(const QWidget& control, const QString& caption, const QFont& design, int room);

// Gives `control` the fitting font for `caption` (nothing when it has it).
void FitCaption(QWidget& control, const QString& caption, const QFont& design, int room);

}  // namespace app
