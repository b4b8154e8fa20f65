// The program as bench/cpu_load.sh measures it while transmitting: the real
// window on the real sound devices, which, once started, sets a beacon text,
// switches the beacon on and presses Tx ON, then transmits until it is ended.
// Keying goes nowhere: the settings file the script writes has no PTT port.
//
//   tamblin_load_driver transmit
#include <QApplication>
#include <QTimer>
#include <cstring>

#include "ui/Unit1.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Config.h"

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "transmit") != 0) return 2;
    QApplication app(argc, argv);
    station::ChooseConfigFolder(".");  // HOLVRANE.INI beside it, as the script writes it
    auto capture = platform::MakePortAudioCapture();
    auto playback = platform::MakePortAudioPlayback();
    auto ptt = platform::MakeTermiosSerialPort(station::ConfigFilePath("ports.conf"));
    TForm1 form(Devices{capture.get(), playback.get(), ptt.get(), nullptr});
    form.show();
    // Once, after the start-up sequence has run: no polling of our own.
    QTimer::singleShot(2000, &form, [&form] {
        form.Memo6->SetSelText("CQ CQ DE N0CALL N0CALL ");
        form.Button2->click();  // Beacon ON
        form.Button1->click();  // Tx ON
    });
    return QApplication::exec();
}
