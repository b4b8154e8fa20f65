#pragma once
// The receiver without a window: the same analysis, print, ruler and saved
// pictures as the window, driven by a QCoreApplication. It never transmits and
// never opens a keying port.
#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grab/Grabber.h"
#include "grab/Hearing.h"
#include "grab/Spotter.h"
#include "platform/Canvas.h"
#include "rx/Cursor.h"
#include "rx/Geometry.h"
#include "rx/PrintClock.h"
#include "rx/SpeedMode.h"

class QCommandLineParser;

namespace app {

struct HeadlessOptions {
    int speed = 1;                       // --speed 0..3
    std::optional<double> cursorHz;      // --cursor-hz; 1000 Hz without it
    int sensitivity = 20;                // --sensitivity 1..100, the waterfall sensitivity slider
    int threshold = 0;                   // --threshold 0..100
    std::optional<int> everyMinutes;     // --every, else [grab] every_minutes
    std::string outDir;                  // --out, else [grab] folder
    std::string replay;                  // --replay FILE, else the sound device
    bool fast = false;                   // --fast: the replay as fast as the processor allows
    std::string rigctld;                 // --rigctld HOST:PORT, else [rig] rigctld
    std::optional<std::string> heard;    // --heard FILE, "-" for no log; else [files] heard
    std::string spots;                   // --spots HOST:PORT: spot to it; else [spots] when live
};

// The waterfall column whose click frequency is nearest to hz.
inline int NearestColumn(double hz) { return rx::ColumnNearestHz(hz); }

class HeadlessReceiver : private rx::SpeedModeControls {
public:
    HeadlessReceiver(const HeadlessOptions& options, const GrabSettings& grab, Grabber::Warn warn);
    ~HeadlessReceiver() override;

    // As the window's start-up, without keying or transmitter: receive state,
    // speed mode, sliders and cursor.
    void StartUp();
    // One block of 4096 samples into the capture ring as the capture pump puts
    // it there, then every tick it allows, stamped with `end`, the UTC time at
    // the end of the block; an auto-save when one is due.
    void FeedBlock(const int16_t* samples, rx::UtcMs end);
    // Live capture: the ticks the ring allows; `now` is the time of the newest
    // block, older blocks waiting behind it are stamped back from it.
    void Analyse(rx::UtcMs now);
    // The picture as it stands.
    QImage Picture() const;
    // The radio frequency of an audio frequency, when the dial is known; not
    // set: never known.
    std::function<std::optional<double>(double audioHz)> radioAt;
    // The end of a run: every message still arriving is finished and handed
    // on, then the picture is saved as the last one.
    SaveResult SaveFinal();

    const platform::MemoryCanvas& Print() const { return print_; }
    const platform::MemoryCanvas& Waterfall() const { return waterfall_; }
    const rx::PrintClock& Clock() const { return clock_; }
    Grabber& Grab() { return grabber_; }
    Hearing& Reading() { return hearing_; }
    // Each finished message's log line as it is read; standard output in a run.
    std::function<void(const std::string& line)> onHeard;
    // Spots the senders heard from now on; null: none.
    void SetSpotter(std::unique_ptr<Spotter> spotter);
    Spotter* Spots() const { return spotter_.get(); }
    // The end of a run: the spots still waiting are sent, for two seconds at
    // most, and a line on standard error says how many went and when.
    void EndSpots();

private:
    void Tick(rx::UtcMs end);
    // Messages finished: to the web page, onHeard and the spotter.
    void Heard(const std::vector<HeardItem>& items);
    void MaybeSave();
    std::optional<double> RadioHz() const;
    void ReportSpots();
    QImage PictureWith(std::optional<double> radioHz) const;

    // rx::SpeedModeControls: fixed positions instead of controls.
    int SpeedItemIndex() override { return options_.speed; }
    void SetHellImageHeight(int rows) override { print_.SetHeight(rows); }
    int SensitivityPosition() override { return options_.sensitivity; }
    int ThresholdPosition() override { return options_.threshold; }
    void ShowSensitivity(int) override {}
    void ShowThreshold(int) override {}
    void SetReceiveButtons() override {}
    void FocusSendBox() override {}
    void ResetTransmitFlags() override {}
    void TuningChanged(float) override {}

    HeadlessOptions options_;
    platform::MemoryCanvas print_{rx::kPrintWidth, rx::kPrintHeight};
    platform::MemoryCanvas waterfall_{rx::kColumns, rx::kWaterfallHeight};
    rx::PrintClock clock_{rx::kPrintWidth};
    Grabber grabber_;
    Hearing hearing_;
    std::string callsign_;
    std::unique_ptr<Spotter> spotter_;
    int spotsReported_ = 0;
};

// --speed, --cursor-hz, --sensitivity, --threshold, --every, --out, --replay,
// --fast, --heard, --rigctld and --spots on the program's parser; reading them back checks their ranges
// and returns false with `error` for the first one out of range.
void AddHeadlessOptions(QCommandLineParser& parser);
bool ReadHeadlessOptions(const QCommandLineParser& parser, HeadlessOptions& options, std::string& error);

// The whole headless run; a QCoreApplication must exist. Ends on SIGTERM or
// SIGINT with a final print, or at the end of a replay. Returns the exit code.
int RunHeadless(const HeadlessOptions& options, const GrabSettings& grab);

}  // namespace app
