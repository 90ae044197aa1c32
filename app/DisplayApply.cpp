// How a display change lands on the controls: which control shows each
// read-out, and which colour shows each state.
#include <QAction>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "app/CaptionFit.h"
#include "app/Controls.h"
#include "app/horavex1.h"

namespace app {

namespace {

using platform::Property;
using platform::Readout;
using platform::State;

void SetBarPosition(QProgressBar* bar, int64_t position) {
    bar->setValue(static_cast<int>(std::clamp<int64_t>(position, bar->minimum(), bar->maximum())));
}

// The station panel's face, the others' text.
Colour StateColour(State state) {
    switch (state) {
        case State::Idle:
        case State::Stale:
            return Colour::clGray;
        case State::Carrier:
        case State::Agrees:
            return Colour::clGreen;
        case State::Receiving:
            return Colour::clLime;
        case State::Unexpected:
            return Colour::clYellow;
        case State::Disagrees:
            return Colour::clMaroon;
        case State::Normal:
            return Colour::clNavy;
        case State::Overdriven:
            return Colour::clRed;
    }
    return Colour::clBlack;
}

}  // namespace

QWidget* TForm1::ControlOf(Readout readout) const {
    switch (readout) {
        case Readout::Station:
            return Panel1;
        case Readout::PcTime:
            return Label2;
        case Readout::Tuning:
            return Label3;
        case Readout::Snr:
            return Label4;
        case Readout::InputLevel:
            return Label5;
        case Readout::BlankerThreshold:
            return Label6;
        case Readout::Blanking:
            return Image1;
        case Readout::UpperToneShare:
            return ProgressBar1;
        case Readout::LowerToneShare:
            return ProgressBar2;
        case Readout::StatusLine:
            return StatusBar1;
        case Readout::DtTolerance:
            return nullptr;  // a menu item, dTtolerance1
    }
    return nullptr;
}

void TForm1::ApplyChange(const platform::DisplayChange& change) {
    const std::string utf8 = change.Text();
    const QString text = QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
    if (change.Target == Readout::DtTolerance) {
        if (change.What == Property::Caption)
            dTtolerance1->setText(text);
        return;
    }
    QWidget* const widget = ControlOf(change.Target);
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
        case Property::State: {
            const QColor colour = ToQColor(StateColour(static_cast<State>(change.Value)));
            if (widget == Panel1)
                Panel1->SetColour(colour);
            else
                SetFontColour(widget, colour);
            break;
        }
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

void TForm1::SetCaption(Readout readout, const std::string& text) {
    Show(platform::DisplayChange::MakeText(readout, Property::Caption, text));
}

void TForm1::SetState(Readout readout, State state) {
    Show(platform::DisplayChange::MakeValue(readout, Property::State, static_cast<int64_t>(state)));
}

void TForm1::SetStatusLine(const std::string& text) {
    SetCaption(Readout::StatusLine, text);
}

}  // namespace app
