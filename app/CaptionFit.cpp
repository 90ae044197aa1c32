#include "app/CaptionFit.h"

#include "app/Controls.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <cmath>

namespace app {

namespace {

constexpr int StatusBarMargins = 2 * TStatusBar::TextMargin;

int ButtonWidth(const QAbstractButton& button, QStyle::ContentsType type, const QString& caption,
                const QFont& font) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = caption;
    option.fontMetrics = QFontMetrics(font);
    const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, caption);
    return button.style()->sizeFromContents(type, &option, text, &button).width();
}

}  // namespace

int CaptionWidth(const QWidget& control, const QString& caption, const QFont& font) {
    const QFontMetrics metrics(font);
    const int text = metrics.horizontalAdvance(caption);
    if (auto* radio = qobject_cast<const QRadioButton*>(&control))
        return ButtonWidth(*radio, QStyle::CT_RadioButton, caption, font);
    if (auto* check = qobject_cast<const QCheckBox*>(&control))
        return ButtonWidth(*check, QStyle::CT_CheckBox, caption, font);
    if (qobject_cast<const QStatusBar*>(&control))
        return text + StatusBarMargins;
    if (auto* group = qobject_cast<const QGroupBox*>(&control)) {
        // Where the style puts the title; it needs as much room on its right.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = caption;
        option.fontMetrics = metrics;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        return 2 * title.left() + title.width();
    }
    if (auto* label = qobject_cast<const QLabel*>(&control))
        return text + 2 * (label->frameWidth() + label->margin());
    return text;
}

int SmallestCaptionPixels(const QWidget& control) {
    return int(std::ceil(SmallestCaptionPoints * control.logicalDpiY() / 72.0 - 1e-9));
}

QFont FittingFont(const QWidget& control, const QString& caption, const QFont& design, int room) {
    if (CaptionWidth(control, caption, design) <= room)
        return design;
    // Whole pixels, as the glyphs are drawn, from just below the design size
    // down to the smallest that is still SmallestCaptionPoints on this screen.
    const int designPixels = QFontInfo(design).pixelSize();
    const int smallest = SmallestCaptionPixels(control);
    QFont font = design;
    for (int pixels = designPixels - 1; pixels >= smallest; --pixels) {
        font.setPixelSize(pixels);
        if (CaptionWidth(control, caption, font) <= room)
            return font;
    }
    return font;
}

void FitCaption(QWidget& control, const QString& caption, const QFont& design, int room) {
    const QFont font = FittingFont(control, caption, design, room);
    if (font != control.font())
        control.setFont(font);
}

}  // namespace app
