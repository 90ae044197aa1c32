#pragma once
// A fresh folder for one test, in memory where the machine offers it: the
// settings file syncs every change to disk, which a disk makes slow.
#include <stdlib.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

inline std::filesystem::path MakeTempFolder(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / (name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder like " + pattern);
    return pattern;
}

// A test with its own settings file, horavex.INI in a fresh folder.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir = MakeTempFolder("horavex-config");
        Path = Dir / "horavex.INI";
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    void Write(const std::string& text) { std::ofstream(Path, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream in(Path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path Dir;
    std::filesystem::path Path;
};
