#pragma once
// The window's writes to the three logs. Each line is written by opening
// the file, writing and closing it; a file that cannot be opened drops the
// line without a word.
#include <string>

namespace config {
class Settings;
}

namespace horavex {

void AppendLogLine(const std::string& path, const std::string& text);
// The file then holds exactly `text`.
void ReplaceLogFile(const std::string& path, const std::string& text);
// The start of a run: the event log rotated to ".old" and begun anew with
// its header and started line (stamped `stamp`), the dF and dT logs removed.
void RestartLogs(const config::Settings& settings, const std::string& stamp);

}  // namespace horavex
