#pragma once
// A fresh folder for one test, in memory where the machine offers it: the
// settings file syncs every change to disk, which a disk makes slow.
#include <stdlib.h>

#include <unistd.h>

#include <filesystem>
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
