#include "tools/StationText.h"

#include <cctype>
#include <cstdio>

namespace tools {

namespace {

std::string Hz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", hz);
    return text;
}

std::string Lower(std::string text) {
    for (auto& ch : text)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

}  // namespace

std::string ListWithOr(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

std::string DialList() {
    std::vector<std::string> dials;
    for (const auto& d : decode::Dials)
        dials.push_back(std::to_string(d.Dial));
    return ListWithOr(dials);
}

std::string DialHelp() {
    std::vector<std::string> dials;
    for (const auto& d : decode::Dials) {
        // "tones" at the first dial only.
        std::string tones = Hz(d.LowerToneHz);
        if (d.UpperToneHz > 0)
            tones = (dials.empty() ? "tones " : "") + tones + "/" + Hz(d.UpperToneHz);
        dials.push_back(std::to_string(d.Dial) + " (" + d.StationName() + ", " + tones + " Hz)");
    }
    return "receiver dial: " + ListWithOr(dials) + "; default: the station's first, else " +
           std::to_string(decode::StartDial.Dial);
}

std::vector<std::string> StationChoices() {
    std::vector<std::string> names;
    for (const decode::Station s : decode::AllStations)
        names.push_back(Lower(decode::StationName(s)));
    return names;
}

std::optional<decode::Station> StationNamed(const std::string& name) {
    for (const decode::Station s : decode::AllStations)
        if (Lower(decode::StationName(s)) == Lower(name))
            return s;
    return std::nullopt;
}

std::string DefaultDelays() {
    std::string text;
    for (const decode::Station s : decode::AllStations) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(decode::DefaultDelayMs(s)) + " for " + decode::StationName(s);
    }
    return text;
}

}  // namespace tools
