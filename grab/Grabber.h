#pragma once
// Saved prints: their file names, writing them without ever replacing a file,
// the unattended auto-save of [grab] and its after_save program.
#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "grab/AfterSave.h"
#include "grab/WebPage.h"
#include "rx/PrintClock.h"

namespace station {
class Conf;
}

namespace app {

// [grab] of tamblin.conf.
struct GrabSettings {
    int everyMinutes = 0;      // 0: no auto-save; 1..1440
    std::string folder;        // empty: DefaultGrabFolder()
    std::string afterSave;     // program started with the file's path; empty: none
    bool web = false;          // latest.png and index.html beside each saved print
    int hookTimeoutS = 300;    // after_save running longer is ended
};
// [grab] every_minutes (0..1440), folder, after_save, web (true/false) and
// hook_timeout_s (1..86400); absent or invalid values are the defaults.
GrabSettings ReadGrabSettings(const station::Conf& conf);
// Writes the settings of the Prints page (hook_timeout_s is not one of them).
void WriteGrabSettings(station::Conf& conf, const GrabSettings& settings);
// ~/tamblin/prints
std::string DefaultGrabFolder();

// "<UTC>_<frequency>Hz_<mode>.png": the radio frequency in whole hertz when it
// is known ("20261215T2030Z_10141000Hz_3cpm.png"), else the audio frequency
// ("20261215T2030Z_1000.000Hz_3cpm.png").
std::string GrabFileName(rx::UtcMs time, float cursorHz, int speedIndex,
                         std::optional<double> radioHz = std::nullopt);
// "ref", "3cpm", "1.5cpm", "0.75cpm".
std::string SpeedTag(int speedIndex);

struct SaveResult {
    bool ok = false;
    std::string path;   // the file written
    std::string error;  // why not
};
// The PNG file of `image`; false with the reason.
bool EncodePng(const QImage& image, std::string& bytes, std::string& error);
// Writes `image` as PNG into `folder` (created when missing) under `name`, or,
// when that exists, under name_2, name_3, ... (".png" kept last). An existing
// file is never opened for writing; the file appears whole under its name (a
// temporary file renamed), never short or empty.
SaveResult SaveNewPng(const QImage& image, const std::string& folder, const std::string& name);

// The auto-save of one receiver.
class Grabber {
public:
    using Warn = std::function<void(const std::string& text)>;
    Grabber(GrabSettings settings, Warn warn);

    const GrabSettings& Settings() const { return settings_; }
    void SetSettings(const GrabSettings& settings);
    // Whether a save is due at `now` (the time of the newest print column).
    // Saves fall on whole multiples of the period in UTC (every 10 minutes: at
    // hh:00, hh:10, ...), counted from the first time seen. Called every
    // analysis tick, it also looks after a running after_save program.
    bool Due(rx::UtcMs now);
    // Saves under the grab name into the folder (named by `radioHz` when known),
    // writes the web page when [grab] web is on, and starts after_save (see
    // AfterSave: not while the one before still runs). A failed save warns
    // once; the next save is tried again, and the warning comes back only after
    // a save has worked (the page likewise).
    SaveResult Save(const QImage& image, rx::UtcMs time, float cursorHz, int speedIndex,
                    std::optional<double> radioHz = std::nullopt);
    // The page's heard messages and the station's callsign on it.
    WebPublisher& Web() { return web_; }
    void SetCallsign(const std::string& callsign) { callsign_ = callsign; }

private:
    GrabSettings settings_;
    Warn warn_;
    rx::UtcMs next_ = rx::kNoTime;
    bool failing_ = false;
    WebPublisher web_;
    std::string callsign_;
    bool webFailing_ = false;
    AfterSave afterSave_;
};

}  // namespace app
