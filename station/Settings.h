#pragma once
// Station settings file "HOLVRANE.INI" in the settings folder (station/Config).
#include <string>

namespace station {

inline constexpr const char* kSettingsFile = "HOLVRANE.INI";
inline constexpr const char* kSettingsCaption = "Orvell Tamblin Program";

// Reads the settings at start-up, or warns and sets the defaults (no callsign,
// port "NONE"). Returns true when the defaults were set, i.e. the file was
// missing or could not be read; the caller then chooses "NONE".
bool LoadStationSettings();
// Writes text as the whole file, byte for byte, replacing it in one step (a
// file that cannot be written whole keeps what it held); throws
// std::runtime_error when it cannot.
void WriteSettingsFile(const std::string& text);
// Reads the first two fields back into the settings. A file that cannot be
// read is warned about and the settings stay as they were.
void ReadSettingsBack();
// Port text for a RadioGroup1 item (-1..4); item for a port name (-1: no change).
const char* PortNameForItem(int item);
int ItemForPortName(const char* name);

// The callsign box text without its blanks and line breaks.
std::string SetupCallsign(const std::string& boxText);
// The file text Setup OK writes: the callsign from the box ("NOCALL " when
// empty), then " port port"; no line break is added.
std::string SettingsFileText(const std::string& boxText, int item);
// Setup OK once the panel is hidden: writes the file, reads it back and reopens
// the PTT port (or closes it for "NONE"). A failed write throws before anything
// else changes.
void ApplySetup(const std::string& boxText, int item);

}  // namespace station
