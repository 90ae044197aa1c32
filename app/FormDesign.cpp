#include "app/FormDesign.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "app/horavex1.h"
#include "decode/Stations.h"

namespace app {

namespace {

constexpr auto Navy = Colour::clNavy;

const ControlDesign Controls[] = {
    {.Name = "Label1",
     .Geometry = {96, 8, 76, 13},
     .Caption = "Sound Input (L):",
     .AutoSize = true},
    {.Name = "Label2",
     .Geometry = {96, 110, 74, 16},
     .Caption = "Date/Time",
     .FontPixels = 15,
     .Bold = true,
     .FontColour = Navy,
     .AutoSize = true},
    {.Name = "Image1", .Geometry = {256, 104, 17, 17}, .Visible = false},
    {.Name = "Label3",
     .Geometry = {96, 95, 62, 16},
     .Caption = "dF= ?.? Hz",
     .Hint = "Frequency shift",
     .FontPixels = 15,
     .Narrow = true,
     .FontColour = Navy,
     .AutoSize = true},
    // What it measures, for those who compare it with the SNR in 500 Hz of
    // the reception figures (measured by bench_df).
    {.Name = "Label4",
     .Geometry = {250, 8, 23, 13},
     .Caption = "SNR",
     .Hint = "SNR\n"
             "The tone in the 50 Hz resonator against the noise beside it in the\n"
             "500 Hz one, smoothed over about 0.3 s: not the SNR in 500 Hz of the\n"
             "reception figures. DCF39 at 10 dB in 500 Hz reads about 26 dB here,\n"
             "at 20 dB about 42 dB, at 0 dB about 8 dB. RWM's tone is on for a\n"
             "tenth of each second and reads far lower.",
     .AutoSize = true},
    {.Name = "Label5",
     .Geometry = {176, 8, 22, 13},
     .Caption = "level",
     .Hint = "input level",
     .AutoSize = true,
     .Floats = true},
    {.Name = "Label6",
     .Geometry = {192, 64, 21, 13},
     .Caption = "       ",
     .AutoSize = true,
     .Floats = true},
    {.Name = "GroupBox1", .Geometry = {8, 8, 81, 89}, .Caption = "Dial, Hz"},
    {.Name = "RadioButton1", .Geometry = {8, 16, 57, 17}, .Caption = "136000"},
    {.Name = "RadioButton2", .Geometry = {8, 32, 57, 17}, .Caption = "135500"},
    {.Name = "RadioButton3", .Geometry = {8, 48, 57, 17}, .Caption = "135000"},
    {.Name = "RadioButton4",
     .Geometry = {8, 64, 113, 17},
     .Caption = "9995kHz",
     .Hint = "RWM freq 4996 kHz, 9996 kHz, 14996 kHz"},
    {.Name = "CheckBox1", .Geometry = {96, 48, 145, 17}, .Caption = "Enable Time Correction"},
    {.Name = "Panel1",
     .Geometry = {8, 100, 81, 25},
     .Caption = decode::StartDial.StationName(),
     .FontColour = Colour::clWindowText},
    {.Name = "StatusBar1", .Geometry = {0, 127 + ReceptionLineHeight, 275, 19}, .Caption = ""},
    {.Name = "ProgressBar1", .Geometry = {260, 24, 9, 81}},
    {.Name = "ComboBox1", .Geometry = {96, 24, 145, 21}, .Caption = "default"},
    {.Name = "CheckBox2", .Geometry = {96, 64, 89, 17}, .Caption = "Noise Blanker", .Floats = true},
    {.Name = "ProgressBar2", .Geometry = {248, 24, 9, 81}},
    {.Name = "CheckBox3", .Geometry = {96, 80, 129, 17}, .Caption = "Check Parity of Data"},
    // The line above the status bar: which decoder found the last telegram
    // (and how long ago, once that is more than a minute), and what the
    // weak-signal decoder does.
    {.Name = "Label7",
     .Geometry = {8, 128, 60, 13},
     .Caption = "no TLG yet",
     .Hint = "The decoder that found the last telegram shown: the receiver or the weak-signal "
             "decoder; its age once it is more than a minute old",
     .FontColour = Navy,
     .AutoSize = true},
    {.Name = "Label8",
     .Geometry = {223, 128, 50, 13},
     .Caption = "weak: off",
     .Hint = "The weak-signal decoder: off, searching for a first time, or tracking the time "
             "the telegrams state since then (local time)",
     .FontColour = Navy,
     .AutoSize = true},
};

// Member, name, caption, kind, group, checked, shown.
using K = ItemKind;
using M = QAction* TForm1::*;

// A radio item that sets a value, and a preset group's hidden "user" item.
constexpr MenuItemDesign Preset(M member, const char* name, const char* caption, int group,
                                double value, bool checked = false) {
    return {member, name, caption, K::Radio, group, checked, true, value};
}
constexpr MenuItemDesign User(M member, const char* name, int group) {
    return {member, name, "user", K::Radio, group, false, false};
}

const MenuItemDesign Menu[] = {
    {&TForm1::WritedFtoLogFile1, "WritedFtoLogFile1", "write dF to logfile", K::Check, -1, true},
    {&TForm1::Period1, "Period1", "Period:", K::Heading},
    Preset(&TForm1::N5min1, "N5min1", "5 min", DfPeriodGroup, 5),
    Preset(&TForm1::N10min1, "N10min1", "10 min", DfPeriodGroup, 10),
    Preset(&TForm1::N15min1, "N15min1", "15 min", DfPeriodGroup, 15, true),
    Preset(&TForm1::N20min1, "N20min1", "20 min", DfPeriodGroup, 20),
    Preset(&TForm1::N30min1, "N30min1", "30 min", DfPeriodGroup, 30),
    User(&TForm1::user1, "user1", DfPeriodGroup),
    {&TForm1::N2, "N2", "", K::Separator},
    {&TForm1::writedTtologfile1, "writedTtologfile1", "write dT to logfile", K::Check},
    {&TForm1::N3, "N3", "", K::Separator},
    {&TForm1::NBthreshold1, "NBthreshold1", "NB threshold:", K::Heading},
    Preset(&TForm1::N10dB1, "N10dB1", "10 dB", NbThresholdGroup, 10),
    Preset(&TForm1::N15dB1, "N15dB1", "15 dB", NbThresholdGroup, 15),
    Preset(&TForm1::N20dB1, "N20dB1", "20 dB", NbThresholdGroup, 20),
    Preset(&TForm1::N25dB1, "N25dB1", "25 dB", NbThresholdGroup, 25),
    User(&TForm1::user2, "user2", NbThresholdGroup),
    {&TForm1::N1, "N1", "", K::Separator},
    {&TForm1::dTtolerance1, "dTtolerance1", "dT tolerance:", K::Heading},
    Preset(&TForm1::N50ms1, "N50ms1", "50 ms", DtToleranceGroup, 50),
    Preset(&TForm1::N100ms1, "N100ms1", "100 ms", DtToleranceGroup, 100),
    Preset(&TForm1::N200ms1, "N200ms1", "200 ms", DtToleranceGroup, 200),
    Preset(&TForm1::N300ms1, "N300ms1", "300 ms", DtToleranceGroup, 300),
    User(&TForm1::user3, "user3", DtToleranceGroup),
    {&TForm1::auto1, "auto1", "auto", K::Radio, DtToleranceGroup},
    {&TForm1::N4, "N4", "", K::Separator},
    {&TForm1::Demodulator1, "Demodulator1", "Demodulator:", K::Heading},
    {&TForm1::N1filterdetector1, "N1filterdetector1", "one filter / detector", K::Radio,
     DemodulatorGroup},
    {&TForm1::twofiltersdetectors1, "twofiltersdetectors1", "two filters / detectors", K::Radio,
     DemodulatorGroup},
    {&TForm1::weaksignaldecoder1, "weaksignaldecoder1", "weak-signal decoder", K::Check, -1, true},
    {&TForm1::N5, "N5", "", K::Separator},
    {&TForm1::SoundInputLEFT1, "SoundInputLEFT1", "Sound Input LEFT", K::Radio, SoundInputGroup},
    {&TForm1::SoundInputRIGHT1, "SoundInputRIGHT1", "Sound Input RIGHT", K::Radio, SoundInputGroup},
    {&TForm1::N6, "N6", "", K::Separator},
    {&TForm1::Spectrum1, "Spectrum1", "Spectrum...", K::Command},
    {&TForm1::History1, "History1", "History...", K::Command},
};

}  // namespace

std::span<const ControlDesign> ControlsDesign() {
    return Controls;
}

const ControlDesign& DesignOf(const char* name) {
    for (const ControlDesign& control : Controls)
        if (std::strcmp(control.Name, name) == 0)
            return control;
    throw std::logic_error(std::string("no design for the control ") + name);
}

std::span<const MenuItemDesign> MenuDesign() {
    return Menu;
}

const MenuItemDesign& DesignOf(QAction* TForm1::*member) {
    for (const MenuItemDesign& item : Menu)
        if (item.Member == member)
            return item;
    throw std::logic_error("no design for the menu item");
}

const MenuItemDesign& UserItemOf(int group) {
    for (const MenuItemDesign& item : Menu)
        if (item.Group == group && item.IsUserItem())
            return item;
    throw std::logic_error("no user item in the menu group " + std::to_string(group));
}

std::string CaptionUnit(int group) {
    for (const MenuItemDesign& item : Menu)
        if (item.Group == group && item.Preset) {
            const std::string caption = item.Caption;
            return caption.substr(caption.find(' '));
        }
    throw std::logic_error("no presets in the menu group " + std::to_string(group));
}

}  // namespace app
