// The spectrum view behind the menu's last item, and the end of a replay.
#include <QRadioButton>

#include "app/ReceiverControl.h"
#include "app/SpectrumWindow.h"
#include "app/horavex1.h"
#include "config/Settings.h"

namespace app {

void TForm1::Spectrum1Click() {
    if (!Spectrum) {
        SpectrumSources sources;
        sources.Tap = &Context.Receiver->SpectrumTap();
        sources.Station = [this]() -> const receiver::StationFilters& { return SelectedStation(); };
        sources.Df = [this]() -> std::optional<double> {
            const ReceiverControl::DfStatistics df = Context.Receiver->Df();
            if (df.Readings <= 0)
                return std::nullopt;
            return df.Mean;
        };
        sources.TwoFilters = [this] {
            return Context.Settings->DEMOD_USE_2_FILTERS.load() &&
                   SelectedStation().ReceiveMode() == decode::ReceiveMode::Telegrams;
        };
        sources.Ended = [this] { return Context.Receiver->InputEnded(); };
        Spectrum = new SpectrumWindow(std::move(sources), this);
    }
    Spectrum->show();
    Spectrum->raise();
    Spectrum->activateWindow();
}

const receiver::StationFilters& TForm1::SelectedStation() const {
    const QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
    for (size_t i = 0; i < std::size(buttons); ++i)
        if (buttons[i]->isChecked())
            return receiver::Stations[i];
    return receiver::Stations[0];
}

void TForm1::CheckInputEnd() {
    ReceiverControl& chain = *Context.Receiver;
    if (!chain.InputEnded() || !chain.WorkerProcessing())
        return;
    // Nothing is left to receive: the worker would only go on with silence.
    chain.Pause(false);
    using platform::Readout;
    using platform::State;
    SetState(Readout::Station, State::Idle);
    // The level and SNR read-outs keep the last block's values: stale, they
    // no longer pass for the present.
    SetState(Readout::InputLevel, State::Stale);
    SetState(Readout::Snr, State::Stale);
    SetStatusLine("End of the recording");
}

}  // namespace app
