#pragma once
// Station settings file "HOLVRANE.INI" in the working directory.
#include <string>

namespace station {

inline constexpr const char* kSettingsFile = "HOLVRANE.INI";

// Reads the settings at start-up, or warns and sets the defaults.
// Returns true when the file was missing (the caller then chooses "NONE").
bool LoadStationSettings();
// Writes text as the whole file; throws std::runtime_error when it cannot.
void WriteSettingsFile(const std::string& text);
// Reads the first two fields back into the settings.
void ReadSettingsBack();
// Port text for a RadioGroup1 item (-1..4); item for a port name (-1: no change).
const char* PortNameForItem(int item);
int ItemForPortName(const char* name);

}  // namespace station
