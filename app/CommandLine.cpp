#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

#ifndef TAMBLIN_VERSION
#define TAMBLIN_VERSION "unknown"
#endif

namespace app {
namespace {

QString Usage(const QCommandLineParser& parser) {
    // The parser names the program after its path, or nothing before the
    // application object exists.
    QString text = parser.helpText();
    const qsizetype start = text.indexOf("Usage: ");
    const qsizetype end = start < 0 ? -1 : text.indexOf(" [options]", start);
    if (end > start) text.replace(start + 7, end - start - 7, "tamblin");
    return text;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Hellschreiber transceiver for very slow text.");
    // Only the program's own options: Qt's (-platform, -style) would need the
    // display that --help and --version must do without.
    const QCommandLineOption help({"h", "help"}, "Displays this help.");
    const QCommandLineOption version({"v", "version"}, "Displays the version.");
    const QCommandLineOption configDir(
        "config-dir",
        "Folder of HOLVRANE.INI, tamblin.conf and ports.conf (default: the working folder when it holds "
        "HOLVRANE.INI, else $XDG_CONFIG_HOME/tamblin).",
        "DIR");
    const QCommandLineOption headless(
        "headless", "Receive without a window or display, saving prints (see --every, --out); never transmits.");
    const QCommandLineOption replay("replay",
                                    "Receive from a sound file (WAV, FLAC, Ogg; any rate) instead of the sound card, "
                                    "in real time; in the window, live capture resumes at its end.",
                                    "FILE");
    const QCommandLineOption listDevices("list-devices",
                                         "Lists the sound devices with the values for [audio] input and output in "
                                         "tamblin.conf.");
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(configDir);
    parser.addOption(headless);
    parser.addOption(replay);
    parser.addOption(listDevices);
    AddHeadlessOptions(parser);

    QStringList list;
    for (const std::string& a : args) list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
    if (list.isEmpty()) list << "tamblin";

    CommandLine result;
    QString problem;
    std::string headlessProblem;
    if (!parser.parse(list))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = "Unexpected argument '" + parser.positionalArguments().first() + "'.";
    else if (parser.isSet(configDir) && parser.value(configDir).isEmpty())
        problem = "Empty value for '--config-dir'.";
    else if (parser.isSet(replay) && parser.value(replay).isEmpty())
        problem = "Empty value for '--replay'.";
    else if (parser.isSet(headless) && !ReadHeadlessOptions(parser, result.headlessOptions, headlessProblem))
        problem = QString::fromStdString(headlessProblem);
    else if (!parser.isSet(headless))
        for (const char* name :
             {"speed", "cursor-hz", "sensitivity", "threshold", "every", "out", "fast", "heard", "rigctld", "spots"})
            if (parser.isSet(name)) {
                problem = QString("'--%1' needs '--headless'.").arg(name);
                break;
            }

    if (!problem.isEmpty()) {
        result.exitCode = 2;
        result.err = ("tamblin: " + problem + "\n" + Usage(parser)).toStdString();
    } else if (parser.isSet(help)) {
        result.exitCode = 0;
        result.out = Usage(parser).toStdString();
    } else if (parser.isSet(version)) {
        result.exitCode = 0;
        result.out = std::string("tamblin ") + TAMBLIN_VERSION + "\n";
    } else {
        result.configDir = parser.value(configDir).toLocal8Bit().toStdString();
        result.replayFile = parser.value(replay).toLocal8Bit().toStdString();
        result.listDevices = parser.isSet(listDevices);
        result.headless = parser.isSet(headless);
    }
    return result;
}

}  // namespace app
