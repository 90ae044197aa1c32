// The popup menu's settings. A radio item is already checked by the menu
// when its handler runs, a check item already flipped.
#include <QAction>
#include <QProgressBar>

#include <stdexcept>
#include <string>

#include "app/FormDesign.h"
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

// One handler for the items of the preset groups: the item's value, or the
// value from the file that the group's "user" item shows.
void TForm1::ChoosePreset(const MenuItemDesign& item) {
    (this->*item.Member)->setChecked(true);
    config::Settings& settings = *Context.Settings;
    switch (item.Group) {
        case DfPeriodGroup:
            settings.Change(config::Key::WRITE_DF_PERIOD_MIN,
                            item.Preset ? static_cast<int>(*item.Preset) : settings.UserDfPeriod);
            break;
        case NbThresholdGroup:
            settings.Change(config::Key::NB_THRESHOLD_DB,
                            item.Preset.value_or(settings.UserNbThresholdDb));
            break;
        case DtToleranceGroup: {
            const double seconds = item.Preset ? *item.Preset / 1000 : settings.UserDtTolerance;
            // The caption changes even when the write fails.
            dTtolerance1->setText(QString::fromStdString(ToleranceCaption(seconds)));
            settings.Change(config::Key::DT_TOLERANCE, seconds);
            // In force already; the file says so too, for the next start.
            settings.Change(config::Key::AUTO_DT_TOL, false);
            break;
        }
        default:
            throw std::logic_error(std::string("no preset handler for ") + item.Name);
    }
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
