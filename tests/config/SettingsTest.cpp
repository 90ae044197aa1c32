#include "config/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "TempFolder.h"
#include "config/Profile.h"
#include "tests/support/CommaLocale.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public SettingsFileTest {};

const char* const CompleteDefaultFile =
    "[FILE]\r\nPATH=TimeLog.txt\r\nDF_PATH=df.txt\r\nWRITE_DF_TO_FILE=0\r\nWRITE_DF_PERIOD_MIN="
    "15\r\n"
    "DT_PATH=dt.txt\r\nWRITE_DT_TO_FILE=0\r\n"
    "[AUDIO]\r\nSND_INPUT=-1\r\nUSE_LEFT_CHANNEL=1\r\nNB_ENABLE=1\r\nNB_THRESHOLD_DB=20\r\nDEMOD_"
    "USE_2_FILTERS=1\r\n"
    "[TIME_CORRECTION]\r\nENABLE=1\r\nEU_GMT_TIME_DIF=1\r\nCOUNT_DT_EQUAL=3\r\nDT_TOLERANCE=0."
    "1\r\nAUTO_DT_TOL=1\r\n"
    "DCF_DELAY_MS=100\r\nHGA_DELAY_MS=120\r\n"
    "[FREQ]\r\nDIAL=136000\r\n"
    "[DATA]\r\nPARITY_CHECK_ENABLE=1\r\n";

}  // namespace

TEST_F(SettingsTest, AFirstStartLeavesTheCompleteFileInOrder) {
    config::Settings settings(Path);
    const auto result = settings.Load();
    EXPECT_FALSE(result.WriteFailed);
    EXPECT_EQ(Text(), CompleteDefaultFile);
    EXPECT_EQ(settings.NbThresholdFactor.load(), 10.0);
    EXPECT_DOUBLE_EQ(settings.DcfDelay, 0.1);
    EXPECT_DOUBLE_EQ(settings.HgaDelay, 0.12);
    EXPECT_EQ(settings.DtTolerance.Value(), 0.1);
    EXPECT_TRUE(settings.DtTolerance.Automatic());

    config::Settings again(Path);
    again.Load();
    EXPECT_EQ(Text(), CompleteDefaultFile) << "a second start changes nothing";
}

// WEAK_DECODER is read but never written back: only the menu writes it. The
// command line's choice holds for the run and leaves the file alone.
TEST_F(SettingsTest, WeakDecoderIsReadAsItIsAndTheOptionOverridesIt) {
    struct Case {
        const char* Stored;  // the [DATA] line, or empty
        std::optional<bool> Option;
        bool InForce;
    };
    const Case cases[] = {
        {"", std::nullopt, true},
        {"WEAK_DECODER=0\r\n", std::nullopt, false},
        {"WEAK_DECODER=0\r\n", true, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        const std::string file = std::string(CompleteDefaultFile) + c.Stored;
        Write(file);
        config::Settings settings(Path);
        settings.WeakDecoderOverride = c.Option;
        settings.Load();
        EXPECT_EQ(settings.WEAK_DECODER.load(), c.InForce);
        EXPECT_EQ(Text(), file);
    }
}

TEST_F(SettingsTest, ValuesAreClampedAndWrittenBackClamped) {
    struct Case {
        const char* section;
        const char* key;
        const char* stored;
        const char* writtenBack;
    };
    const Case cases[] = {
        {"AUDIO", "NB_THRESHOLD_DB", "2.5", "3"},
        {"AUDIO", "NB_THRESHOLD_DB", "nan", "3"},
        {"AUDIO", "NB_THRESHOLD_DB", "12.5", "12.5"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "5", "1.5"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "0", "0.01"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "-1", "0.01"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "nan", "0.01"},
        {"TIME_CORRECTION", "DCF_DELAY_MS", "-5000", "-2000"},
        {"TIME_CORRECTION", "HGA_DELAY_MS", "2000.5", "2000"},
        {"TIME_CORRECTION", "DCF_DELAY_MS", "nan", "-2000"},
        {"FILE", "WRITE_DF_PERIOD_MIN", "60", "59"},
        {"FILE", "WRITE_DF_PERIOD_MIN", "0", "1"},
        {"TIME_CORRECTION", "COUNT_DT_EQUAL", "0", "2"},
        {"AUDIO", "USE_LEFT_CHANNEL", "2", "1"},
        {"AUDIO", "USE_LEFT_CHANNEL", "yes", "1"},
        {"AUDIO", "NB_ENABLE", "0x0", "0"},
        {"AUDIO", "SND_INPUT", "0x1", "1"},
        {"FREQ", "DIAL", "99", "99"},
        {"TIME_CORRECTION", "EU_GMT_TIME_DIF", "garbage", "1"},
        {"FILE", "PATH", "", ""},
        {"AUDIO", "NB_THRESHOLD_DB", "3", "3"},
        {"AUDIO", "NB_THRESHOLD_DB", "loud", "20"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "0,05", "0.1"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "0.01", "0.01"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "1.5", "1.5"},
        {"TIME_CORRECTION", "DT_TOLERANCE", "inf", "1.5"},
        {"TIME_CORRECTION", "DCF_DELAY_MS", "inf", "2000"},
        {"TIME_CORRECTION", "HGA_DELAY_MS", "-inf", "-2000"},
        {"TIME_CORRECTION", "HGA_DELAY_MS", "-2000", "-2000"},
        {"FILE", "WRITE_DF_PERIOD_MIN", "-5", "1"},
        {"FILE", "WRITE_DF_PERIOD_MIN", "7.5", "15"},
        {"TIME_CORRECTION", "COUNT_DT_EQUAL", "0x10", "16"},
        {"TIME_CORRECTION", "ENABLE", "0", "0"},
        {"DATA", "PARITY_CHECK_ENABLE", "", "1"},
    };
    for (const Case& c : cases) {
        Write(std::string("[") + c.section + "]\n" + c.key + "=" + c.stored + "\n");
        config::Settings settings(Path);
        settings.Load();
        EXPECT_EQ(config::Profile(Path).ReadRaw(c.section, c.key).value_or("<missing>"),
                  c.writtenBack)
            << c.key << "=" << c.stored;
    }
}

TEST_F(SettingsTest, ClampedValuesAreTheOnesInForce) {
    Write(
        "[AUDIO]\nNB_THRESHOLD_DB=2.5\n[TIME_CORRECTION]\nDCF_DELAY_MS=-5000\nDT_TOLERANCE=0."
        "15\nAUTO_DT_TOL=0\n"
        "[FILE]\nWRITE_DF_PERIOD_MIN=7\n");
    config::Settings settings(Path);
    settings.Load();
    EXPECT_NEAR(settings.NbThresholdFactor.load(), 1.4125, 1e-4);
    EXPECT_DOUBLE_EQ(settings.DcfDelay, -2.0);
    EXPECT_EQ(settings.DtTolerance.Value(), 0.15);
    EXPECT_FALSE(settings.DtTolerance.Automatic());
    EXPECT_EQ(settings.UserDfPeriod, 7);
    EXPECT_EQ(settings.UserDtTolerance, 0.15);
    EXPECT_EQ(settings.UserNbThresholdDb, 3.0);
}

TEST_F(SettingsTest, ALaterWriteChangesOnlyItsOwnLine) {
    config::Settings settings(Path);
    settings.Load();
    ASSERT_TRUE(settings.WriteDial(135500));
    ASSERT_TRUE(settings.WriteDtTolerance(0.05));
    std::string expected = CompleteDefaultFile;
    expected.replace(expected.find("DIAL=136000"), 11, "DIAL=135500");
    expected.replace(expected.find("DT_TOLERANCE=0.1"), 16, "DT_TOLERANCE=0.05");
    EXPECT_EQ(Text(), expected);
}

TEST_F(SettingsTest, AFileWrittenWithPointsReadsBackUnderACommaLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    Write("[TIME_CORRECTION]\nDT_TOLERANCE=0.05\nDCF_DELAY_MS=99.5\n");
    config::Settings settings(Path);
    settings.Load();
    EXPECT_EQ(settings.DtTolerance.Value(), 0.05);
    EXPECT_DOUBLE_EQ(settings.DcfDelay, 0.0995);
    EXPECT_NE(Text().find("DT_TOLERANCE=0.05\n"), std::string::npos);
    EXPECT_NE(Text().find("NB_THRESHOLD_DB=20\r\n"), std::string::npos);
}

TEST_F(SettingsTest, AnUnwritableFileIsReportedOnceAndTheValuesStillHold) {
    const fs::path blocked = Dir / "file-not-folder";
    std::ofstream(blocked) << "x";
    config::Settings settings(blocked / "horavex.INI");
    const auto result = settings.Load();
    EXPECT_TRUE(result.WriteFailed);
    EXPECT_NE(result.WriteError.find("horavex.INI"), std::string::npos);
    EXPECT_EQ(settings.DIAL, 136000);
    EXPECT_EQ(settings.COUNT_DT_EQUAL, 3);
    EXPECT_FALSE(settings.WriteDial(135000));

    config::Settings nowhere(Dir / "missing" / "horavex.INI");
    EXPECT_TRUE(nowhere.Load().WriteFailed);
    EXPECT_EQ(nowhere.DtTolerance.Value(), 0.1);
}

TEST_F(SettingsTest, ALoadKeepsTheUsersOwnLines) {
    const std::string mine =
        "; my radio\r\n[freq]\r\nDIAL=135500\r\nNOTE=keep me\r\n\r\n[EXTRA]\r\nX=1\r\n";
    Write(mine);
    config::Settings settings(Path);
    settings.Load();
    const std::string text = Text();
    EXPECT_EQ(text.substr(0, mine.size()), mine);
    EXPECT_EQ(text.find("DIAL=", text.find("DIAL=") + 1), std::string::npos);
    EXPECT_EQ(text.substr(mine.size(), 7), "[FILE]\r");
    EXPECT_EQ(settings.DIAL, 135500);
}

TEST(SettingsPlace, BesideTheProgramWithItsExtensionReplaced) {
    const fs::path path = config::Settings::DefaultFilePath();
    EXPECT_EQ(path.filename(), "test_config.INI");
    EXPECT_EQ(path.parent_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST(DtTolerance, AFixedChoiceWinsOverTheAutomaticRule) {
    config::DtToleranceState tolerance;
    tolerance.Load(0.1, true);
    EXPECT_EQ(tolerance.ApplyAutomatic(0.02), 0.02);
    tolerance.SetFixed(0.3);
    EXPECT_FALSE(tolerance.Automatic());
    EXPECT_EQ(tolerance.ApplyAutomatic(0.02), 0.3)
        << "an automatic update after the menu's choice is ignored";
    tolerance.SetAutomatic(true);
    EXPECT_EQ(tolerance.Value(), 0.3) << "auto keeps the value until the next update";
    EXPECT_EQ(tolerance.ApplyAutomatic(0.04), 0.04);
}
