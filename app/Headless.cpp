#include "app/Headless.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <vector>

#include "grab/PrintPicture.h"
#include "platform/SoundFile.h"
#include "platform/Wake.h"
#include "platform/Warning.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/SoundFiles.h"
#include "platform/qt/EventWaker.h"
#include "rx/Analysis.h"
#include "rx/Capture.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "station/Config.h"
#include "station/Rig.h"
#include "station/Settings.h"
#include "station/StationState.h"

namespace app {
namespace {


volatile std::sig_atomic_t gStop = 0;
bool gStdoutClosed = false;

void OnStopSignal(int) {
    gStop = 1;
    platform::WakeUserInterface();  // one write to an eventfd: safe here
}

void OnBrokenPipe(int) {}

void CatchStopSignals() {
    gStop = 0;
    gStdoutClosed = false;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // SIGHUP too: an SSH session closing or a service stopping keeps its print.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A reader of standard output that goes (`| head -n 1`) must not kill the
    // receiver before its last print: the write fails instead, and that ends
    // the run (WriteHeardLine). A handler rather than SIG_IGN, which an
    // after_save program would inherit.
    struct sigaction pipe {};
    pipe.sa_handler = OnBrokenPipe;
    sigemptyset(&pipe.sa_mask);
    sigaction(SIGPIPE, &pipe, nullptr);
}

void Report(const std::string& text) { std::fprintf(stderr, "tamblin: %s\n", text.c_str()); }

// A heard line on standard output, at once, so a pipe gets it as it comes.
// When standard output is gone the run ends as on SIGTERM, last print saved.
void WriteHeardLine(const std::string& line) {
    if (gStdoutClosed) return;
    const bool ok = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                    std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (ok) return;
    gStdoutClosed = true;
    Report(std::string("standard output closed (") + std::strerror(errno) + "): ending");
    gStop = 1;
}

rx::UtcMs NowUtc() { return QDateTime::currentMSecsSinceEpoch(); }

// A sound file as mono samples at the card's rate, with the UTC time of its
// first sample: the start its recording name carries, else the file's
// modification time less its length (a recorder writes until it stops), or the
// modification time itself when the length is unknown.
struct Recording {
    std::unique_ptr<platform::SoundFileReader> reader;
    int64_t samples = -1;  // at rx::kSampleRate; -1: unknown
    rx::UtcMs start = 0;
};

std::optional<Recording> OpenRecording(const std::string& path, std::string& error) {
    Recording rec;
    rec.reader = platform::OpenSoundFile(path, &error);
    if (!rec.reader) {
        error = "Cannot play " + path + ": " + error;
        return std::nullopt;
    }
    const platform::SoundFileReader& r = *rec.reader;
    if (r.FileRate() > 0 && r.FileFrames() >= 0) rec.samples = r.FileFrames() * platform::kSoundFileRate / r.FileRate();
    if (const auto stamp = r.Stamp()) {
        rec.start = std::chrono::duration_cast<std::chrono::milliseconds>(stamp->start.time_since_epoch()).count();
    } else {
        const QFileInfo info(QString::fromStdString(path));
        rec.start = info.lastModified().toMSecsSinceEpoch() - std::llround(std::max(0.0, r.Seconds()) * 1000.0);
    }
    return rec;
}

// A recording replayed block by block, stamped with its own time. A read
// error ends it with the print of what was read and status 1.
int RunReplay(HeadlessReceiver& receiver, const HeadlessOptions& options) {
    std::string error;
    std::optional<Recording> rec = OpenRecording(options.replay, error);
    if (!rec) {
        Report(error);
        return 1;
    }
    std::vector<int16_t> block(rx::kBlockSamples);
    int64_t done = 0;  // samples fed to the receiver
    int64_t read = 0;  // samples read, the last part block included
    // false at the end of the file; a last part block is too short for a tick.
    auto feedOne = [&] {
        const int got = rec->reader->Read(block.data(), rx::kBlockSamples);
        read += got;
        if (got < rx::kBlockSamples) return false;
        done += rx::kBlockSamples;
        receiver.FeedBlock(block.data(), rec->start + done * 1000 / rx::kSampleRate);
        return true;
    };
    // The end: a clean one saves the last print; a damaged file is named.
    auto finish = [&] {
        if (gStop) {
            receiver.SaveFinal();
            return 0;
        }
        const std::string why = platform::ReplayEndMessage(options.replay, rec->reader->Error(), read);
        if (read == 0) {
            Report(why);
            return 1;
        }
        const bool saved = receiver.SaveFinal().ok;
        if (!why.empty()) Report(why);
        return saved && why.empty() ? 0 : 1;
    };

    if (options.fast) {
        int64_t shown = -1;
        const std::string total = rec->samples >= 0 ? platform::AudioClock(rec->samples) : std::string();
        while (!gStop && feedOne()) {
            // With the length unknown, the audio time alone, every ten minutes of it.
            const int64_t step = rec->samples > 0   ? std::min<int64_t>(100, done * 100 / rec->samples)
                                 : rec->samples == 0 ? 100
                                                     : done / (600 * rx::kSampleRate);
            if (step != shown) {
                shown = step;
                if (rec->samples >= 0)
                    std::fprintf(stderr, "tamblin: %3d%% %s of %s\n", static_cast<int>(step),
                                 platform::AudioClock(done).c_str(), total.c_str());
                else
                    std::fprintf(stderr, "tamblin: %s\n", platform::AudioClock(done).c_str());
            }
        }
        return finish();
    }

    // At the pace it was recorded.
    QElapsedTimer elapsed;
    elapsed.start();
    int code = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        bool more = true;
        while (more && !gStop && static_cast<double>(done / rx::kBlockSamples) * rx::kBlockMs <= elapsed.elapsed())
            more = feedOne();
        if (!more || gStop) {
            timer.stop();
            code = finish();
            QCoreApplication::exit(code);
        }
    });
    timer.start(20);
    QCoreApplication::exec();
    return code;
}

}  // namespace

HeadlessReceiver::HeadlessReceiver(const HeadlessOptions& options, const GrabSettings& grab, Grabber::Warn warn)
    : options_(options), grabber_(grab, warn), hearing_(rx::kDefaultMinConfidence, warn) {}

HeadlessReceiver::~HeadlessReceiver() = default;

void HeadlessReceiver::StartUp() {
    callsign_ = station::Station().settings.Callsign;
    grabber_.SetCallsign(callsign_);
    rx::StartReceiver(*this, waterfall_.Width(), waterfall_.Height(), print_.Width());
    if (options_.cursorHz) rx::CursorClick(NearestColumn(*options_.cursorHz));
    hearing_.Reset(options_.speed);
}

void HeadlessReceiver::Tick(rx::UtcMs end) {
    const int before = rx::Rx().HellRow;
    rx::RunTick(options_.speed, waterfall_, print_);
    clock_.AfterTick(before, end);
    Heard(hearing_.AfterTick(options_.speed, end));
    ReportSpots();
    MaybeSave();
}

void HeadlessReceiver::Heard(const std::vector<HeardItem>& items) {
    grabber_.Web().minConfidence = hearing_.Reader().MinConfidence();
    for (const HeardItem& item : items) {
        grabber_.Web().AddHeard(item.message, item.audioHz, item.rfHz);
        if (onHeard) onHeard(item.line);
        if (spotter_) spotter_->Offer(item, hearing_.Reader().MinConfidence());
    }
}

void HeadlessReceiver::FeedBlock(const int16_t* samples, rx::UtcMs end) {
    rx::RxState& r = rx::Rx();
    std::memcpy(r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots], samples, sizeof(int16_t) * rx::kBlockSamples);
    r.CaptureWrite++;
    r.CaptureReady = 1;
    while (rx::TickHasWork(options_.speed)) Tick(end);
}

void HeadlessReceiver::Analyse(rx::UtcMs now) {
    rx::RxState& r = rx::Rx();
    while (rx::TickHasWork(options_.speed)) {
        // Blocks still waiting after this tick's were recorded after its audio.
        const uint32_t waiting = r.CaptureWrite - r.CaptureRead - static_cast<uint32_t>(r.BlocksPerTick);
        Tick(now - static_cast<rx::UtcMs>(std::llround(waiting * rx::kBlockMs)));
    }
}

std::optional<double> HeadlessReceiver::RadioHz() const {
    return radioAt ? radioAt(rx::Rx().CursorFrequency) : std::nullopt;
}

void HeadlessReceiver::SetSpotter(std::unique_ptr<Spotter> spotter) {
    spotter_ = std::move(spotter);
    spotsReported_ = 0;
}

void HeadlessReceiver::ReportSpots() {
    if (!spotter_) return;
    for (const std::string& notice : spotter_->TakeNotices()) Report(notice);
    const int sent = spotter_->SentSpots();
    if (sent == spotsReported_) return;
    const SpotterSettings& s = spotter_->Settings();
    Report("spots: " + std::to_string(sent) + " sent to " + s.host + ":" + std::to_string(s.port) + ", the last at " +
           FormatUtc(spotter_->LastSentUtcMs()) + " UTC");
    spotsReported_ = sent;
}

void HeadlessReceiver::EndSpots() {
    if (!spotter_) return;
    spotter_->Flush(2000);
    ReportSpots();
    const size_t left = spotter_->Waiting();
    if (spotter_->SentSpots() == 0 && left == 0) Report("spots: none to send");
    if (left > 0) Report("spots: " + std::to_string(left) + " not sent");
    spotter_.reset();
}

QImage HeadlessReceiver::Picture() const { return PictureWith(RadioHz()); }

QImage HeadlessReceiver::PictureWith(std::optional<double> radioHz) const {
    PrintHeader header{callsign_, rx::Rx().CursorFrequency, options_.speed, radioHz,
                       HeardHeaderLine(hearing_.LastMiddle())};
    return RenderPrintPicture(header, print_, waterfall_, clock_);
}

void HeadlessReceiver::MaybeSave() {
    if (!grabber_.Due(clock_.Newest())) return;
    const std::optional<double> radioHz = RadioHz();  // one reading for the picture and its name
    const SaveResult r =
        grabber_.Save(PictureWith(radioHz), clock_.Newest(), rx::Rx().CursorFrequency, options_.speed, radioHz);
    if (r.ok) Report("saved " + r.path);
}

SaveResult HeadlessReceiver::SaveFinal() {
    // The audio ends here: what was still arriving is heard before the last
    // print is saved, so its header, the log and the output have it.
    Heard(hearing_.Finish());
    ReportSpots();
    const rx::UtcMs t = clock_.Newest() == rx::kNoTime ? NowUtc() : clock_.Newest();
    const std::optional<double> radioHz = RadioHz();
    const SaveResult r = grabber_.Save(PictureWith(radioHz), t, rx::Rx().CursorFrequency, options_.speed, radioHz);
    if (r.ok) Report("saved " + r.path);
    return r;
}

int RunHeadless(const HeadlessOptions& options, const GrabSettings& grabSettings) {
    platform::SetWarningHandler([](const std::string&, const std::string& text) { Report(text); });
    platform::SetExceptionHandler([](const std::string& text) { Report(text); });
    CatchStopSignals();

    GrabSettings grab = grabSettings;
    if (options.everyMinutes) grab.everyMinutes = *options.everyMinutes;
    if (!options.outDir.empty()) grab.folder = options.outDir;

    // The callsign for the pictures, quietly: a receiver needs no settings file,
    // and its keying port is never opened.
    {
        auto report = platform::SetWarningHandler([](const std::string&, const std::string&) {});
        station::LoadStationSettings();
        platform::SetWarningHandler(report);
    }
    HeadlessReceiver receiver(options, grab, Report);
    receiver.Reading().Configure(station::Conf::Load());
    if (options.heard) receiver.Reading().SetLogPath(*options.heard);
    // What was heard on standard output, a line at a time; progress and
    // warnings stay on standard error.
    receiver.onHeard = WriteHeardLine;
    receiver.StartUp();

    // The radio's dial, on a connection of its own: the receiver never keys.
    std::unique_ptr<platform::RigDial> dial;
    {
        const station::Conf conf = station::Conf::Load();
        const station::PttSettings ptt = station::ReadPttSection(conf);
        const std::string rigctld =
            options.rigctld.empty() ? station::DialRigctld(station::ReadRigSection(conf), ptt) : options.rigctld;
        if (!rigctld.empty()) {
            dial = platform::MakeRigctldDial();
            dial->Start(rigctld, nullptr, ptt.rigctldTimeoutMs);
            // The first prints of a fast replay already carry it.
            dial->WaitForFirst(2 * ptt.rigctldTimeoutMs + 1000);
            receiver.radioAt = [d = dial.get()](double audioHz) {
                const platform::DialReading r = d->Latest();
                return station::RadioFrequency(r.hz, r.mode, audioHz);
            };
            receiver.Reading().radioAt = receiver.radioAt;  // the heard log's rf_hz
        }
    }

    // Spots: --spots, or [spots] pskreporter for a live run; a recording is
    // spotted only when asked on the command line.
    {
        const station::Conf conf = station::Conf::Load();
        const station::SpotsSection spots = station::ReadSpotsSection(conf);
        const bool live = options.replay.empty();
        if (!options.spots.empty() || (live && spots.pskreporter)) {
            std::string problem;
            auto spotter = MakeSpotter(spots, options.spots.empty() ? spots.server : options.spots,
                                       station::Station().settings.Callsign, problem);
            if (spotter)
                receiver.SetSpotter(std::move(spotter));
            else
                Report(problem + "; nothing is spotted");
        }
    }

    if (!options.replay.empty()) {
        const int code = RunReplay(receiver, options);
        receiver.EndSpots();
        return code;
    }

    // Live: the configured sound input, pumped and analysed as the window does.
    auto device = platform::MakePortAudioCapture();
    rx::SetCaptureDevice(device.get());
    rx::StartCapture(rx::Rx().SampleRate);
    if (!rx::Rx().captureOpen) return 1;
    rx::Rx().CaptureRunning = true;

    // Woken by each filled capture buffer (every 371 ms) and by a stop signal;
    // the one-second tick catches a device that stops without a word.
    int code = 0;
    bool ended = false;
    auto work = [&] {
        if (ended) return;
        while (rx::CapturePumpStep()) {
        }
        if (rx::TakeCaptureFailure()) {
            Report("Audio Input Device Stopped");
            receiver.SaveFinal();
            ended = true;
            code = 1;
            QCoreApplication::exit(code);
            return;
        }
        receiver.Analyse(NowUtc());
        if (gStop) {
            receiver.SaveFinal();
            ended = true;
            QCoreApplication::exit(0);
        }
    };
    platform::EventWaker waker;
    waker.OnWake = work;
    platform::SetWaker(&waker);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, work);
    tick.start(1000);  // also ends the run for a signal that came before the waker
    code = QCoreApplication::exec();
    rx::StopCapture();
    rx::SetCaptureDevice(nullptr);
    receiver.EndSpots();
    return code;
}

namespace {

bool ReadInt(const QCommandLineParser& p, const QString& name, int min, int max, int& out, std::string& error) {
    if (!p.isSet(name)) return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        error = QString("--%1 takes a whole number from %2 to %3").arg(name).arg(min).arg(max).toStdString();
        return false;
    }
    out = v;
    return true;
}

}  // namespace

void AddHeadlessOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"speed", "Headless: speed mode 0 (Aircraft Ref.), 1 (3 char/min), 2 (1.5), 3 (0.75); default 1.", "0..3"},
        {"cursor-hz", "Headless: cursor frequency in Hz (the nearest waterfall column); default 1000.", "Hz"},
        {"sensitivity", "Headless: waterfall sensitivity 1..100; default 20.", "1..100"},
        {"threshold", "Headless: threshold 0..100; default 0.", "0..100"},
        {"every", "Headless: save a print every MINUTES (1..1440, 0 only at the end); default [grab] every_minutes.",
         "MINUTES"},
        {"out", "Headless: folder for the prints; default [grab] folder.", "DIR"},
        {"fast", "Headless with --replay: as fast as the processor allows, timed by the recording."},
        {"rigctld", "Headless: read the radio's dial from rigctld at HOST:PORT, for the radio frequency in the "
                    "prints; default [rig] rigctld.",
         "HOST:PORT"},
        {"heard", "Headless: the heard log, '-' for none; default [files] heard. Each message read is also printed "
                  "on standard output as the log's line.",
         "FILE"},
        {"spots",
         "Headless: spot the callsigns heard to PSK Reporter's server at HOST:PORT (report.pskreporter.info:4739; "
         "port 14739 for tests), also from a --replay; default [spots] in tamblin.conf, live only.",
         "HOST:PORT"},
    });
}

bool ReadHeadlessOptions(const QCommandLineParser& p, HeadlessOptions& o, std::string& error) {
    if (!ReadInt(p, "speed", 0, 3, o.speed, error) || !ReadInt(p, "sensitivity", 1, 100, o.sensitivity, error) ||
        !ReadInt(p, "threshold", 0, 100, o.threshold, error))
        return false;
    if (p.isSet("every")) {
        int every = 0;
        if (!ReadInt(p, "every", 0, 1440, every, error)) return false;
        o.everyMinutes = every;
    }
    if (p.isSet("cursor-hz")) {
        bool ok = false;
        const double hz = p.value("cursor-hz").toDouble(&ok);
        if (!ok || !(hz >= 0.0 && hz <= rx::kSampleRate / 2.0)) {
            error = "--cursor-hz takes a frequency in Hz";
            return false;
        }
        o.cursorHz = hz;
    }
    o.outDir = p.value("out").toLocal8Bit().toStdString();
    o.replay = p.value("replay").toLocal8Bit().toStdString();
    o.fast = p.isSet("fast");
    o.rigctld = p.value("rigctld").toStdString();
    if (p.isSet("rigctld") && o.rigctld.empty()) {
        error = "Empty value for '--rigctld'.";
        return false;
    }
    if (p.isSet("spots")) {
        o.spots = p.value("spots").toStdString();
        std::string host;
        int port = 0;
        if (!station::SplitHostPort(o.spots, host, port)) {
            error = "--spots takes HOST:PORT";
            return false;
        }
    }
    if (p.isSet("heard")) {
        o.heard = p.value("heard").toLocal8Bit().toStdString();
        if (o.heard->empty()) {
            error = "--heard takes a file, or - for none";
            return false;
        }
    }
    if (o.fast && o.replay.empty()) {
        error = "--fast needs --replay FILE";
        return false;
    }
    return true;
}

}  // namespace app
