// The window with a megabyte of beacon text in tamblin.conf and a full "Data to
// send" box: start-up until the window has shown, a key typed into the full
// box, and one character taken from it for transmission. Run offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "ui/Unit1.h"
#include "platform/MemoryCapture.h"
#include "platform/MemoryPlayback.h"
#include "platform/TextBox.h"
#include "rx/RxState.h"
#include "station/Config.h"
#include "station/StationState.h"
#include "tx/TextQueue.h"
#include "tx/TxState.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "tamblin_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}

std::string Words(size_t bytes) {
    std::string t;
    while (t.size() < bytes) t += "CQ CQ DE G4ABC ";
    t.resize(bytes);
    return t;
}

struct Station {
    QTemporaryDir dir;
    platform::MemoryCapture capture;
    platform::MemoryPlayback playback;
    platform::MemoryClipboard clipboard;
    std::unique_ptr<TForm1> form;

    // A fresh window started up on tamblin.conf holding `beacon`.
    explicit Station(const std::string& beacon) {
        App();
        rx::ResetRxState();
        tx::ResetTxState();
        station::ResetStationState();
        station::ChooseConfigFolder(dir.path().toStdString());
        std::ofstream(dir.filePath("tamblin.conf").toStdString()) << "[beacon]\ntext=" << beacon << "\n";
    }
    void Start() {
        form = std::make_unique<TForm1>(Devices{&capture, &playback, nullptr, &clipboard});
        form->show();
        while (!form->StartedUp()) QCoreApplication::processEvents();
        QCoreApplication::processEvents();  // the first paint
    }
};

// From creating the window until it has started up and painted with the beacon
// text of `range(0)` bytes (cut to 64 KiB on the way in).
void BM_StartUpWithLongBeacon(benchmark::State& state) {
    const std::string beacon = Words(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Station s(beacon);
        state.ResumeTiming();
        s.Start();
        state.PauseTiming();
        s.form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpWithLongBeacon)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One key typed into a full "Data to send" box (refused, with the cut notice)
// and one typed after a Backspace made room, as the operator sees them.
void BM_TypeIntoFullBox(benchmark::State& state) {
    Station s("");
    s.Start();
    s.form->Memo4->LoadText(Words(65536));
    s.form->Memo4->moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        for (int key : {Qt::Key_Backspace, Qt::Key_K}) {
            const QString text = key == Qt::Key_K ? "K" : "\b";
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(s.form->Memo4, &press);
            QCoreApplication::processEvents();
        }
    }
    state.counters["chars"] = s.form->Memo4->GetTextLen();
}
BENCHMARK(BM_TypeIntoFullBox)->Unit(benchmark::kMillisecond)->UseRealTime();

// One character taken from a full box for transmission (the text queue's
// step, beacon refill included), and the window brought up to date.
void BM_SendFromFullBox(benchmark::State& state) {
    Station s(Words(65536));
    s.Start();
    s.form->Memo4->LoadText(Words(65536));
    for (auto _ : state) {
        tx::Tx().TxWrite = tx::Tx().TxRead = 0;  // as if the ring had drained: a character is due
        tx::TextQueueStep(*s.form->Memo4, *s.form->Memo5, *s.form->Memo6);
        QCoreApplication::processEvents();
    }
    state.counters["sent"] = static_cast<double>(s.form->Memo5->GetTextLen());
}
BENCHMARK(BM_SendFromFullBox)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
