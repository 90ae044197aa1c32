// The dial buttons: each switches the whole receiving chain to its station.
#include <QAction>
#include <QCheckBox>
#include <cstdio>

#include "app/ReceiverControl.h"
#include "app/horavex1.h"
#include "config/Logs.h"
#include "config/Settings.h"

namespace app {

void TForm1::SelectStation(const receiver::StationFilters& s) {
    // RWM has no telegrams and one detector: the demodulator's choice, the
    // weak-signal decoder and the parity test do nothing there.
    const bool telegrams = s.ReceiveMode() == decode::ReceiveMode::Telegrams;
    for (QAction* item : {N1filterdetector1, twofiltersdetectors1, weaksignaldecoder1})
        item->setEnabled(telegrams);
    CheckBox3->setEnabled(telegrams);

    ReceiverControl& chain = *Context.Receiver;
    if (chain.Fir1CentreHz() == static_cast<int>(s.LowerToneHz))
        return;

    const bool paused = PauseWorker(false);

    chain.TuneTo(s);
    SetCaption(platform::Readout::Station, s.StationName());
    SetStatusLine(s.StationName());
    SetCaption(platform::Readout::Tuning, "dF=___ Hz");

    Context.Settings->Change(config::Key::DIAL, s.Dial);
    if (s.DialInKilohertz)
        Logs().DialFreqKhz(s.Dial);
    else
        Logs().DialFreq(s.Dial);

    ResumeWorker(paused);
}

void TForm1::RadioButton1Click() {
    SelectStation(receiver::Stations[0]);
}
void TForm1::RadioButton2Click() {
    SelectStation(receiver::Stations[1]);
}
void TForm1::RadioButton3Click() {
    SelectStation(receiver::Stations[2]);
}
void TForm1::RadioButton4Click() {
    SelectStation(receiver::Stations[3]);
}

}  // namespace app
