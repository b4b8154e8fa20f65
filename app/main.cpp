// Program entry: the application, the main window with its devices, the message loop.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <exception>

#include "app/CommandLine.h"
#include "grab/Grabber.h"
#include "app/Headless.h"
#include "ui/Unit1.h"
#include "station/Ptt.h"
#include "platform/BoundedDevices.h"
#include "platform/Warning.h"
#include "platform/linux/AudioDevices.h"
#include "platform/linux/ExitRelease.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/qt/QtPlatform.h"
#include "station/Config.h"

namespace {

int gSignalPipe[2] = {-1, -1};

// Ctrl+C, a closed terminal or a shutdown: the signal handler has released the
// transmitter already; the window then closes as File/Exit does. Ctrl+Z: the
// transmission ends as Tx OFF ends it, then the program stops.
void CloseOnTerminationSignals(TForm1& form) {
    if (gSignalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
        bool terminate = false, stop = false;
        char b;
        while (read(gSignalPipe[0], &b, 1) > 0) {
            terminate |= b == platform::kNotifyTerminate;
            stop |= b == platform::kNotifyStop;
        }
        if (terminate) {
            form.close();
            // Also ends a warning box that may be open, with every event loop.
            QCoreApplication::exit(0);
            return;
        }
        if (stop) {
            if (form.Button1->Caption() == "Tx OFF") form.Button1->click();
            // Stopped, the program can send nothing more: the release must
            // have arrived, with no key-up left to follow it.
            station::AwaitReleaseBeforeStop();
            platform::StopAfterTxOff();
        }
    });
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
    // Before the display and the port are opened: from here on every way out
    // releases the keying lines.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) gSignalPipe[0] = gSignalPipe[1] = -1;
    platform::InstallReleaseOnExit(&station::ReleaseKeyingFromSignal, gSignalPipe[1]);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tamblin");
    platform::InstallQtMessageBoxes();
    station::ChooseConfigFolder(commandLine.configDir);
    try {
        // Read by the sound devices whenever they open; the Sound page changes it.
        platform::AudioSettings audio = station::ReadAudioSection(station::Conf::Load());
        // A stuck sound server may not hold the window in a device's close.
        auto capture = platform::MakeBoundedCapture(platform::MakePortAudioCapture(&audio));
        auto playback = platform::MakeBoundedPlayback(platform::MakePortAudioPlayback(&audio));
        auto ptt = platform::MakeTermiosSerialPort(station::ConfigFilePath("ports.conf"));
        auto rig = platform::MakeRigctldClient();
        auto dial = platform::MakeRigctldDial();  // stopped before the keying connection goes
        auto hid = platform::MakeHidrawDevice();
        TForm1 form(
            Devices{capture.get(), playback.get(), ptt.get(), nullptr, &audio, rig.get(), hid.get(), dial.get()});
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
