// Start-up from the settings file, and closing.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>

#include <optional>
#include <system_error>

#include "FormFixture.h"
#include "app/Controls.h"

namespace app::test {
namespace {

using StartupTest = FormTest;

// Keys in the order of the file, and the values a first start writes.
const char* const DefaultFile[] = {
    "[FILE]",
    "PATH=TimeLog.txt",
    "DF_PATH=df.txt",
    "WRITE_DF_TO_FILE=0",
    "WRITE_DF_PERIOD_MIN=15",
    "DT_PATH=dt.txt",
    "WRITE_DT_TO_FILE=0",
    "[AUDIO]",
    "SND_INPUT=-1",
    "USE_LEFT_CHANNEL=1",
    "NB_ENABLE=1",
    "NB_THRESHOLD_DB=20",
    "DEMOD_USE_2_FILTERS=1",
    "[TIME_CORRECTION]",
    "ENABLE=1",
    "EU_GMT_TIME_DIF=1",
    "COUNT_DT_EQUAL=3",
    "DT_TOLERANCE=0.1",
    "AUTO_DT_TOL=1",
    "DCF_DELAY_MS=100",
    "HGA_DELAY_MS=120",
    "[FREQ]",
    "DIAL=136000",
    "[DATA]",
    "PARITY_CHECK_ENABLE=1",
};

std::vector<std::string> NonEmpty(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (!line.empty())
            out.push_back(line);
    return out;
}

TEST_F(StartupTest, FirstStartWritesTheWholeFileAndOneStartedLine) {
    TForm1& form = Start();
    EXPECT_EQ(NonEmpty(ReadLines(SettingsPath)),
              std::vector<std::string>(std::begin(DefaultFile), std::end(DefaultFile)));

    const auto log = ReadLines(Dir / "TimeLog.txt");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Horavex log:");
    EXPECT_EQ(log[1], "05/03/2024 19:04:09 STARTED ");
    EXPECT_EQ(log[2], "05/03/2024 19:04:09 TIME CORRECTION ENABLED ");
    EXPECT_EQ(CountContaining(log, "DIAL FREQ"), 0);
    // ENABLE is true, and no log existed: the new log says so once it has
    // begun, so there is no previous log to keep either.
    EXPECT_FALSE(std::filesystem::exists(Dir / "TimeLog.txt.old"));
    EXPECT_TRUE(Warnings.empty());

    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.CheckBox2->isChecked());
    EXPECT_TRUE(form.CheckBox3->isChecked());
    EXPECT_TRUE(form.SoundInputLEFT1->isChecked());
    EXPECT_TRUE(form.twofiltersdetectors1->isChecked());
    EXPECT_TRUE(form.ProgressBar1->isVisibleTo(&form));
    EXPECT_TRUE(form.N15min1->isChecked());
    EXPECT_TRUE(form.N20dB1->isChecked());
    EXPECT_TRUE(form.auto1->isChecked());
    EXPECT_FALSE(form.N100ms1->isChecked());
    EXPECT_FALSE(form.WritedFtoLogFile1->isChecked());
    EXPECT_FALSE(form.writedTtologfile1->isChecked());
    for (QAction* user : {form.user1, form.user2, form.user3}) {
        EXPECT_FALSE(user->isVisible());
    }
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=100.0 ms");
    EXPECT_EQ(form.Label1->text().toStdString(), "Sound Input (L):");
    EXPECT_EQ(form.Panel1->text().toStdString(), "DCF39");
    // Device names by number; SND_INPUT -1 keeps "default".
    ASSERT_EQ(form.ComboBox1->count(), 2);
    EXPECT_EQ(form.ComboBox1->itemText(1).toStdString(), "USB Audio");
    EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "default");

    // The chain: input opened with two channels, DCF39 at 136000 Hz, then
    // the worker started at the next whole second (250 ms past it now).
    const std::vector<std::string> expected{"ClearBlocks", "OpenInput(-1,2)", "TuneTo(136000)",
                                            "StartWorker"};
    EXPECT_EQ(Receiver.Calls, expected);
    EXPECT_EQ(Sleeps, std::vector<int>{750});
}

// The previous run's log is kept as it ended: with ENABLE on, start-up
// writes nothing into it just before it is rotated away; the new one says
// after its header and started line that correction is on.
TEST_F(StartupTest, PreviousLogKeepsItsLastLinesInOldFile) {
    {
        std::ofstream(Dir / "TimeLog.txt") << "Horavex log:\nearlier\n05/03/2024 19:00:00 EXIT. \n";
        std::ofstream(Dir / "TimeLog.txt.old") << "much earlier\n";
        std::ofstream(Dir / "df.txt") << "1.000\n";
        std::ofstream(Dir / "dt.txt") << "x\n";
    }
    WriteSettings("[TIME_CORRECTION]\nENABLE=1\n");
    TForm1& form = Start();
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_EQ(ReadLines(Dir / "TimeLog.txt.old"),
              (std::vector<std::string>{"Horavex log:", "earlier", "05/03/2024 19:00:00 EXIT. "}));
    EXPECT_EQ(ReadLines(Dir / "TimeLog.txt"),
              (std::vector<std::string>{"Horavex log:", "05/03/2024 19:04:09 STARTED ",
                                        "05/03/2024 19:04:09 TIME CORRECTION ENABLED "}));
    EXPECT_NE(ReadFile(SettingsPath).find("ENABLE=1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Dir / "df.txt"));
    EXPECT_FALSE(std::filesystem::exists(Dir / "dt.txt"));
}

struct DialCase {
    const char* Dial;
    const char* Button;
    const char* Station;
    int LogLines;  // DIAL FREQ lines after start-up
    const char* LogLine;
    const char* Stored;
};

TEST_F(StartupTest, StoredDialSelectsItsButton) {
    const DialCase cases[] = {
        {"136000", "RadioButton1", "DCF39", 0, "", "DIAL=136000"},
        {"135500", "RadioButton2", "DCF39", 1, "05/03/2024 19:04:09 DIAL FREQ = 135500 ",
         "DIAL=135500"},
        {"135000", "RadioButton3", "HGA22", 1, "05/03/2024 19:04:09 DIAL FREQ = 135000 ",
         "DIAL=135000"},
        {"9995", "RadioButton4", "RWM", 1, "05/03/2024 19:04:09 DIAL FREQ = 9995 kHz", "DIAL=9995"},
        {"137000", "RadioButton1", "DCF39", 0, "", "DIAL=137000"},
        {"99", "RadioButton1", "DCF39", 0, "", "DIAL=99"},
    };
    for (const DialCase& c : cases) {
        SCOPED_TRACE(c.Dial);
        Form.reset();
        Receiver = FakeReceiver{};
        std::filesystem::remove(SettingsPath);
        WriteSettings(std::string("[FREQ]\nDIAL=") + c.Dial + "\n");
        TForm1& form = Start();
        EXPECT_TRUE(form.findChild<QRadioButton*>(c.Button)->isChecked());
        EXPECT_EQ(form.Panel1->text().toStdString(), c.Station);
        const auto log = ReadLines(Dir / "TimeLog.txt");
        EXPECT_EQ(CountContaining(log, "DIAL FREQ"), c.LogLines);
        if (c.LogLines) {
            EXPECT_EQ(log.back(), c.LogLine);
        }
        EXPECT_EQ(CountContaining(ReadLines(SettingsPath), c.Stored), 1);
        // The handler ran before the worker existed: nothing paused.
        EXPECT_FALSE(Receiver.Called("Pause"));
    }
}

struct MenuCase {
    const char* Settings;
    std::vector<const char*> Checked;    // items that must be checked
    std::vector<const char*> Unchecked;  // items that must not be
    const char* UserItem;                // a user item shown, or null
    const char* UserCaption;
    const char* Before = nullptr;  // the item it is shown above: its place among the values
};

TEST_F(StartupTest, StoredValuesCheckTheirMenuItems) {
    const MenuCase cases[] = {
        {"[FILE]\nWRITE_DF_PERIOD_MIN=7\n", {"user1"}, {"N15min1"}, "user1", "7 min", "N10min1"},
        {"[FILE]\nWRITE_DF_PERIOD_MIN=0\n", {"user1"}, {}, "user1", "1 min", "N5min1"},
        {"[FILE]\nWRITE_DF_PERIOD_MIN=45\n", {"user1"}, {}, "user1", "45 min", "N2"},
        {"[FILE]\nWRITE_DF_PERIOD_MIN=30\n", {"N30min1"}, {"N15min1"}, nullptr, nullptr},
        {"[AUDIO]\nNB_THRESHOLD_DB=12.5\n", {"user2"}, {"N20dB1"}, "user2", "12.5 dB", "N15dB1"},
        {"[AUDIO]\nNB_THRESHOLD_DB=15\n", {"N15dB1"}, {}, nullptr, nullptr},
        {"[TIME_CORRECTION]\nDT_TOLERANCE=0.3\nAUTO_DT_TOL=0\n",
         {"N300ms1"},
         {"auto1"},
         nullptr,
         nullptr},
        {"[TIME_CORRECTION]\nDT_TOLERANCE=0.15\nAUTO_DT_TOL=0\n",
         {"user3"},
         {"auto1"},
         "user3",
         "150 ms",
         "N200ms1"},
        // auto1 takes the group's check; the user item stays visible, and
        // stays above "auto" even when it is the largest value.
        {"[TIME_CORRECTION]\nDT_TOLERANCE=0.15\nAUTO_DT_TOL=1\n",
         {"auto1"},
         {"user3"},
         "user3",
         "150 ms",
         "N200ms1"},
        {"[TIME_CORRECTION]\nDT_TOLERANCE=0.5\nAUTO_DT_TOL=0\n",
         {"user3"},
         {"auto1"},
         "user3",
         "500 ms",
         "auto1"},
        {"[TIME_CORRECTION]\nDT_TOLERANCE=0.05\nAUTO_DT_TOL=1\n",
         {"auto1"},
         {"N50ms1"},
         nullptr,
         nullptr},
        {"[FILE]\nWRITE_DF_TO_FILE=1\nWRITE_DT_TO_FILE=1\n",
         {"WritedFtoLogFile1", "writedTtologfile1"},
         {},
         nullptr,
         nullptr},
        {"[AUDIO]\nUSE_LEFT_CHANNEL=0\nDEMOD_USE_2_FILTERS=0\n",
         {"SoundInputRIGHT1", "N1filterdetector1"},
         {"SoundInputLEFT1", "twofiltersdetectors1"},
         nullptr,
         nullptr},
        {"[DATA]\nWEAK_DECODER=0\n", {}, {"weaksignaldecoder1"}, nullptr, nullptr},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.Settings);
        Form.reset();
        std::filesystem::remove(SettingsPath);
        WriteSettings(c.Settings);
        TForm1& form = Start();
        for (const char* name : c.Checked) {
            EXPECT_TRUE(form.findChild<QAction*>(name)->isChecked()) << name;
        }
        for (const char* name : c.Unchecked) {
            EXPECT_FALSE(form.findChild<QAction*>(name)->isChecked()) << name;
        }
        for (const char* name : {"user1", "user2", "user3"}) {
            QAction* item = form.findChild<QAction*>(name);
            const bool shown = c.UserItem && std::string(c.UserItem) == name;
            EXPECT_EQ(item->isVisible(), shown) << name;
            if (shown) {
                EXPECT_EQ(item->text().toStdString(), c.UserCaption);
                const QList<QAction*> items = form.PopupMenu1->actions();
                const qsizetype at = items.indexOf(item);
                ASSERT_LT(at + 1, items.size());
                EXPECT_EQ(items[at + 1]->objectName().toStdString(), c.Before);
            }
        }
        // Exactly one item checked in each radio group.
        for (QAction* first : {form.N5min1, form.N10dB1, form.N50ms1, form.N1filterdetector1,
                               form.SoundInputLEFT1}) {
            int checked = 0;
            for (QAction* a : first->actionGroup()->actions())
                checked += a->isChecked();
            EXPECT_EQ(checked, 1) << first->objectName().toStdString();
        }
    }
}

TEST_F(StartupTest, TolerancesAndChannelReachTheControls) {
    WriteSettings(
        "[AUDIO]\nUSE_LEFT_CHANNEL=0\nDEMOD_USE_2_FILTERS=0\nNB_ENABLE=0\n[DATA]\nPARITY_CHECK_"
        "ENABLE=0\n"
        "[TIME_CORRECTION]\nENABLE=0\nDT_TOLERANCE=0.15\nAUTO_DT_TOL=0\n");
    TForm1& form = Start();
    EXPECT_EQ(form.Label1->text().toStdString(), "Sound Input (R):");
    EXPECT_FALSE(form.ProgressBar1->isVisibleTo(&form));
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.CheckBox2->isChecked());
    EXPECT_FALSE(form.CheckBox3->isChecked());
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=150.0 ms");
    EXPECT_DOUBLE_EQ(Settings->UserDtTolerance, 0.15);
    // No "ENABLED" line anywhere: the box was never checked.
    EXPECT_EQ(CountContaining(ReadLines(Dir / "TimeLog.txt"), "TIME CORRECTION"), 0);
}

TEST_F(StartupTest, SelectedDeviceShowsItsName) {
    WriteSettings("[AUDIO]\nSND_INPUT=1\n");
    TForm1& form = Start();
    EXPECT_EQ(form.ComboBox1->currentText().toStdString(), "USB Audio");
    EXPECT_TRUE(Receiver.Called("OpenInput(1,2)"));

    Form.reset();
    Receiver = FakeReceiver{};
    WriteSettings("[AUDIO]\nSND_INPUT=5\n");
    TForm1& again = Start();
    EXPECT_EQ(again.ComboBox1->currentText().toStdString(), "default");
    EXPECT_TRUE(Receiver.Called("OpenInput(5,2)"));
}

TEST_F(StartupTest, UnwritableSettingsFileWarnsOnceAndGoesOn) {
    // A folder in the file's place: nothing can be written there.
    std::filesystem::create_directories(SettingsPath);
    TForm1& form = Start();
    EXPECT_EQ(Warnings.size(), 1u);
    EXPECT_TRUE(Receiver.Running);
    EXPECT_TRUE(form.RadioButton1->isChecked());
    EXPECT_TRUE(form.auto1->isChecked());
    // Later writes fail in silence.
    form.N50ms1->trigger();
    EXPECT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(form.dTtolerance1->text().toStdString(), "dT tolerance=50.0 ms");
}

// A start-up that fails: a window says so and opens all the same, a headless
// run says so once and ends with status 1; settings that would be destroyed
// end either with status 2, and nothing is written where a log would go.
TEST_F(StartupTest, AFailedStartUpEndsAHeadlessRun) {
    struct Case {
        bool Headless;
        bool SettingsRefused;
        std::optional<int> Status;
        const char* Said;
    };
    const Case cases[] = {
        {true, false, 1, "start-up stopped: std::bad_alloc"},
        {false, false, std::nullopt, "start-up stopped: std::bad_alloc"},
        {true, true, 2, "PATH=horavex.INI names the settings file"},
        {false, true, 2, "PATH=horavex.INI names the settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Headless ? "headless" : "window") +
                     (c.SettingsRefused ? ", settings refused" : ""));
        Form.reset();
        Warnings.clear();
        std::filesystem::remove(Dir / "TimeLog.txt");
        std::filesystem::remove(SettingsPath);
        if (c.SettingsRefused)
            WriteSettings("[FILE]\nPATH=horavex.INI\n");
        Receiver.ThrowOnOpen = !c.SettingsRefused;
        TForm1& form = Build();
        EXPECT_EQ(form.RunStartup(c.Headless), c.Status);
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_NE(Warnings[0].find(c.Said), std::string::npos) << Warnings[0];
        if (c.Status) {
            EXPECT_FALSE(Receiver.Running);
        }
        if (c.SettingsRefused) {
            EXPECT_EQ(ReadFile(SettingsPath).find("STARTED"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(Dir / "TimeLog.txt"));
        }
    }
    Receiver.ThrowOnOpen = false;
}

// A worker whose thread cannot be had is said; a headless run then ends.
TEST_F(StartupTest, WorkerThatCannotBeStartedIsSaid) {
    Receiver.CanStart = false;
    EXPECT_EQ(Build().RunStartup(true), 1);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0],
              "start-up stopped: " +
                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
    EXPECT_FALSE(Receiver.Running);
}

TEST_F(StartupTest, ClosingStopsTheWorkerThenWritesTheExitLine) {
    TForm1& form = Start();
    Clock.AdvanceBase(61'000'000'000);
    form.close();
    EXPECT_EQ(Receiver.Calls.back(), "Stop");
    const auto log = ReadLines(Dir / "TimeLog.txt");
    EXPECT_EQ(log.back(), "05/03/2024 19:05:10 EXIT. ");
    // Closing twice writes one line.
    form.FormClose();
    EXPECT_EQ(CountContaining(ReadLines(Dir / "TimeLog.txt"), "EXIT."), 1);
}

}  // namespace
}  // namespace app::test
