#pragma once
// Puts the process under a German locale (comma as decimal separator) for
// one test, building the locale into a private folder when the system has
// none installed. Skips the test when the locale cannot be made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class CommaLocale {
  public:
    CommaLocale() {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const std::filesystem::path folder =
                std::filesystem::temp_directory_path() / "horavex-locales";
            if (!Build(folder))
                return;
            setenv("LOCPATH", folder.c_str(), 1);
            if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
                return;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        Active = std::string(text) == "0,5";
    }
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool IsActive() const { return Active; }

  private:
    // Test programs run side by side: one builds while the others wait for it,
    // into a folder of its own, and moves the finished locale into place in
    // one rename, so that no one ever sees half a locale.
    static bool Build(const std::filesystem::path& folder) {
        const std::filesystem::path locale = folder / "de_DE.UTF-8";
        if (std::filesystem::exists(locale / "LC_NUMERIC"))
            return true;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const int lock = open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        const bool built = BuildLocked(folder, locale);
        if (lock >= 0)
            close(lock);
        return built;
    }

    static bool BuildLocked(const std::filesystem::path& folder,
                            const std::filesystem::path& locale) {
        if (std::filesystem::exists(locale / "LC_NUMERIC"))
            return true;
        std::error_code ec;
        std::string work = (folder / "build-XXXXXX").string();
        if (!mkdtemp(work.data()))
            return false;
        const std::filesystem::path built = std::filesystem::path(work) / "de_DE.UTF-8";
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + built.string() + " >/dev/null 2>&1";
        // localedef may warn and still build the locale: its files decide.
        if (std::system(command.c_str()) == -1) {
        }
        if (std::filesystem::exists(built / "LC_NUMERIC"))
            std::filesystem::rename(built, locale, ec);  // a rival may have won
        std::filesystem::remove_all(work, ec);
        return std::filesystem::exists(locale / "LC_NUMERIC");
    }

    bool Active = false;
};

#define REQUIRE_COMMA_LOCALE(locale) \
    if (!(locale).IsActive())        \
    GTEST_SKIP() << "no locale with a decimal comma could be made here (localedef missing?)"
