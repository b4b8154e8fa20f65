// Program entry: the application, the main window with its devices, the message loop.
#include <QApplication>
#include <exception>

#include "app/Unit1.h"
#include "platform/Warning.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/qt/QtPlatform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tamblin");
    platform::InstallQtMessageBoxes();
    try {
        auto capture = platform::MakePortAudioCapture();
        auto playback = platform::MakePortAudioPlayback();
        auto ptt = platform::MakeTermiosSerialPort();
        TForm1 form(Devices{capture.get(), playback.get(), ptt.get(), nullptr});
        form.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        platform::ShowException(e.what());
    } catch (...) {
        platform::ShowException("");
    }
    return 0;
}
