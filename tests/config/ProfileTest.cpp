#include "config/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "TempFolder.h"
#include "tests/support/CommaLocale.h"

namespace fs = std::filesystem;
using config::Profile;

namespace {

class ProfileTest : public SettingsFileTest {};

}  // namespace

TEST(ProfileValues, IntegersDecimalOrHexAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"15", 15},
        {" -1 ", -1},
        {"+7", 7},
        {"0x1", 1},
        {"0X1f", 31},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"0x100000000", std::nullopt},
        {"yes", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config::ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ProfileValues, FloatsShortestFormWithAPointWhateverTheLocale) {
    CommaLocale locale;
    REQUIRE_COMMA_LOCALE(locale);
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{20.0, "20"},
                          {0.1, "0.1"},
                          {0.05, "0.05"},
                          {-2000, "-2000"},
                          {1.0 / 3, "0.333333333333333"},
                          {123456789012345678.0, "1.23456789012346E17"},
                          {0.00001, "0.00001"},
                          {0.000001, "1E-6"}};
    for (const Case& c : cases)
        EXPECT_EQ(config::FormatFloat(c.value), c.text);
    for (const Case& c : cases)
        EXPECT_NEAR(*config::ParseFloat(c.text), c.value, std::abs(c.value) * 1e-14) << c.text;
}

TEST(ProfileValues, FloatTextsThatAreNotNumbers) {
    // "0,05": a comma is not a decimal separator in the file.
    for (const char* text : {"0,05", "abc", "", "+-1", "1e999", "0x10", "1.5.2", "12 dB"})
        EXPECT_EQ(config::ParseFloat(text), std::nullopt) << '"' << text << '"';
    EXPECT_EQ(config::ParseFloat(" 1e3 "), 1000.0);
    EXPECT_EQ(config::ParseFloat("+2.5"), 2.5);
    EXPECT_TRUE(std::isnan(*config::ParseFloat("nan"))) << "left to the clamps";
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGiveTheDefault) {
    Profile profile(Path);
    EXPECT_EQ(profile.ReadInteger("AUDIO", "SND_INPUT", -1), -1);
    Write("[AUDIO]\r\nNB_ENABLE=0\r\n");
    EXPECT_EQ(profile.ReadInteger("FILE", "SND_INPUT", 7), 7);
    EXPECT_EQ(profile.ReadInteger("AUDIO", "SND_INPUT", 7), 7);
    EXPECT_FALSE(profile.ReadBool("AUDIO", "NB_ENABLE", true));
}

TEST_F(ProfileTest, WritingAKeyKeepsEveryOtherLineByteForByte) {
    const std::string before =
        "; my notes\n[FILE]\r\nPATH=TimeLog.txt\r\n  odd line without "
        "equals\n\n[AUDIO]\nSND_INPUT=2\nNB_ENABLE=1\n";
    Write(before);
    Profile profile(Path);
    ASSERT_TRUE(profile.WriteInteger("audio", "snd_input", 5));
    EXPECT_EQ(Text(),
              "; my notes\n[FILE]\r\nPATH=TimeLog.txt\r\n  odd line without "
              "equals\n\n[AUDIO]\nsnd_input=5\nNB_ENABLE=1\n");
}

TEST_F(ProfileTest, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEndOfTheFile) {
    Write("[FILE]\nPATH=a.txt\n\n[AUDIO]\nSND_INPUT=1");  // no final newline
    Profile profile(Path);
    ASSERT_TRUE(profile.WriteBool("FILE", "WRITE_DT_TO_FILE", true));
    ASSERT_TRUE(profile.WriteBool("AUDIO", "NB_ENABLE", false));
    ASSERT_TRUE(profile.WriteFloat("TIME_CORRECTION", "DT_TOLERANCE", 0.1));
    EXPECT_EQ(Text(),
              "[FILE]\nPATH=a.txt\nWRITE_DT_TO_FILE=1\r\n\n[AUDIO]\nSND_INPUT=1\r\nNB_ENABLE=0\r\n"
              "[TIME_CORRECTION]\r\nDT_TOLERANCE=0.1\r\n");
}

TEST_F(ProfileTest, TheFirstOfDuplicatedSectionsAndKeysCountsWithoutRegardToCase) {
    Write("DIAL=1\n[freq]\ndial=135500\nDIAL=135000\n[FREQ]\nDIAL=9995\n");
    Profile profile(Path);
    EXPECT_EQ(profile.ReadInteger("FREQ", "DIAL", 0), 135500)
        << "a key outside any section is ignored";
    ASSERT_TRUE(profile.WriteInteger("FREQ", "DIAL", 136000));
    EXPECT_EQ(Text(), "DIAL=1\n[freq]\nDIAL=136000\nDIAL=135000\n[FREQ]\nDIAL=9995\n");
}

TEST_F(ProfileTest, GarbageNeverCostsTheOtherKeys) {
    std::string garbage = "[FILE]\n";
    garbage += std::string("\x00\xff\x01=\x02\n", 6);
    garbage += "PATH=" + std::string(100'000, 'x') + "\n";
    garbage += "DF_PATH=df.txt\n[AUDIO\nSND_INPUT=zz\n";
    Write(garbage);
    Profile profile(Path);
    EXPECT_EQ(profile.ReadString("FILE", "PATH", "").size(), 2047u);
    EXPECT_EQ(profile.ReadString("FILE", "DF_PATH", ""), "df.txt");
    EXPECT_EQ(profile.ReadInteger("FILE", "SND_INPUT", -1), -1)
        << "a broken section line belongs to FILE";
    ASSERT_TRUE(profile.WriteString("FILE", "DT_PATH", "dt.txt"));
    const std::string after = Text();
    EXPECT_EQ(after.substr(0, garbage.size() - 24), garbage.substr(0, garbage.size() - 24));
    EXPECT_EQ(profile.ReadString("FILE", "DT_PATH", ""), "dt.txt");
    EXPECT_EQ(profile.ReadString("FILE", "PATH", "").size(), 2047u);
}

TEST_F(ProfileTest, AWriteThatCannotBeMadeSaysWhyAndLeavesTheFileAlone) {
    // A folder that is a regular file stops even root.
    const fs::path blocked = Dir / "not-a-folder";
    std::ofstream(blocked) << "x";
    Profile profile(blocked / "horavex.INI");
    std::string error;
    EXPECT_FALSE(profile.WriteInteger("FREQ", "DIAL", 1, &error));
    EXPECT_NE(error.find("cannot write the settings file"), std::string::npos) << error;
    EXPECT_EQ(profile.ReadInteger("FREQ", "DIAL", 42), 42);

    Profile nowhere(Dir / "missing" / "horavex.INI");
    error.clear();
    EXPECT_FALSE(nowhere.WriteInteger("FREQ", "DIAL", 1, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Dir / "missing"));
}

TEST_F(ProfileTest, PermissionsOfFileAndFolderAreRespected) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const std::string before = "[FREQ]\r\nDIAL=9995\r\n";
    Write(before);
    fs::permissions(Path, fs::perms::owner_read);
    EXPECT_FALSE(Profile(Path).WriteInteger("FREQ", "DIAL", 1)) << "a read-only file stays";
    EXPECT_EQ(Text(), before);
    fs::permissions(Path, fs::perms::owner_write);
    EXPECT_FALSE(Profile(Path).WriteInteger("FREQ", "DIAL", 1))
        << "a file that cannot be read is not replaced by one key";
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Text(), before);

    // A writable file in a folder we may not add files to is written where it stands.
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec);
    const bool written = Profile(Path).WriteInteger("FREQ", "DIAL", 135000);
    fs::permissions(Dir, fs::perms::owner_all);
    EXPECT_TRUE(written);
    EXPECT_EQ(Text(), "[FREQ]\r\nDIAL=135000\r\n");
}

TEST_F(ProfileTest, ALinkedFileStaysALink) {
    std::ofstream(Dir / "real.INI", std::ios::binary) << "[FREQ]\r\nDIAL=9995\r\n";
    fs::create_symlink("real.INI", Path);
    ASSERT_TRUE(Profile(Path).WriteInteger("FREQ", "DIAL", 135000));
    EXPECT_TRUE(fs::is_symlink(Path));
    EXPECT_EQ(Text(), "[FREQ]\r\nDIAL=135000\r\n");
}

TEST_F(ProfileTest, AByteOrderMarkBeforeTheFirstSectionIsNoObstacle) {
    const std::string before = "\xEF\xBB\xBF[FREQ]\r\nDIAL=9995\r\n";
    Write(before);
    Profile profile(Path);
    EXPECT_EQ(profile.ReadInteger("FREQ", "DIAL", 0), 9995);
    ASSERT_TRUE(profile.WriteBool("FREQ", "X", true));
    EXPECT_EQ(Text(), before + "X=1\r\n");
}

TEST_F(ProfileTest, AValueIsOneLine) {
    Write("[FILE]\r\nPATH=a.txt\r\n");
    Profile profile(Path);
    ASSERT_TRUE(profile.WriteString("FILE", "PATH", "b.txt\r\n[FREQ]\r\nDIAL=1"));
    EXPECT_EQ(Text(), "[FILE]\r\nPATH=b.txt\r\n");
}
