#include "app/Settings.h"
// Placeholder until the settings file lands.
namespace station {
bool LoadStationSettings() { return false; }
void WriteSettingsFile(const std::string&) {}
void ReadSettingsBack() {}
const char* PortNameForItem(int) { return "NONE"; }
int ItemForPortName(const char*) { return -1; }
}  // namespace station
