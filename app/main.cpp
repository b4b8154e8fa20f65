// Program entry: the application, the main window with its devices, the message loop.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>

#include "app/CommandLine.h"
#include "app/Grabber.h"
#include "app/Headless.h"
#include "app/Unit1.h"
#include "platform/Warning.h"
#include "platform/linux/AudioDevices.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/qt/QtPlatform.h"
#include "station/Config.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &b, 1);
}

// Ctrl+C, a closed terminal or a shutdown close the window as File/Exit does,
// so the transmitter is released before the program ends.
void CloseOnTerminationSignals(TForm1& form) {
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        char b;
        while (read(gSignalPipe[0], &b, 1) > 0) {
        }
        form.close();
        // Also ends a warning box that may be open, with every event loop.
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the display is opened, so that --help and --version work without one.
    const app::CommandLine commandLine = app::ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (commandLine.exitCode) {
        std::fputs(commandLine.out.c_str(), stdout);
        std::fputs(commandLine.err.c_str(), stderr);
        return *commandLine.exitCode;
    }
    if (commandLine.listDevices) {
        std::fputs(platform::DeviceListText().c_str(), stdout);
        return 0;
    }
    if (commandLine.headless) {
        // No window system at all: a small board without a display, a service.
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("Tamblin");
        station::ChooseConfigFolder(commandLine.configDir);
        return app::RunHeadless(commandLine.headlessOptions, app::ReadGrabSettings(station::Conf::Load()));
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tamblin");
    platform::InstallQtMessageBoxes();
    station::ChooseConfigFolder(commandLine.configDir);
    try {
        // Read by the sound devices whenever they open; the Sound page changes it.
        platform::AudioSettings audio = station::ReadAudioSection(station::Conf::Load());
        auto capture = platform::MakePortAudioCapture(&audio);
        auto playback = platform::MakePortAudioPlayback(&audio);
        auto ptt = platform::MakeTermiosSerialPort(station::ConfigFilePath("ports.conf"));
        TForm1 form(Devices{capture.get(), playback.get(), ptt.get(), nullptr, &audio});
        form.replayAtStart = commandLine.replayFile;
        CloseOnTerminationSignals(form);
        form.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    } catch (...) {
        platform::ShowException("");
    }
    return 0;
}
