#include "grab/Grabber.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <QImageWriter>
#include <cmath>

#include "grab/PrintPicture.h"
#include "platform/Decimal.h"
#include "platform/WholeFile.h"
#include "station/Config.h"

namespace app {

GrabSettings ReadGrabSettings(const station::Conf& conf) {
    GrabSettings g;
    g.everyMinutes = conf.Int("grab", "every_minutes", 0, 1440).value_or(0);
    g.folder = conf.Text("grab", "folder").value_or("");
    g.afterSave = conf.Text("grab", "after_save").value_or("");
    g.web = conf.Text("grab", "web").value_or("false") == "true";
    g.hookTimeoutS = conf.Int("grab", "hook_timeout_s", 1, 86400).value_or(300);
    return g;
}

void WriteGrabSettings(station::Conf& conf, const GrabSettings& g) {
    conf.SetInt("grab", "every_minutes", g.everyMinutes);
    conf.SetText("grab", "folder", g.folder);
    conf.SetText("grab", "after_save", g.afterSave);
    conf.SetText("grab", "web", g.web ? "true" : "false");
}

std::string DefaultGrabFolder() { return QDir::home().filePath("tamblin/prints").toStdString(); }

std::string SpeedTag(int speedIndex) {
    static const char* const kTags[] = {"ref", "3cpm", "1.5cpm", "0.75cpm"};
    return speedIndex >= 0 && speedIndex <= 3 ? kTags[speedIndex] : "unknown";
}

std::string GrabFileName(rx::UtcMs time, float cursorHz, int speedIndex, std::optional<double> radioHz) {
    const std::string hz =
        radioHz ? std::to_string(std::llround(*radioHz)) : platform::FixedText(static_cast<double>(cursorHz), 3);
    // Always the fixed form YYYYMMDDTHHMMZ: a time from a damaged file is held
    // to the years 1970 to 9999.
    constexpr rx::UtcMs kLast = 253402300799999;  // 9999-12-31 23:59:59.999
    const rx::UtcMs t = std::clamp<rx::UtcMs>(time, 0, kLast);
    return FormatUtc(t, "%Y%m%dT%H%MZ") + "_" + hz + "Hz_" + SpeedTag(speedIndex) + ".png";
}

bool EncodePng(const QImage& image, std::string& bytes, std::string& error) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        error = "cannot encode the print: " + writer.errorString().toStdString();
        return false;
    }
    bytes.assign(png.constData(), static_cast<size_t>(png.size()));
    return true;
}

namespace {

// `bytes` (a PNG file) into `folder` as SaveNewPng does.
SaveResult SaveNewPngBytes(const std::string& bytes, const std::string& folder, const std::string& name) {
    SaveResult result;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::error_code again;
    if (!std::filesystem::is_directory(folder, again)) {
        result.error = "cannot create the folder " + folder + ": " +
                       (ec ? ec.message() : std::string(std::strerror(ENOTDIR)));
        return result;
    }
    const std::string stem = name.size() > 4 && name.ends_with(".png") ? name.substr(0, name.size() - 4) : name;
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (int n = 1; n < 10000; ++n) {
        const std::string path = dir + (n == 1 ? stem : stem + "_" + std::to_string(n)) + ".png";
        std::string reason;
        // Never over an existing file, also one made a moment ago by someone else.
        switch (platform::CreateWholeFile(path, bytes, reason)) {
            case platform::NewFileResult::Exists:
                continue;
            case platform::NewFileResult::Failed:
                result.error = "cannot write " + path + ": " + reason;
                return result;
            case platform::NewFileResult::Written:
                result.ok = true;
                result.path = path;
                return result;
        }
    }
    result.error = "too many prints named " + name;
    return result;
}

}  // namespace

SaveResult SaveNewPng(const QImage& image, const std::string& folder, const std::string& name) {
    // Encoded first, then written whole under a temporary name and renamed: a
    // watcher of the folder never meets a short or empty print.
    std::string bytes;
    SaveResult result;
    if (!EncodePng(image, bytes, result.error)) return result;
    return SaveNewPngBytes(bytes, folder, name);
}

Grabber::Grabber(GrabSettings settings, Warn warn)
    : settings_(std::move(settings)), warn_(std::move(warn)), afterSave_(warn_) {}

void Grabber::SetSettings(const GrabSettings& settings) {
    if (settings.everyMinutes != settings_.everyMinutes) next_ = rx::kNoTime;
    settings_ = settings;
}

bool Grabber::Due(rx::UtcMs now) {
    afterSave_.Poll();
    if (settings_.everyMinutes <= 0 || now == rx::kNoTime) return false;
    const int64_t period = int64_t{settings_.everyMinutes} * 60000;
    auto nextAfter = [period](rx::UtcMs t) {
        int64_t q = t / period;
        if (t % period < 0) --q;
        return (q + 1) * period;
    };
    if (next_ == rx::kNoTime) {
        next_ = nextAfter(now);
        return false;
    }
    if (now < next_) return false;
    next_ = nextAfter(now);
    return true;
}

SaveResult Grabber::Save(const QImage& image, rx::UtcMs time, float cursorHz, int speedIndex,
                         std::optional<double> radioHz) {
    const std::string folder = settings_.folder.empty() ? DefaultGrabFolder() : settings_.folder;
    std::string png;
    SaveResult r;
    if (EncodePng(image, png, r.error))
        r = SaveNewPngBytes(png, folder, GrabFileName(time, cursorHz, speedIndex, radioHz));
    if (!r.ok) {
        if (!failing_ && warn_) warn_("Print not saved: " + r.error);
        failing_ = true;
        return r;
    }
    failing_ = false;
    if (settings_.web) {
        WebPageContent page;
        page.callsign = callsign_;
        page.printWidth = image.width();
        page.printHeight = image.height();
        page.newest = time;
        page.audioHz = cursorHz;
        page.radioHz = radioHz;
        page.speedIndex = speedIndex;
        page.refreshMinutes = settings_.everyMinutes;
        page.minConfidence = web_.minConfidence;
        std::string error;
        const bool published = web_.Publish(r.path, png, page, error);
        if (!published && !webFailing_ && warn_) warn_("Web page not written: " + error);
        webFailing_ = !published;
    }
    // After the page, so that an upload hook finds it complete.
    if (!settings_.afterSave.empty()) afterSave_.Start(settings_.afterSave, r.path, settings_.hookTimeoutS);
    return r;
}

}  // namespace app
