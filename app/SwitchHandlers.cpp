// The sound input box, the three switches and the input channel items.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>

#include "app/Controls.h"
#include "app/ReceiverControl.h"
#include "app/horavex1.h"
#include "config/Logs.h"
#include "config/Settings.h"

namespace app {

void TForm1::ComboBox1Change() {
    const int n = ComboBox1->currentIndex();
    // A recording is no sound card: SND_INPUT keeps the card for the next
    // live start, and the event log has no input change to tell.
    const bool card = !Context.Replay;
    if (card)
        Context.Settings->Change(config::Key::SND_INPUT, n);

    // The worker may be waiting in the read of the old input: closing it
    // makes that read return, so the pause is taken at the top of the loop
    // and the device is never closed under the reader.
    ReceiverControl& chain = *Context.Receiver;
    chain.CloseInput();
    const bool paused = PauseWorker(true);
    chain.ClearBlocks();
    // Two channels, as at start-up, so that the channel items keep working.
    chain.OpenInput(n, 2);
    ResumeWorker(paused);

    if (card)
        Logs().SoundInput(n);
}

void TForm1::CheckBox1Click() {
    const bool checked = CheckBox1->isChecked();
    Context.Settings->Change(config::Key::ENABLE, checked);
    Logs().TimeCorrectionSwitch(checked);
}

void TForm1::CheckBox2Click() {
    const bool checked = CheckBox2->isChecked();
    Context.Settings->Change(config::Key::NB_ENABLE, checked);
}

void TForm1::CheckBox3Click() {
    const bool checked = CheckBox3->isChecked();
    Context.Settings->Change(config::Key::PARITY_CHECK_ENABLE, checked);
}

void TForm1::SetChannel(QAction* item, bool left) {
    item->setChecked(true);
    Label1->SetCaption(left ? "Sound Input (L):" : "Sound Input (R):");
    Context.Settings->Change(config::Key::USE_LEFT_CHANNEL, left);
}

void TForm1::SoundInputLEFT1Click() {
    SetChannel(SoundInputLEFT1, true);
}
void TForm1::SoundInputRIGHT1Click() {
    SetChannel(SoundInputRIGHT1, false);
}

}  // namespace app
