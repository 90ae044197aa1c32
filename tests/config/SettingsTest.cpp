#include "config/Settings.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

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
    ASSERT_TRUE(settings.Change(config::Key::DIAL, 135500));
    ASSERT_TRUE(settings.Change(config::Key::DT_TOLERANCE, 0.05));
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
    EXPECT_FALSE(settings.Change(config::Key::DIAL, 135000));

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

// Whatever stands at the settings file's place that is no settings file is
// refused before anything is read or written; a link counts as its target.
TEST_F(SettingsTest, OnlyARegularFileOfAtMostOneMebibyteIsUsed) {
    struct Case {
        const char* Name;
        bool (*Make)(const fs::path& path);  // false: cannot be made here
        fs::file_type Kind;                  // what stands there afterwards
    };
    const Case refused[] = {
        {"a pipe", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
         fs::file_type::fifo},
        {"a device node",
         [](const fs::path& p) {
             return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // like /dev/zero
         },
         fs::file_type::character},
        {"more than 1 MiB",
         [](const fs::path& p) {
             std::ofstream(p) << "[FREQ]\r\nDIAL=135000\r\n" << std::string(1 << 20, ';');
             return true;
         },
         fs::file_type::regular},
        {"a link to a pipe",
         [](const fs::path& p) {
             const fs::path pipe = p.parent_path() / "pipe";
             return mkfifo(pipe.c_str(), 0600) == 0 && symlink(pipe.c_str(), p.c_str()) == 0;
         },
         fs::file_type::symlink},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        if (!c.Make(Path)) {
            std::printf("not tried here: %s\n", c.Name);
            continue;
        }
        const auto size = fs::is_regular_file(Path) ? fs::file_size(Path) : 0;
        config::Settings settings(Path);
        try {
            settings.Load();
            ADD_FAILURE() << "accepted";
        } catch (const config::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(Path.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::symlink_status(Path).type(), c.Kind);
        if (c.Kind == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(Path), size);
        }
        EXPECT_FALSE(settings.Change(config::Key::DIAL, 135500));
        EXPECT_EQ(fs::symlink_status(Path).type(), c.Kind);
    }
}

TEST_F(SettingsTest, ALinkStaysALinkEvenWhenItsTargetIsMissing) {
    for (const bool targetThere : {true, false}) {
        SCOPED_TRACE(targetThere ? "target there" : "target missing");
        const fs::path target = Dir / "real.INI";
        fs::remove(target);
        fs::remove(Path);
        if (targetThere)
            std::ofstream(target) << "[FREQ]\r\nDIAL=135000\r\n";
        fs::create_symlink("real.INI", Path);
        config::Settings settings(Path);
        settings.Load();
        EXPECT_TRUE(fs::is_symlink(Path));
        EXPECT_EQ(settings.DIAL, targetThere ? 135000 : 136000);
        std::ifstream in(target, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(text.find("PARITY_CHECK_ENABLE=1\r\n"), std::string::npos) << text;
    }
}

// A log that would take the settings file's place, or another log's, is
// refused before any log is touched; the settings stay as they were.
TEST_F(SettingsTest, LogPathsNamingTheSettingsFileOrOneAnotherAreRefused) {
    const std::string settings = "[FREQ]\r\nDIAL=135500\r\n";
    const std::pair<std::string, const char*> cases[] = {
        {"PATH=" + Path.string(), "names the settings file"},
        {"DF_PATH=horavex.INI", "names the settings file"},
        {"DT_PATH=./horavex.INI", "names the settings file"},
        {"DT_PATH=TimeLog.txt", "PATH and DT_PATH name one file"},
        {"DF_PATH=same.txt\r\nDT_PATH=sub/../same.txt", "DF_PATH and DT_PATH name one file"},
    };
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    fs::create_directory(Dir / "sub");
    for (const auto& [line, said] : cases) {
        SCOPED_TRACE(line);
        Write(settings + "[FILE]\r\n" + line + "\r\n");
        config::Settings loaded(Path);
        try {
            loaded.Load();
            ADD_FAILURE() << "accepted";
        } catch (const config::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
        EXPECT_EQ(Text().substr(0, settings.size()), settings);
    }
    fs::current_path(before);
}

// Every file of a run is one of its own: a log, the recording or the
// --spectrum picture that named another would delete, rename or overwrite
// it. Refused before anything is written, the settings file included.
TEST_F(SettingsTest, TheRunsFilesNeverNameOneFile) {
    struct Case {
        const char* Settings;  // settings file name
        const char* Lines;     // [FILE] keys
        const char* Input;
        const char* Spectrum;
        const char* Said;  // empty: accepted
    };
    const Case cases[] = {
        {"horavex.INI", "", "rec.wav", "rec.png", ""},
        {"horavex.INI", "", "rec.wav", "horavex.INI",
         "--spectrum horavex.INI names the settings file"},
        {"horavex.INI", "", "rec.wav", "./rec.wav",
         "--input and --spectrum name one file: ./rec.wav"},
        {"horavex.INI", "", "rec.wav", "TimeLog.txt", "--spectrum and PATH name one file"},
        {"horavex.INI", "", "rec.wav", "TimeLog.txt.old",
         "--spectrum and PATH's .old name one file"},
        {"horavex.INI", "DF_PATH=out.png\r\n", "rec.wav", "out.png",
         "--spectrum and DF_PATH name one file"},
        {"horavex.INI", "", "dt.txt", "", "--input and DT_PATH name one file"},
        {"horavex.INI", "PATH=rec\r\n", "rec.old", "", "--input and PATH's .old name one file"},
        {"horavex.INI", "", "horavex.INI", "", "--input horavex.INI names the settings file"},
        {"TimeLog.txt.old", "", "", "",
         "PATH=TimeLog.txt (its .old) names the settings file TimeLog.txt.old"},
        {"horavex.INI", "DT_PATH=TimeLog.txt.old\r\n", "", "",
         "DT_PATH and PATH's .old name one file"},
        {"horavex.INI", "PATH=\r\nDT_PATH=.old\r\n", "", "", ""},  // no event log, no .old
    };
    const fs::path before = fs::current_path();
    fs::current_path(Dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Settings) + " " + c.Lines + " --input " + c.Input +
                     " --spectrum " + c.Spectrum);
        const std::string text = std::string("[FREQ]\r\nDIAL=135500\r\n[FILE]\r\n") + c.Lines;
        std::ofstream(c.Settings, std::ios::binary) << text;
        config::Settings loaded(c.Settings);
        loaded.OtherFiles = {{"--input", c.Input}, {"--spectrum", c.Spectrum}};
        try {
            loaded.Load();
            EXPECT_EQ(*c.Said, 0) << "accepted";
        } catch (const config::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
            EXPECT_NE(*c.Said, 0) << e.what();
            std::ifstream in(c.Settings, std::ios::binary);
            std::ostringstream now;
            now << in.rdbuf();
            EXPECT_EQ(now.str(), text) << "nothing written";
        }
        fs::remove(c.Settings);
    }
    fs::current_path(before);
}

// A settings file that is there but cannot be read is no file of defaults:
// ENABLE=0 in it must not become 1. Nothing is written; the user is told
// why. Tried in a child that cannot read it (as root: dropped to nobody).
TEST_F(SettingsTest, AFileThatCannotBeReadIsRefusedNotTakenForDefaults) {
    const std::string text = "[TIME_CORRECTION]\r\nENABLE=0\r\n";
    Write(text);
    fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(Path, fs::perms::none);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::string what = "no error";
        int status = 1;
        try {
            config::Settings settings(Path);
            settings.Load();
            what = "loaded, ENABLE=" + std::to_string(settings.ENABLE.load());
        } catch (const config::SettingsError& e) {
            what = e.what();
            status = 0;
        }
        [[maybe_unused]] ssize_t n = write(said[1], what.data(), what.size());
        _exit(status);
    }
    close(said[1]);
    std::string what;
    char buffer[512];
    for (ssize_t n; (n = read(said[0], buffer, sizeof buffer)) > 0;)
        what.append(buffer, static_cast<size_t>(n));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "cannot become nobody here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << what;
    EXPECT_EQ(what, "cannot read the settings file " + Path.string() + ": Permission denied");
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Text(), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

// The rule stays (default), but the user is told which key and which value.
TEST_F(SettingsTest, AnUnreadableValueIsSaidWithTheDefaultUsed) {
    Write(
        "[TIME_CORRECTION]\r\nENABLE=yes\r\nDT_TOLERANCE=0,05\r\n[FREQ]\r\nDIAL=136000\r\n"
        "[AUDIO]\r\nNB_ENABLE=\r\n");
    config::Settings settings(Path);
    const auto result = settings.Load();
    EXPECT_TRUE(settings.ENABLE);
    EXPECT_EQ(result.Unreadable,
              (std::vector<std::string>{
                  "settings file: NB_ENABLE= cannot be read; using the default 1",
                  "settings file: ENABLE=yes cannot be read; using the default 1",
                  "settings file: DT_TOLERANCE=0,05 cannot be read; using the default 0.1"}));
}

// One call puts a value in force with what follows from it, and writes its key.
TEST_F(SettingsTest, AChangeSetsTheValueInForceAndWritesItsKey) {
    config::Settings settings(Path);
    settings.Load();
    struct Case {
        config::Key Key;
        config::Value Value;
        const char* Line;
        bool (*InForce)(const config::Settings&);
    };
    const Case cases[] = {
        {config::Key::NB_THRESHOLD_DB, 10.0, "NB_THRESHOLD_DB=10",
         [](const config::Settings& s) {
             return s.NB_THRESHOLD_DB == 10 && std::abs(s.NbThresholdFactor - 3.16228) < 1e-5;
         }},
        {config::Key::DT_TOLERANCE, 0.2, "DT_TOLERANCE=0.2",
         [](const config::Settings& s) {
             return s.DtTolerance.Value() == 0.2 && !s.DtTolerance.Automatic();
         }},
        {config::Key::AUTO_DT_TOL, true, "AUTO_DT_TOL=1",
         [](const config::Settings& s) { return s.DtTolerance.Automatic(); }},
        {config::Key::WRITE_DF_PERIOD_MIN, 30, "WRITE_DF_PERIOD_MIN=30",
         [](const config::Settings& s) { return s.WRITE_DF_PERIOD_MIN == 30; }},
        {config::Key::SND_INPUT, -1, "SND_INPUT=-1",
         [](const config::Settings& s) { return s.SND_INPUT == -1; }},
        {config::Key::USE_LEFT_CHANNEL, false, "USE_LEFT_CHANNEL=0",
         [](const config::Settings& s) { return !s.USE_LEFT_CHANNEL; }},
        {config::Key::ENABLE, false, "ENABLE=0",
         [](const config::Settings& s) { return !s.ENABLE; }},
        {config::Key::DIAL, 9995, "DIAL=9995",
         [](const config::Settings& s) { return s.DIAL == 9995; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_TRUE(settings.Change(c.Key, c.Value));
        EXPECT_TRUE(c.InForce(settings));
        EXPECT_NE(Text().find(std::string("\n") + c.Line + "\r\n"), std::string::npos);
    }
}
