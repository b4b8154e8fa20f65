#include "grab/WebPage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <functional>

#include "grab/PrintPicture.h"
#include "platform/Decimal.h"
#include "platform/WholeFile.h"
#include "station/Rig.h"

namespace app {
namespace {

std::string Hz(double hz) { return platform::FixedText(hz, 3) + " Hz"; }

// A file name of this folder as a relative URL, escaped for an attribute.
std::string Href(const std::string& name) {
    return EscapeHtml(QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString());
}

std::string Time(rx::UtcMs t) {
    if (t == rx::kNoTime) return "<span>unknown</span>";
    return "<time datetime=\"" + FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ") + "\">" + FormatUtc(t) + " UTC</time>";
}

// The text of a message, its unsure characters marked.
std::string MessageText(const rx::HeardMessage& m, float minConfidence) {
    std::string html;
    bool unsure = false;
    for (const rx::ReadChar& c : m.chars) {
        const bool u = c.confidence < minConfidence;
        if (u != unsure) html += u ? "<span class=\"unsure\">" : "</span>";
        unsure = u;
        html += EscapeHtml(std::string_view(&c.ch, 1));
    }
    if (unsure) html += "</span>";
    return html;
}

constexpr const char* kStyle = R"(body { font-family: sans-serif; margin: 1em; color: #111; background: #fff; }
img.print { display: block; max-width: none; image-rendering: pixelated; border: 1px solid #bbb; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 0.15em 0.8em 0.15em 0; vertical-align: top; }
td.hz { text-align: right; font-variant-numeric: tabular-nums; }
td.text { font-family: monospace; white-space: pre; }
.unsure { color: #999; text-decoration: underline dotted; }
)";

}  // namespace

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
        }
    }
    return out;
}

std::string RenderWebPage(const WebPageContent& c) {
    const std::string station = c.callsign.empty() ? "Tamblin grabber" : c.callsign + " grabber";
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    if (c.refreshMinutes > 0) h += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(c.refreshMinutes * 60) + "\">\n";
    h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    h += "<meta name=\"generator\" content=\"Tamblin\">\n";
    h += "<title>" + EscapeHtml(station) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    h += "<h1>" + EscapeHtml(station) + "</h1>\n";

    // The radio frequency when the dial is known, else the audio one.
    const std::string frequency = c.radioHz ? station::KilohertzText(*c.radioHz) : Hz(c.audioHz) + " audio";
    h += "<p id=\"newest\">Newest column " + Time(c.newest) + ", " + EscapeHtml(frequency) + ", " +
         EscapeHtml(SpeedText(c.speedIndex)) + "</p>\n";
    if (!c.printFile.empty())
        h += "<p><img class=\"print\" id=\"print\" src=\"" + Href(c.printFile) + "\" width=\"" +
             std::to_string(c.printWidth) + "\" height=\"" + std::to_string(c.printHeight) + "\" alt=\"The newest print, " +
             EscapeHtml(c.printFile) + "\"></p>\n";

    h += "<h2>Heard</h2>\n";
    if (c.heard.empty()) {
        h += "<p>Nothing read yet.</p>\n";
    } else {
        h += "<table id=\"heard\">\n<thead><tr><th>UTC</th><th>Frequency</th><th>Text</th></tr></thead>\n<tbody>\n";
        const std::size_t shown = std::min(c.heard.size(), kWebHeardShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const WebHeard& w = c.heard[c.heard.size() - 1 - i];
            const std::string hz = w.rfHz ? station::KilohertzText(*w.rfHz) : Hz(w.audioHz);
            h += "<tr><td>" + Time(w.message.StartTime()) + "</td><td class=\"hz\">" + EscapeHtml(hz) +
                 "</td><td class=\"text\">" + MessageText(w.message, c.minConfidence) + "</td></tr>\n";
        }
        h += "</tbody>\n</table>\n<p><span class=\"unsure\">Grey, dotted</span>: read without certainty.</p>\n";
    }

    h += "<h2>Saved prints</h2>\n";
    if (c.prints.empty()) {
        h += "<p>None yet.</p>\n";
    } else {
        h += "<ol id=\"prints\">\n";
        const std::size_t linked = std::min(c.prints.size(), kWebPrintsLinked);
        for (std::size_t i = 0; i < linked; ++i)
            h += "<li><a href=\"" + Href(c.prints[i]) + "\">" + EscapeHtml(c.prints[i]) + "</a></li>\n";
        h += "</ol>\n";
    }
    h += "<p><a href=\"latest.png\">latest.png</a> is always the newest print.";
    if (c.refreshMinutes > 0) h += " This page reloads every " + std::to_string(c.refreshMinutes) + " min.";
    h += "</p>\n</body>\n</html>\n";
    return h;
}

std::vector<std::string> SavedPrints(const std::string& folder) {
    static const QRegularExpression kName(R"(^\d{8}T\d{4}Z_.*\.png$)");
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(folder)).entryList({"*.png"}, QDir::Files))
        if (kName.match(n).hasMatch()) names.push_back(n.toStdString());
    // The names start with the time, so the reverse order of the names is newest first.
    std::sort(names.rbegin(), names.rend());
    return names;
}

bool WriteReplacing(const std::string& path, std::string_view bytes, std::string& error) {
    // Renamed over the name itself: a link planted under it is replaced, never
    // followed to the file it names.
    std::string reason;
    if (platform::ReplaceWholeFile(path, std::string(bytes), reason)) return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

void WebPublisher::AddHeard(const rx::HeardMessage& message, double audioHz, std::optional<double> rfHz) {
    heard_.push_back(WebHeard{message, audioHz, rfHz});
    while (heard_.size() > kWebHeardShown) heard_.pop_front();
}

bool WebPublisher::Publish(const std::string& savedPath, std::string_view png, WebPageContent content,
                           std::string& error) {
    const QFileInfo saved(QString::fromStdString(savedPath));
    const std::string folder = saved.absolutePath().toStdString();
    content.printFile = saved.fileName().toStdString();
    content.heard.assign(heard_.begin(), heard_.end());
    if (folder != listed_) {
        // A day of saves once a minute is 1440 prints: listed once, then kept.
        prints_ = SavedPrints(folder);
        listed_ = folder;
    }
    // Newest first, by name: the new print goes where its name sorts.
    const auto at = std::lower_bound(prints_.begin(), prints_.end(), content.printFile, std::greater<>());
    if (at == prints_.end() || *at != content.printFile) prints_.insert(at, content.printFile);
    content.prints = prints_;
    // latest.png before the page that names it.
    return WriteReplacing(folder + "/latest.png", png, error) &&
           WriteReplacing(folder + "/index.html", RenderWebPage(content), error);
}

}  // namespace app
