#pragma once
// The dials and stations of decode/Stations.h as horavex-gen's help and its
// messages name them.
#include <optional>
#include <string>
#include <vector>

#include "decode/Stations.h"

namespace tools {

// "136000, 135500, 135000 or 9995"
std::string DialList();
// Every dial with its station and tones, for --dial's help.
std::string DialHelp();
// The stations in lower case, as --station takes them: "dcf39", "hga22", "rwm".
std::vector<std::string> StationChoices();
// The station named so in any case; none for another name.
std::optional<decode::Station> StationNamed(const std::string& name);
// "100 for DCF39, 120 for HGA22, 0 for RWM"
std::string DefaultDelays();
// "a, b or c"
std::string ListWithOr(const std::vector<std::string>& items);

}  // namespace tools
