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
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(configDir);

    QStringList list;
    for (const std::string& a : args) list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
    if (list.isEmpty()) list << "tamblin";

    CommandLine result;
    QString problem;
    if (!parser.parse(list))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = "Unexpected argument '" + parser.positionalArguments().first() + "'.";
    else if (parser.isSet(configDir) && parser.value(configDir).isEmpty())
        problem = "Empty value for '--config-dir'.";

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
    }
    return result;
}

}  // namespace app
