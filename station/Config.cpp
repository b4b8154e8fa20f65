#include "station/Config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/PrivateFolder.h"
#include "station/Settings.h"
#include "station/StationState.h"

namespace fs = std::filesystem;

namespace station {
namespace {

// An absolute folder from the environment, or nothing.
std::optional<fs::path> AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> HomeFolder() {
    if (auto home = AbsoluteEnv("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
    return std::nullopt;
}

// Any entry of that name counts, so that an unreadable HOLVRANE.INI is still
// the one warned about.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The working folder's settings pick the keying device, a remote rigctld and
// programs to run: taken only from a folder no one else can write to.
bool Trusted(const std::string& here) {
    std::string why;
    if (platform::IsPrivateFolder(here, why)) return true;
    Station().configFolderRefused = std::string(kSettingsFile) + " of " + here + " not used: " + why;
    return false;
}

}  // namespace

void ChooseConfigFolder(const std::string& dir) {
    std::string& folder = Station().configFolder;
    Station().configFolderRefused.clear();
    std::error_code ec;
    if (!dir.empty()) {
        fs::path p = fs::absolute(dir, ec);
        folder = (ec ? fs::path(dir) : p).lexically_normal().string();
    } else if (const std::string here = fs::current_path(ec).string(); Exists(kSettingsFile) && Trusted(here)) {
        folder = here;
    } else if (auto xdg = AbsoluteEnv("XDG_CONFIG_HOME")) {
        folder = (*xdg / "tamblin").string();
    } else if (auto home = HomeFolder()) {
        folder = (*home / ".config" / "tamblin").string();
    } else {
        folder = fs::current_path(ec).string();
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
}

const std::string& ConfigFolder() { return Station().configFolder; }

const std::string& ConfigFolderRefused() { return Station().configFolderRefused; }

std::string ConfigFilePath(const std::string& name) {
    const std::string& folder = ConfigFolder();
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void MakeConfigFolder() {
    const std::string& folder = ConfigFolder();
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    fs::create_directories(folder, ec);
    std::error_code again;
    if (ec && !fs::is_directory(folder, again)) throw std::runtime_error("Cannot create " + folder + ": " + ec.message());
}

}  // namespace station
