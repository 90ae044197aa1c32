// The operator's controls: dial buttons, sound input, switches and menu.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include "FormFixture.h"
#include "app/Controls.h"

namespace app::test {
namespace {

class HandlerTest : public FormTest {
  protected:
    TForm1& Started() {
        TForm1& form = Start();
        Receiver.Calls.clear();
        return form;
    }
    std::string Setting(const std::string& key) {
        for (const auto& line : ReadLines(SettingsPath))
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return "<missing>";
    }
    std::vector<std::string> Log() { return ReadLines(Dir / "TimeLog.txt"); }
};

struct StationCase {
    const char* Button;
    const char* Name;
    const char* Dial;
    const char* LogLine;
};

TEST_F(HandlerTest, StationButtonsSwitchTheChainWhilePaused) {
    TForm1& form = Started();
    const StationCase cases[] = {
        {"RadioButton2", "DCF39", "135500", "DIAL FREQ = 135500 "},
        {"RadioButton3", "HGA22", "135000", "DIAL FREQ = 135000 "},
        {"RadioButton4", "RWM", "9995", "DIAL FREQ = 9995 kHz"},
        {"RadioButton1", "DCF39", "136000", "DIAL FREQ = 136000 "},
    };
    for (const StationCase& c : cases) {
        SCOPED_TRACE(c.Button);
        Receiver.Calls.clear();
        form.findChild<QRadioButton*>(c.Button)->click();
        EXPECT_EQ(Receiver.Calls, (std::vector<std::string>{
                                      "Pause", std::string("TuneTo(") + c.Dial + ")", "Resume"}));
        EXPECT_EQ(form.Panel1->text().toStdString(), c.Name);
        EXPECT_EQ(form.StatusLine().toStdString(), c.Name);
        EXPECT_EQ(form.Label3->text().toStdString(), "dF=___ Hz");
        EXPECT_EQ(Setting("DIAL"), c.Dial);
        EXPECT_EQ(Log().back(), std::string("05/03/2024 19:04:09 ") + c.LogLine);
    }
    form.RadioButton3->click();

    // The station in place: nothing happens at all.
    const size_t lines = Log().size();
    Receiver.Calls.clear();
    form.RadioButton3->setChecked(false);
    form.RadioButton3->setChecked(true);
    EXPECT_TRUE(Receiver.Calls.empty());
    EXPECT_EQ(Log().size(), lines);
}

TEST_F(HandlerTest, InputChangeClosesTheOldInputBeforeThePauseAndReopensStereo) {
    TForm1& form = Started();
    // Setting the text from code runs nothing.
    form.ComboBox1->setEditText("USB Audio");
    form.ComboBox1->setCurrentIndex(1);
    EXPECT_TRUE(Receiver.Calls.empty());

    // The user's pick.
    Q_EMIT form.ComboBox1->activated(1);
    const std::vector<std::string> expected{"CloseInput", "PauseOutsideRead", "ClearBlocks",
                                            "OpenInput(1,2)", "Resume"};
    EXPECT_EQ(Receiver.Calls, expected);
    EXPECT_EQ(Setting("SND_INPUT"), "1");
    EXPECT_EQ(Log().back(), "05/03/2024 19:04:09 SOUND INPUT IS 1");

    // An edit of the text: no list entry, the default device.
    Receiver.Calls.clear();
    form.ComboBox1->lineEdit()->clear();
    QTest::keyClicks(form.ComboBox1->lineEdit(), "hw:1");
    // The typed text stays as typed.
    EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "hw:1");
    EXPECT_EQ(Receiver.Calls.at(3), "OpenInput(-1,2)");
    EXPECT_EQ(Setting("SND_INPUT"), "-1");
    EXPECT_EQ(Log().back(), "05/03/2024 19:04:09 SOUND INPUT IS -1");

    // The channel choice still reaches the samples: two channels are open.
    form.SoundInputRIGHT1->trigger();
    EXPECT_FALSE(Settings->USE_LEFT_CHANNEL);
}

TEST_F(HandlerTest, CheckBoxesRunTheirHandlersFromCodeAndClicks) {
    TForm1& form = Started();
    form.CheckBox1->setChecked(false);
    form.CheckBox1->click();
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "05/03/2024 19:04:09 TIME CORRECTION DISABLED ");
    EXPECT_EQ(log.back(), "05/03/2024 19:04:09 TIME CORRECTION ENABLED ");
    EXPECT_EQ(Setting("ENABLE"), "1");
    EXPECT_TRUE(Settings->ENABLE);

    const size_t lines = Log().size();
    form.CheckBox2->setChecked(false);
    EXPECT_FALSE(Settings->NB_ENABLE);
    EXPECT_EQ(Setting("NB_ENABLE"), "0");
    form.CheckBox3->click();
    EXPECT_FALSE(Settings->PARITY_CHECK_ENABLE);
    EXPECT_EQ(Setting("PARITY_CHECK_ENABLE"), "0");
    // Setting the same state again is no change.
    form.CheckBox3->setChecked(false);
    EXPECT_EQ(Log().size(), lines);
}

TEST_F(HandlerTest, MenuItemsFromCodeRunNothing) {
    TForm1& form = Started();
    const std::string before = ReadFile(SettingsPath);
    for (QAction* a : {form.N5min1, form.N10dB1, form.N50ms1, form.N1filterdetector1,
                       form.SoundInputRIGHT1, form.WritedFtoLogFile1})
        a->setChecked(true);
    EXPECT_EQ(ReadFile(SettingsPath), before);
    EXPECT_TRUE(form.ProgressBar1->isVisibleTo(&form));
    EXPECT_EQ(form.Label1->text().toStdString(), "Sound Input (L):");
}

struct MenuCase {
    const char* Item;
    std::vector<std::pair<const char*, const char*>> Keys;
};

TEST_F(HandlerTest, MenuItemsWriteTheirKeys) {
    WriteSettings(
        "[FILE]\nWRITE_DF_PERIOD_MIN=7\n[AUDIO]\nNB_THRESHOLD_DB=12.5\n"
        "[TIME_CORRECTION]\nDT_TOLERANCE=0.15\nAUTO_DT_TOL=0\n");
    TForm1& form = Started();
    const MenuCase cases[] = {
        {"N5min1", {{"WRITE_DF_PERIOD_MIN", "5"}}},
        {"N10min1", {{"WRITE_DF_PERIOD_MIN", "10"}}},
        {"N15min1", {{"WRITE_DF_PERIOD_MIN", "15"}}},
        {"N20min1", {{"WRITE_DF_PERIOD_MIN", "20"}}},
        {"N30min1", {{"WRITE_DF_PERIOD_MIN", "30"}}},
        {"user1", {{"WRITE_DF_PERIOD_MIN", "7"}}},
        {"N10dB1", {{"NB_THRESHOLD_DB", "10"}}},
        {"N15dB1", {{"NB_THRESHOLD_DB", "15"}}},
        {"N20dB1", {{"NB_THRESHOLD_DB", "20"}}},
        {"N25dB1", {{"NB_THRESHOLD_DB", "25"}}},
        {"user2", {{"NB_THRESHOLD_DB", "12.5"}}},
        {"auto1", {{"AUTO_DT_TOL", "1"}}},
        {"N50ms1", {{"DT_TOLERANCE", "0.05"}, {"AUTO_DT_TOL", "0"}}},
        {"N100ms1", {{"DT_TOLERANCE", "0.1"}, {"AUTO_DT_TOL", "0"}}},
        {"N200ms1", {{"DT_TOLERANCE", "0.2"}, {"AUTO_DT_TOL", "0"}}},
        {"N300ms1", {{"DT_TOLERANCE", "0.3"}, {"AUTO_DT_TOL", "0"}}},
        {"user3", {{"DT_TOLERANCE", "0.15"}, {"AUTO_DT_TOL", "0"}}},
        {"N1filterdetector1", {{"DEMOD_USE_2_FILTERS", "0"}}},
        {"twofiltersdetectors1", {{"DEMOD_USE_2_FILTERS", "1"}}},
        {"SoundInputRIGHT1", {{"USE_LEFT_CHANNEL", "0"}}},
        {"SoundInputLEFT1", {{"USE_LEFT_CHANNEL", "1"}}},
        {"WritedFtoLogFile1", {{"WRITE_DF_TO_FILE", "1"}}},
        {"writedTtologfile1", {{"WRITE_DT_TO_FILE", "1"}}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.Item);
        QAction* item = form.findChild<QAction*>(c.Item);
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        for (const auto& [key, value] : c.Keys) {
            EXPECT_EQ(Setting(key), value) << key;
        }
    }
    EXPECT_TRUE(Settings->WRITE_DF_TO_FILE);
    EXPECT_TRUE(Settings->WRITE_DT_TO_FILE);
    EXPECT_EQ(Settings->WRITE_DF_PERIOD_MIN, 7);
    EXPECT_TRUE(Settings->USE_LEFT_CHANNEL);
    EXPECT_TRUE(Settings->DEMOD_USE_2_FILTERS);
    EXPECT_NEAR(Settings->NbThresholdFactor, 4.2170, 1e-4);  // 12.5 dB
    EXPECT_DOUBLE_EQ(Settings->DtTolerance.Value(), 0.15);
    EXPECT_FALSE(Settings->DtTolerance.Automatic());
    EXPECT_EQ(form.Label1->text().toStdString(), "Sound Input (L):");
}

TEST_F(HandlerTest, ToggleItemsFlipTwiceBackToTheStart) {
    TForm1& form = Started();
    form.WritedFtoLogFile1->trigger();
    form.WritedFtoLogFile1->trigger();
    EXPECT_FALSE(form.WritedFtoLogFile1->isChecked());
    EXPECT_FALSE(Settings->WRITE_DF_TO_FILE);
    EXPECT_EQ(Setting("WRITE_DF_TO_FILE"), "0");
}

// The weak-signal decoder's key is written only when the user changes it.
TEST_F(HandlerTest, WeakDecoderItemWritesItsKeyOnlyWhenChanged) {
    TForm1& form = Started();
    ASSERT_TRUE(form.weaksignaldecoder1->isChecked());
    EXPECT_EQ(Setting("WEAK_DECODER"), "<missing>");
    form.weaksignaldecoder1->trigger();
    EXPECT_FALSE(Settings->WEAK_DECODER);
    EXPECT_EQ(Setting("WEAK_DECODER"), "0");
    form.weaksignaldecoder1->trigger();
    EXPECT_TRUE(Settings->WEAK_DECODER);
    EXPECT_EQ(Setting("WEAK_DECODER"), "1");
}

TEST_F(HandlerTest, ToleranceItemsSetCaptionAndLeaveAuto) {
    TForm1& form = Started();
    ASSERT_TRUE(form.auto1->isChecked());
    form.N50ms1->trigger();
    EXPECT_FALSE(form.auto1->isChecked());
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=50.0 ms");
    EXPECT_DOUBLE_EQ(Settings->DtTolerance.Value(), 0.05);
    // auto again: 50 ms and its caption stay until the next automatic value.
    form.auto1->trigger();
    EXPECT_TRUE(Settings->DtTolerance.Automatic());
    EXPECT_DOUBLE_EQ(Settings->DtTolerance.Value(), 0.05);
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=50.0 ms");
}

TEST_F(HandlerTest, NoiseBlankerItemsKeepOnlyTheFactor) {
    TForm1& form = Started();
    form.N10dB1->trigger();
    EXPECT_NEAR(Settings->NbThresholdFactor, 3.1623, 1e-4);
    form.N25dB1->trigger();
    EXPECT_NEAR(Settings->NbThresholdFactor, 17.783, 1e-3);
    form.N1filterdetector1->trigger();
    EXPECT_FALSE(form.ProgressBar1->isVisibleTo(&form));
    form.twofiltersdetectors1->trigger();
    EXPECT_TRUE(form.ProgressBar1->isVisibleTo(&form));
}

// Focus starts on the time-correction switch, where an arrow key changes no
// dial, and Tab goes the design's way: the switch, the checked dial, the
// input box, the other two switches, and round again.
TEST_F(HandlerTest, FocusAndTabOrderFollowTheDesign) {
    TForm1& form = Started();
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.CheckBox1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_FALSE(Receiver.Called("ReplaceFilters(135500)"));

    form.CheckBox1->setFocus();
    const QWidget* expected[] = {form.RadioButton1, form.ComboBox1, form.CheckBox2, form.CheckBox3,
                                 form.CheckBox1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The box's edit field takes the focus for the box.
        if (focus && focus->parentWidget() == form.ComboBox1)
            focus = form.ComboBox1;
        EXPECT_EQ(focus, next) << (focus ? focus->objectName().toStdString() : "none");
    }
}

// The end of a replay: once, while the worker still runs, it rests, the
// panel turns grey and the status bar says so; nothing before the end, and
// nothing again while it rests.
TEST_F(HandlerTest, EndOfARecordingIsShownOnceTheWorkerRests) {
    struct Case {
        bool Ended;
        bool Processing;
        bool Shown;
    };
    for (const Case c :
         {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.Ended) + std::to_string(c.Processing));
        TForm1& form = Started();
        form.StatusBar1->showMessage("TLG#3: 05/03/2024 20:04:32 dT=2.509s (1/3)");
        form.Panel1->SetColour(ToQColor(Colour::clGreen));
        Receiver.Ended = c.Ended;
        Receiver.Processing = c.Processing;
        form.CheckInputEnd();
        EXPECT_EQ(Receiver.Called("Pause"), c.Shown);
        EXPECT_EQ(form.StatusLine().toStdString() == "End of the recording", c.Shown);
        EXPECT_EQ(form.Panel1->Colour() == ToQColor(Colour::clGray), c.Shown);
        // The level and SNR read-outs keep their last values, greyed.
        for (const QWidget* readout : {form.Label4, form.Label5})
            EXPECT_EQ(FontColour(readout) == ToQColor(Colour::clGray), c.Shown);
        Receiver.Calls.clear();
        form.CheckInputEnd();
        EXPECT_FALSE(Receiver.Called("Pause"));
        Form.reset();
        Receiver = FakeReceiver{};
    }
}

// During a replay the box names the recording and nothing else, takes no
// typed text, and choosing the recording carries the replay on without a
// word to the settings file (whose SND_INPUT is the sound card's, for the
// next live start) or to the event log.
TEST_F(HandlerTest, ChoosingTheRecordingLeavesTheSettingsFileAlone) {
    WriteSettings("[AUDIO]\nSND_INPUT=1\n");
    Replay = true;
    Receiver.Devices = {"dcf39-136000.wav"};
    TForm1& form = Started();
    const std::string settings = ReadFile(SettingsPath);
    ASSERT_NE(settings.find("SND_INPUT=1"), std::string::npos);
    const size_t logLines = Log().size();

    EXPECT_FALSE(form.ComboBox1->isEditable());
    EXPECT_EQ(form.ComboBox1->lineEdit(), nullptr);
    ASSERT_EQ(form.ComboBox1->count(), 1);
    EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "dcf39-136000.wav");

    QTest::keyClicks(form.ComboBox1, "hello");
    EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "dcf39-136000.wav");
    EXPECT_TRUE(Receiver.Calls.empty());

    Q_EMIT form.ComboBox1->activated(0);
    const std::vector<std::string> expected{"CloseInput", "PauseOutsideRead", "ClearBlocks",
                                            "OpenInput(0,2)", "Resume"};
    EXPECT_EQ(Receiver.Calls, expected);
    EXPECT_EQ(ReadFile(SettingsPath), settings);
    EXPECT_EQ(Log().size(), logLines);
    EXPECT_EQ(CountContaining(Log(), "SOUND INPUT IS"), 0);
}

// RWM sends no telegrams and is received with one detector: the items that
// only serve telegrams rest while it is selected.
TEST_F(HandlerTest, RwmRestsTheTelegramOnlyItems) {
    TForm1& form = Started();
    const std::pair<const char*, bool> cases[] = {
        {"RadioButton4", false}, {"RadioButton2", true},  {"RadioButton4", false},
        {"RadioButton3", true},  {"RadioButton4", false}, {"RadioButton1", true},
    };
    for (const auto& [button, telegrams] : cases) {
        SCOPED_TRACE(button);
        form.findChild<QRadioButton*>(button)->setChecked(true);
        for (const QAction* item :
             {form.N1filterdetector1, form.twofiltersdetectors1, form.weaksignaldecoder1})
            EXPECT_EQ(item->isEnabled(), telegrams) << item->objectName().toStdString();
        EXPECT_EQ(form.CheckBox3->isEnabled(), telegrams);
    }
    // Resting items keep their state for the return to a telegram dial.
    EXPECT_TRUE(form.twofiltersdetectors1->isChecked());
    EXPECT_TRUE(form.weaksignaldecoder1->isChecked());
}

// The line above the status bar, from what the decoders say, on Timer1.
TEST_F(HandlerTest, ReceptionLineTellsTheDecoderTheAgeAndTheWeakDecodersState) {
    using decode::WeakDecoderState;
    TForm1& form = Started();
    const int64_t now = Clock.Now().Seconds;  // 19:04:09 UTC, and local time is UTC here
    struct Case {
        bool Have;
        decode::TelegramSource Source;
        int64_t Age;
        WeakDecoderState Weak;
        int64_t Since;  // minutes before now
        double Evidence, Needed;
        const char* Last;
        Colour LastColour;
        const char* State;
        Colour StateColour;
    } cases[] = {
        {false, decode::TelegramSource::Receiver, 0, WeakDecoderState::Off, 0, 0, 0, "no TLG yet",
         Colour::clNavy, "weak: off", Colour::clGray},
        {true, decode::TelegramSource::Receiver, 9, WeakDecoderState::Searching, 0, 0, 0,
         "TLG: receiver", Colour::clNavy, "weak: searching", Colour::clNavy},
        {true, decode::TelegramSource::WeakDecoder, 60, WeakDecoderState::Tracking, 13, 0, 0,
         "TLG: weak", Colour::clNavy, "weak: tracking since 18:51", Colour::clGreen},
        {true, decode::TelegramSource::WeakDecoder, 61, WeakDecoderState::Tracking, 15, 0, 0,
         "TLG: weak, 1 min ago", Colour::clMaroon, "weak: tracking since 18:49", Colour::clGreen},
        {true, decode::TelegramSource::Receiver, 3 * 3600 + 5, WeakDecoderState::Searching, 0, 12.4,
         45, "TLG: receiver, 3 h ago", Colour::clMaroon, "weak: searching 12/45", Colour::clNavy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.State);
        decode::ReceptionStatus& s = Receiver.Status;
        s.HaveTelegram = c.Have;
        s.LastSource = c.Source;
        s.LastShownAt = now - c.Age;
        s.Weak = c.Weak;
        s.TrackingSince = now - 60 * c.Since;
        s.EvidenceNats = c.Evidence;
        s.EvidenceNeeded = c.Needed;
        form.Timer1Timer();
        EXPECT_EQ(form.Label7->text().toStdString(), c.Last);
        EXPECT_EQ(FontColour(form.Label7), ToQColor(c.LastColour));
        EXPECT_EQ(form.Label8->text().toStdString(), c.State);
        EXPECT_EQ(FontColour(form.Label8), ToQColor(c.StateColour));
    }
}

}  // namespace
}  // namespace app::test
