#include "config/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommaLocale.h"

namespace fs = std::filesystem;
using config::Profile;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/horavex-profile-XXXXXX";
        Dir = mkdtemp(pattern);
        Path = Dir / "horavex.INI";
    }
    void TearDown() override { fs::remove_all(Dir); }

    void Write(const std::string& text) { std::ofstream(Path, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream in(Path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path Dir;
    fs::path Path;
};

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
                          {123456789012345678.0, "1.23456789012346e+17"}};
    for (const Case& c : cases)
        EXPECT_EQ(config::FormatFloat(c.value), c.text);
    for (const Case& c : cases)
        EXPECT_NEAR(*config::ParseFloat(c.text), c.value, std::abs(c.value) * 1e-14) << c.text;
    EXPECT_EQ(config::ParseFloat("0,05"), std::nullopt)
        << "a comma is not a decimal separator in the file";
    EXPECT_EQ(config::ParseFloat("abc"), std::nullopt);
    EXPECT_EQ(config::ParseFloat(" 1e3 "), 1000.0);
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
}
