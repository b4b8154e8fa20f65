#include "app/Grabber.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <cmath>
#include <cstdio>

#include "app/PrintPicture.h"
#include "station/Config.h"

namespace app {

GrabSettings ReadGrabSettings(const station::Conf& conf) {
    GrabSettings g;
    g.everyMinutes = conf.Int("grab", "every_minutes", 0, 1440).value_or(0);
    g.folder = conf.Text("grab", "folder").value_or("");
    g.afterSave = conf.Text("grab", "after_save").value_or("");
    g.web = conf.Text("grab", "web").value_or("false") == "true";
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
    char hz[32];
    if (radioHz)
        std::snprintf(hz, sizeof hz, "%lld", static_cast<long long>(std::llround(*radioHz)));
    else
        std::snprintf(hz, sizeof hz, "%.3f", static_cast<double>(cursorHz));
    return FormatUtc(time, "%Y%m%dT%H%MZ") + "_" + hz + "Hz_" + SpeedTag(speedIndex) + ".png";
}

SaveResult SaveNewPng(const QImage& image, const std::string& folder, const std::string& name) {
    SaveResult result;
    const QString dirPath = QString::fromStdString(folder);
    if (!QDir().mkpath(dirPath)) {
        result.error = "cannot create the folder " + folder;
        return result;
    }
    const QDir dir(dirPath);
    const QString base = QString::fromStdString(name);
    const QString stem = base.endsWith(".png") ? base.chopped(4) : base;
    for (int n = 1; n < 10000; ++n) {
        const QString file = n == 1 ? stem + ".png" : QString("%1_%2.png").arg(stem).arg(n);
        QFile out(dir.filePath(file));
        // NewOnly fails when the file exists, also one made a moment ago by someone else.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (out.exists()) continue;
            result.error = "cannot write " + out.fileName().toStdString() + ": " + out.errorString().toStdString();
            return result;
        }
        QImageWriter writer(&out, "png");
        const bool written = writer.write(image) && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            result.error = "cannot write " + out.fileName().toStdString() + ": " +
                           (writer.error() != QImageWriter::UnknownError ? writer.errorString() : out.errorString())
                               .toStdString();
            out.remove();
            return result;
        }
        result.ok = true;
        result.path = out.fileName().toStdString();
        return result;
    }
    result.error = "too many prints named " + name;
    return result;
}

bool StartAfterSave(const std::string& program, const std::string& path) {
    if (QProcess::startDetached(QString::fromStdString(program), {QString::fromStdString(path)})) return true;
    std::fprintf(stderr, "tamblin: after_save program \"%s\" could not be started for %s\n", program.c_str(),
                 path.c_str());
    return false;
}

Grabber::Grabber(GrabSettings settings, Warn warn) : settings_(std::move(settings)), warn_(std::move(warn)) {}

void Grabber::SetSettings(const GrabSettings& settings) {
    if (settings.everyMinutes != settings_.everyMinutes) next_ = rx::kNoTime;
    settings_ = settings;
}

bool Grabber::Due(rx::UtcMs now) {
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
    SaveResult r = SaveNewPng(image, folder, GrabFileName(time, cursorHz, speedIndex, radioHz));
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
        const bool published = web_.Publish(r.path, page, error);
        if (!published && !webFailing_ && warn_) warn_("Web page not written: " + error);
        webFailing_ = !published;
    }
    // After the page, so that an upload hook finds it complete.
    if (!settings_.afterSave.empty()) StartAfterSave(settings_.afterSave, r.path);
    return r;
}

}  // namespace app
