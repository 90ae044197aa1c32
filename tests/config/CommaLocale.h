#pragma once
// Puts the process under a German locale (comma as decimal separator) for
// one test, building the locale into a private folder when the system has
// none installed. Skips the test when the locale cannot be made.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class CommaLocale {
  public:
    CommaLocale() {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const std::filesystem::path folder =
                std::filesystem::temp_directory_path() / "horavex-locales";
            const std::filesystem::path locale = folder / "de_DE.UTF-8";
            if (!std::filesystem::exists(locale)) {
                std::filesystem::create_directories(folder);
                const std::string command =
                    "localedef -i de_DE -f UTF-8 " + locale.string() + " >/dev/null 2>&1";
                if (std::system(command.c_str()) != 0 && !std::filesystem::exists(locale))
                    return;
            }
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
    bool Active = false;
};

#define REQUIRE_COMMA_LOCALE(locale) \
    if (!(locale).IsActive())        \
    GTEST_SKIP() << "no locale with a decimal comma could be made here"
