#include "app/Controls.h"

#include "app/CaptionFit.h"

#include <QFontInfo>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace app {

QColor ToQColor(Colour colour) {
    return QColor(Red(colour), Green(colour), Blue(colour));
}

QFont WindowFont(int pixelHeight, bool bold, bool narrow) {
    QFont font;
    // Liberation Sans has the metrics the layout was drawn for; the others
    // are there when it is missing.
    if (narrow)
        font.setFamilies(
            {"Liberation Sans Narrow", "Arimo Narrow", "DejaVu Sans Condensed", "Liberation Sans"});
    else
        font.setFamilies({"Liberation Sans", "Arimo", "DejaVu Sans", "Sans Serif"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void SetFontColour(QWidget* widget, const QColor& colour) {
    // The worker repeats colours block after block; a new palette costs a
    // style pass, so only a real change makes one.
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QColor FontColour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

TLabel::TLabel(const QString& caption, QWidget* parent, bool rightAligned)
    : QLabel(caption, parent), RightAligned(rightAligned) {
    setAlignment((rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const QString& caption) {
    if (caption == text())
        return;
    setText(caption);
    // A hidden window (headless) measures its texts when it is shown.
    if (isVisible())
        AdjustBounds();
    else
        BoundsStale = true;
}

void TLabel::KeepWithin(int limit) {
    Limit = limit;
    DesignFont = font();
    AdjustBounds();
}

void TLabel::ShareLineWith(TLabel* partner) {
    ShareLine({this, partner});
}

void TLabel::ShareLine(std::vector<TLabel*> labels) {
    auto line = std::make_shared<std::vector<TLabel*>>(std::move(labels));
    for (TLabel* label : *line) {
        label->Line = line;
        label->DesignFont = label->font();
        label->DesignLeft = label->x();
    }
    FitLine(*line);
}

void TLabel::AdjustBounds() {
    BoundsStale = false;
    if (Line) {
        FitLine(*Line);
        return;
    }
    const int right = x() + width();
    if (Limit >= 0)
        FitCaption(*this, text(), DesignFont, RightAligned ? right - Limit : Limit - x());
    SetBounds(RightAligned ? right - sizeHint().width() : x());
}

void TLabel::SetBounds(int left) {
    const QSize needed = sizeHint();
    setGeometry(left, y(), needed.width(), std::max(needed.height(), height()));
}

void TLabel::FitLine(const std::vector<TLabel*>& labels) {
    if (labels.size() < 2)
        return;
    TLabel& first = *labels.front();
    TLabel& last = *labels.back();
    const int from = first.DesignLeft;
    const int to = last.x() + last.width();
    std::vector<QFont> fonts;
    std::vector<int> designPixels;
    for (TLabel* label : labels) {
        fonts.push_back(label->DesignFont);
        designPixels.push_back(QFontInfo(label->DesignFont).pixelSize());
    }
    const int smallest = SmallestCaptionPixels(first);
    std::vector<int> widths(labels.size());
    for (int step = 0;; ++step) {
        int needed = LineGap * static_cast<int>(labels.size() - 1);
        bool allSmallest = true;
        for (size_t i = 0; i < labels.size(); ++i) {
            fonts[i].setPixelSize(std::max(designPixels[i] - step, smallest));
            allSmallest = allSmallest && designPixels[i] - step <= smallest;
            widths[i] = CaptionWidth(*labels[i], labels[i]->text(), fonts[i]);
            needed += widths[i];
        }
        if (needed <= to - from || allSmallest)
            break;
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i]->font() != fonts[i])
            labels[i]->setFont(fonts[i]);
        widths[i] = labels[i]->sizeHint().width();
    }
    // The gap shrinks only where even the smallest size leaves no room for it.
    int total = 0;
    for (int w : widths)
        total += w;
    const int gaps = static_cast<int>(labels.size() - 1);
    const int gap = std::clamp((to - from - total) / gaps, 1, LineGap);
    // Left to right, each where it was designed or just after the one
    // before; the last at the right end; then back from the right, so that
    // none runs into the next.
    std::vector<int> lefts(labels.size());
    int next = from;
    for (size_t i = 0; i + 1 < labels.size(); ++i) {
        lefts[i] = std::max(labels[i]->DesignLeft, next);
        next = lefts[i] + widths[i] + gap;
    }
    lefts.back() = to - widths.back();
    for (size_t i = labels.size() - 1; i-- > 0;)
        lefts[i] = std::max(std::min(lefts[i], lefts[i + 1] - gap - widths[i]),
                            i == 0 ? from : lefts[i - 1] + widths[i - 1] + gap);
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i]->SetBounds(lefts[i]);
}

void TLabel::showEvent(QShowEvent* event) {
    if (BoundsStale)
        AdjustBounds();
    QLabel::showEvent(event);
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    // A new message has Qt repaint only where it would draw it itself,
    // further in than TextMargin: the first letter would keep what was
    // there before. The whole bar, then.
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect().adjusted(TextMargin, 0, -TextMargin, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, currentMessage());
}

TPanel::TPanel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TPanel::SetColour(const QColor& colour) {
    if (Colour() == colour)
        return;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
}

QColor TPanel::Colour() const {
    return palette().color(QPalette::Window);
}

TImage::TImage(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setPixmap(LightningPixmap(17));
}

QPixmap LightningPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(0xD4, 0xD4, 0xD4));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size / 17.0;
    QPainterPath bolt;
    bolt.moveTo(10 * s, 1 * s);
    bolt.lineTo(3.5 * s, 9.5 * s);
    bolt.lineTo(8 * s, 9.5 * s);
    bolt.lineTo(6 * s, 16 * s);
    bolt.lineTo(13.5 * s, 6.5 * s);
    bolt.lineTo(9 * s, 6.5 * s);
    bolt.closeSubpath();
    painter.fillPath(bolt, Qt::black);
    return pixmap;
}

namespace {

// A clock face with a yellow bolt across it: time from the air.
QPixmap IconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(QColor(0x00, 0x00, 0x80), 2.5));
    painter.setBrush(QColor(0xF4, 0xF4, 0xFF));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setPen(QPen(QColor(0x00, 0x00, 0x80), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(16, 16), QPointF(16, 7));
    painter.drawLine(QPointF(16, 16), QPointF(22, 19));
    QPainterPath bolt;
    bolt.moveTo(19, 3);
    bolt.lineTo(9, 18);
    bolt.lineTo(15, 18);
    bolt.lineTo(12, 30);
    bolt.lineTo(24, 13);
    bolt.lineTo(18, 13);
    bolt.closeSubpath();
    painter.setPen(QPen(QColor(0x60, 0x40, 0x00), 1));
    painter.setBrush(QColor(0xFF, 0xD0, 0x00));
    painter.drawPath(bolt);
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(IconPixmap(size));
    return icon;
}

}  // namespace app
