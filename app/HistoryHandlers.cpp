// The history view behind the menu's "History..." item.
#include "app/HistoryWindow.h"
#include "app/ReceiverControl.h"
#include "app/horavex1.h"
#include "platform/SystemClock.h"

namespace app {

void TForm1::History1Click() {
    if (!History) {
        const platform::SystemClock* clock = Context.Clock;
        History = new HistoryWindow(
            Context.Receiver->History(), [clock] { return clock->Now().AsDouble(); }, this);
        PlaceBeside(*History, *this);
    }
    History->show();
    History->raise();
    History->activateWindow();
}

}  // namespace app
