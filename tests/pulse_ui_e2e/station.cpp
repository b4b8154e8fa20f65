// One station of the end-to-end test, in a process of its own: the real window,
// offscreen, on the sound server's default devices.
//
//   station rx DIR SPEED X SENS
//                             receive, cursor clicked at x (-1: none), sensitivity
//                             SENS; on DIR/stop, save the print (DIR/print.bin)
//                             and the window (DIR/window.png)
//   station tx DIR SPEED X TEXT
//                             transmit TEXT, then the CW identification, then Tx OFF
#include "pulse_ui_e2e/station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui/Unit1.h"
#include "platform/Warning.h"
#include "platform/linux/LinuxDevices.h"
#include "rx/RxState.h"
#include "support/Fakes.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace {

template <typename F>
bool RunUntil(F cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

void SavePrint(const vcl::TImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    int32_t size[2] = {image.Width(), image.Height()};
    out.write(reinterpret_cast<const char*>(size), sizeof size);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            uint32_t p = image.Pixel(x, y);
            out.write(reinterpret_cast<const char*>(&p), sizeof p);
        }
}

}  // namespace

int RunStation(int argc, char** argv) {
    if (argc < 6) return 2;
    std::string role = argv[2];
    std::filesystem::path dir = argv[3];
    int speed = std::stoi(argv[4]);
    int x = std::stoi(argv[5]);
    std::string text = argc > 6 ? argv[6] : "";

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QApplication app(qargc, argv);
    std::filesystem::current_path(dir);
    int warnings = 0;
    platform::SetWarningHandler([&](const std::string& caption, const std::string& message) {
        std::fprintf(stderr, "station %s warning: %s: %s\n", role.c_str(), caption.c_str(), message.c_str());
        ++warnings;
    });

    auto capture = platform::MakePortAudioCapture();
    auto playback = platform::MakePortAudioPlayback();
    testing_support::FakeSerialPort ptt;  // "NONE" is configured: nothing may be keyed
    TForm1 form(Devices{capture.get(), playback.get(), &ptt, nullptr});
    form.show();
    if (!RunUntil([&] { return form.StartedUp(); }, 10000)) return 3;
    form.RadioGroup3->SetItemIndex(speed);  // a click on the speed group
    if (x >= 0) form.Image3MouseUp(x);  // both stations click the same column
    std::fprintf(stderr, "station %s: speed %d, cursor %.3f Hz, column %d\n", role.c_str(), speed,
                 rx::Rx().CursorFrequency, rx::Rx().CursorColumn);

    int rc = 0;
    if (role == "rx") {
        // The other station is loud and clean: sensitivity down, as an operator
        // would set it for a full-scale signal.
        form.TrackBar1->setValue(std::stoi(text));
        // Receive until told to stop (at most 20 minutes).
        RunUntil([&] { return std::filesystem::exists(dir / "stop"); }, 20 * 60 * 1000);
        SavePrint(*form.Image2, (dir / "print.bin").string());
        form.grab().save(QString::fromStdString((dir / "window.png").string()));
    } else {
        form.Memo4->setFocus();
        QTest::keyClicks(form.Memo4, QString::fromStdString(text));
        QTest::mouseClick(form.Button1, Qt::LeftButton);  // Tx ON
        const tx::TxState& t = tx::Tx();
        // The last character has left "Data to send": the identification goes behind it.
        bool ok = RunUntil([&] { return form.Memo4->GetTextLen() == 0 && tx::Backlog() > 0; }, 20 * 60 * 1000);
        QTest::mouseClick(form.Button3, Qt::LeftButton);  // CW I/D
        // Everything in the ring played, then the two device buffers behind it.
        ok = ok && RunUntil([&] { return tx::Backlog() == 0; }, 20 * 60 * 1000);
        QTest::qWait(2000);
        QTest::mouseClick(form.Button1, Qt::LeftButton);  // Tx OFF
        std::fprintf(stderr, "station tx: sent \"%s\", TxRead %u, Memo5 \"%s\"\n", text.c_str(), t.TxRead,
                     form.Memo5->Text().c_str());
        if (!ok) rc = 4;
        if (form.Memo5->Text() != text) rc = 5;
    }
    if (ptt.events.size() != 0) rc = 6;
    if (warnings != 0) rc = 7;
    form.close();
    return rc;
}
