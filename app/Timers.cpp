// The three status timers: the clock and dF read-outs, and the dF log.
#include <cstdio>

#include "app/Controls.h"
#include "app/ReceiverControl.h"
#include "app/ReceptionText.h"
#include "app/horavex1.h"
#include "config/Logs.h"
#include "config/Settings.h"
#include "platform/LocalTime.h"

namespace app {

void TForm1::Timer1Timer() {
    Label2->SetCaption(QString::fromStdString(platform::FormatLocalTimestamp(*Context.Clock)));

    const ReceiverControl& chain = *Context.Receiver;
    const auto [index, mean, spread] = chain.Df();

    char text[96] = "dF= counting...";
    if (index > 0)
        std::snprintf(text, sizeof text, "dF=%.3f Hz +-%.3f Hz", mean, spread);

    Colour colour = Colour::clGreen;
    const char* hint = "Frequency is stable, OK";
    if (spread > 0.01) {
        colour = Colour::clMaroon;
        hint = "Frequency is unstable, please wait...";
    }
    if (index < 10) {
        colour = Colour::clGray;
        hint = "Please wait...";
    }
    SetFontColour(Label3, ToQColor(colour));
    Label3->setToolTip(hint);
    Label3->SetCaption(text);

    ShowReception();
}

void TForm1::ShowReception() {
    const decode::ReceptionStatus status = Context.Receiver->Reception();
    const ReceptionWords words = DescribeReception(status, Context.Clock->Now().Seconds);
    // Old news in maroon: nothing has been decoded for a while.
    SetFontColour(Label7, ToQColor(words.Stale ? Colour::clMaroon : Colour::clNavy));
    Label7->SetCaption(QString::fromStdString(words.Last));
    Colour weak = Colour::clGray;
    if (status.Weak == decode::WeakDecoderState::Tracking)
        weak = Colour::clGreen;
    else if (status.Weak == decode::WeakDecoderState::Searching)
        weak = Colour::clNavy;
    SetFontColour(Label8, ToQColor(weak));
    Label8->SetCaption(QString::fromStdString(words.Weak));
}

void TForm1::Timer2Timer() {
    const ReceiverControl::DfStatistics df = Context.Receiver->Df();
    if (df.Spread >= 0.01 || df.Readings <= 10)
        return;
    Logs().DfStable(df.Mean);
}

void TForm1::Timer3Timer() {
    const config::Settings& settings = *Context.Settings;
    if (!settings.WRITE_DF_TO_FILE)
        return;
    const auto now = platform::SplitLocalTime(Context.Clock->Now());
    const int period = settings.WRITE_DF_PERIOD_MIN;
    if (period <= 0 || now.Minute % period != 0 || now.Second != 0)
        return;

    const ReceiverControl::DfStatistics df = Context.Receiver->Df();
    Logs().DfPeriodic(df.Mean, df.Spread);
}

}  // namespace app
