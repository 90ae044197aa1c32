#pragma once
// The pictures `make screenshot` takes of the running window (the hidden
// options --screenshot FILE, --screenshot-after S and --screenshot-scenes):
// the window as the screen shows it into FILE, then each scene into
// FILE-<scene>.png, one after the other, each given the moment it needs to
// be drawn.
//
//   menu            the popup menu, as a right click opens it
//   input           the window with the sound input box's list open
//   tooltip-snr     the window with the SNR read-out's hint shown
//   spectrum        the spectrum view (opened if it is not)
//   spectrum-whole  the view showing the whole band
//   spectrum-small  the view at 500 x 350, the mouse 5 Hz above the lower tone
//   spectrum-end    the view after the replay has ended (waits for the end)
//   screen          the whole screen: where the views open
//   escape          the screen after Escape was pressed in the spectrum view
//   history         the history view
//   window-end      the window after the replay has ended (waits for the end)
//   none            nothing more than the window
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

class TForm1;

struct Options;

// Runs the scenes on the window's thread, then `done`.
void TakeScreenshots(TForm1& window, const QString& file, const QStringList& scenes,
                     std::function<void()> done);
// The pictures the options ask for, taken once the window has run for
// --screenshot-after seconds; then `done`. Nothing without --screenshot.
void ScheduleScreenshots(const Options& options, TForm1& window, std::function<void()> done);

}  // namespace app
