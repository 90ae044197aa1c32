#include "app/LogFiles.h"

#include <cstdio>

#include "config/Settings.h"

namespace horavex {

namespace {

void WriteFile(const std::string& path, const char* mode, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

}  // namespace

void AppendLogLine(const std::string& path, const std::string& text) {
    WriteFile(path, "a", text);
}

void ReplaceLogFile(const std::string& path, const std::string& text) {
    WriteFile(path, "w", text);
}

void RestartLogs(const config::Settings& settings, const std::string& stamp) {
    const std::string old = settings.TimeLogPath + ".old";
    std::remove(old.c_str());
    std::rename(settings.TimeLogPath.c_str(), old.c_str());
    WriteFile(settings.TimeLogPath, "w+", "Horavex log:\n" + stamp + " STARTED \n");
    std::remove(settings.DfLogPath.c_str());
    std::remove(settings.DtLogPath.c_str());
}

}  // namespace horavex
