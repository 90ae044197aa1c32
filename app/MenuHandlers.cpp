// The popup menu's settings. A radio item is already checked by the menu
// when its handler runs, a check item already flipped.
#include <QAction>
#include <QProgressBar>

#include "app/horavex1.h"
#include "config/Settings.h"

namespace app {

std::string ToleranceCaption(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "dT tolerance=%.1f ms", seconds * 1000);
    return text;
}

void TForm1::WritedFtoLogFile1Click() {
    const bool checked = WritedFtoLogFile1->isChecked();
    Context.Settings->Change(config::Key::WRITE_DF_TO_FILE, checked);
}

void TForm1::writedTtologfile1Click() {
    const bool checked = writedTtologfile1->isChecked();
    Context.Settings->Change(config::Key::WRITE_DT_TO_FILE, checked);
}

void TForm1::SetDfPeriod(QAction* item, int minutes) {
    item->setChecked(true);
    Context.Settings->Change(config::Key::WRITE_DF_PERIOD_MIN, minutes);
}

void TForm1::N5min1Click() {
    SetDfPeriod(N5min1, 5);
}
void TForm1::N10min1Click() {
    SetDfPeriod(N10min1, 10);
}
void TForm1::N15min1Click() {
    SetDfPeriod(N15min1, 15);
}
void TForm1::N20min1Click() {
    SetDfPeriod(N20min1, 20);
}
void TForm1::N30min1Click() {
    SetDfPeriod(N30min1, 30);
}
void TForm1::user1Click() {
    SetDfPeriod(user1, Context.Settings->UserDfPeriod);
}

void TForm1::SetNbThreshold(QAction* item, double db) {
    item->setChecked(true);
    Context.Settings->Change(config::Key::NB_THRESHOLD_DB, db);
}

void TForm1::N10dB1Click() {
    SetNbThreshold(N10dB1, 10);
}
void TForm1::N15dB1Click() {
    SetNbThreshold(N15dB1, 15);
}
void TForm1::N20dB1Click() {
    SetNbThreshold(N20dB1, 20);
}
void TForm1::N25dB1Click() {
    SetNbThreshold(N25dB1, 25);
}
void TForm1::user2Click() {
    SetNbThreshold(user2, Context.Settings->UserNbThresholdDb);
}

void TForm1::SetFixedTolerance(QAction* item, double seconds) {
    item->setChecked(true);
    // The caption changes even when the write fails.
    dTtolerance1->setText(QString::fromStdString(ToleranceCaption(seconds)));
    Context.Settings->Change(config::Key::DT_TOLERANCE, seconds);
    // In force already; the file says so too, for the next start.
    Context.Settings->Change(config::Key::AUTO_DT_TOL, false);
}

void TForm1::N50ms1Click() {
    SetFixedTolerance(N50ms1, 0.05);
}
void TForm1::N100ms1Click() {
    SetFixedTolerance(N100ms1, 0.1);
}
void TForm1::N200ms1Click() {
    SetFixedTolerance(N200ms1, 0.2);
}
void TForm1::N300ms1Click() {
    SetFixedTolerance(N300ms1, 0.3);
}
void TForm1::user3Click() {
    SetFixedTolerance(user3, Context.Settings->UserDtTolerance);
}

void TForm1::auto1Click() {
    auto1->setChecked(true);
    Context.Settings->Change(config::Key::AUTO_DT_TOL, true);
}

void TForm1::N1filterdetector1Click() {
    N1filterdetector1->setChecked(true);
    ProgressBar1->setVisible(false);
    Context.Settings->Change(config::Key::DEMOD_USE_2_FILTERS, false);
}

void TForm1::twofiltersdetectors1Click() {
    twofiltersdetectors1->setChecked(true);
    ProgressBar1->setVisible(true);
    Context.Settings->Change(config::Key::DEMOD_USE_2_FILTERS, true);
}

void TForm1::weaksignaldecoder1Click() {
    Context.Settings->Change(config::Key::WEAK_DECODER, weaksignaldecoder1->isChecked());
}

}  // namespace app
