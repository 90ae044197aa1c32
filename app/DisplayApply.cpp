// How a display change lands on the controls.
#include <QAction>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/CaptionFit.h"
#include "app/Controls.h"
#include "app/horavex1.h"

namespace app {

namespace {

void SetBarPosition(QProgressBar* bar, int64_t position) {
    bar->setValue(static_cast<int>(std::clamp<int64_t>(position, bar->minimum(), bar->maximum())));
}

}  // namespace

void TForm1::ApplyChange(const platform::DisplayChange& change) {
    using platform::Control;
    using platform::Property;
    const std::string utf8 = change.Text();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));

    QWidget* widget = nullptr;
    switch (change.Target) {
        case Control::Label1:
            widget = Label1;
            break;
        case Control::Label2:
            widget = Label2;
            break;
        case Control::Label3:
            widget = Label3;
            break;
        case Control::Label4:
            widget = Label4;
            break;
        case Control::Label5:
            widget = Label5;
            break;
        case Control::Label6:
            widget = Label6;
            break;
        case Control::Image1:
            widget = Image1;
            break;
        case Control::Panel1:
            widget = Panel1;
            break;
        case Control::StatusBar1:
            widget = StatusBar1;
            break;
        case Control::ProgressBar1:
            widget = ProgressBar1;
            break;
        case Control::ProgressBar2:
            widget = ProgressBar2;
            break;
        case Control::dTtolerance1:
            // A menu item: only its caption changes.
            if (change.What == Property::Caption)
                dTtolerance1->setText(text);
            return;
    }
    if (!widget)
        return;

    switch (change.What) {
        case Property::Caption:
            if (auto* label = dynamic_cast<TLabel*>(widget)) {
                label->SetCaption(text);
            } else if (widget == StatusBar1) {
                FitCaption(*StatusBar1, text, font(), StatusBar1->width());
                StatusBar1->showMessage(text);
            } else if (auto* plain = dynamic_cast<QLabel*>(widget)) {
                FitCaption(*plain, text, WindowFont(11), plain->width());
                plain->setText(text);
            }
            break;
        case Property::Hint:
            widget->setToolTip(text);
            break;
        case Property::FontColour:
            SetFontColour(widget, ToQColor(change.Value));
            break;
        case Property::Colour:
            if (widget == Panel1) {
                Panel1->SetColour(ToQColor(change.Value));
            } else {
                QPalette palette = widget->palette();
                palette.setColor(QPalette::Window, ToQColor(change.Value));
                widget->setPalette(palette);
                widget->setAutoFillBackground(true);
            }
            break;
        case Property::Visible:
            widget->setVisible(change.Value != 0);
            break;
        case Property::Position:
            if (auto* bar = qobject_cast<QProgressBar*>(widget))
                SetBarPosition(bar, change.Value);
            break;
        case Property::Repaint:
            widget->update();
            break;
    }
}

void TForm1::Show(const platform::DisplayChange& change) {
    if (Context.Display)
        Context.Display->Apply(change);
    else
        ApplyChange(change);
}

void TForm1::SetCaption(platform::Control control, const std::string& text) {
    Show(platform::DisplayChange::MakeText(control, platform::Property::Caption, text));
}

void TForm1::SetStatusLine(const std::string& text) {
    SetCaption(platform::Control::StatusBar1, text);
}

}  // namespace app
