#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QMenuBar>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "ui/HeardWindow.h"
#include "ui/HelpPage.h"
#include "ui/KeyingPage.h"
#include "ui/OptionsDialog.h"
#include "ui/ReaderPage.h"
#include "ui/SpotsPage.h"
#include "ui/WindowPrints.h"
#include "ui/WindowRig.h"
#include "ui/SoundPage.h"
#include "station/Ptt.h"
#include "station/Settings.h"
#include "station/StationState.h"
#include "platform/Warning.h"
#include "platform/qt/EventWaker.h"
#include "platform/qt/QtPlatform.h"
#include "rx/Analysis.h"
#include "rx/Capture.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/Recording.h"
#include "rx/RxState.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/SoundFiles.h"
#include "station/Config.h"
#include "tx/CwId.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TextQueue.h"
#include "tx/TxState.h"

using namespace vcl;

namespace {

constexpr const char* kProgramCaption = "Orvell Tamblin Program";
constexpr const char* kCwIdNotSent =
    "CW I/D not sent: the transmit buffer is full. Press CW I/D again in a few seconds.";

}  // namespace

TForm1::TForm1(const Devices& devices, QWidget* parent) : QMainWindow(parent), devices_(devices) {
    setWindowTitle("Tamblin by Orvell");
    QFont font("Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    if (!devices_.clipboard) {
        ownClipboard_ = std::make_unique<platform::MemoryClipboard>();
        devices_.clipboard = ownClipboard_.get();
    }
    rx::SetCaptureDevice(devices_.capture);
    tx::SetPlaybackDevice(devices_.playback);
    station::SetKeyingDevices({devices_.ptt, devices_.rig, devices_.hid});

    CreateMenu();
    CreateControls(*devices_.clipboard);
    Prints = new app::WindowPrints(Client, *Image2, *Image3, Image2->x(), Image2->y());
    rig_ = std::make_unique<app::WindowRig>(devices_.dial, devices_.rig);
    Prints->radioAt = [this](double audioHz) { return rig_->RadioAt(audioHz); };
    Heard = new app::WindowHearing(this);
    Prints->heardLine = [this] { return Heard->HeaderLine(); };
    Heard->Reading().radioAt = [this](double audioHz) { return rig_->RadioAt(audioHz); };
    Heard->replaying = [this] { return Replaying(); };
    // A row of the Heard window double-clicked tunes as a click on its tone would.
    Heard->Window()->onTune = [this](double audioHz) { Image3MouseUp(rx::ColumnNearestHz(audioHz)); };
    Heard->onFinished = [this](const app::HeardItem& item, float minConfidence) {
        Prints->Grabbing().Web().minConfidence = minConfidence;
        Prints->Grabbing().Web().AddHeard(item.message, item.audioHz, item.rfHz);
    };
    SetTabOrder();
    CreateTimers();
    waker_ = new platform::EventWaker(this);
    waker_->OnWake = [this] { Woken(); };
    platform::SetWaker(waker_);
    // A safety net, once a second: a sound stream that dies without a word (no
    // completion, no end report) is still noticed, and a transmission with it.
    auto* watchdog = new QTimer(this);
    connect(watchdog, &QTimer::timeout, this, [this] { Woken(); });
    watchdog->start(1000);

    openHelpPage = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    move(133, 132);
}

TForm1::~TForm1() {
    ReleaseDevices();
    station::SetPttDevice(nullptr);  // the port may go before the exit handlers run
    // With the devices closed no completion routine can wake it any more.
    delete waker_;
}

// ---------------------------------------------------------------- start-up and end

bool TForm1::event(QEvent* e) {
    // The window system reports activation again whenever the user comes back;
    // the start-up sequence itself runs once (FormActivate guards it).
    if (e->type() == QEvent::WindowActivate) Handle(&TForm1::FormActivate);
    return QMainWindow::event(e);
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // The outer size, frame included, is 800 x 600; the window is not resizable.
    QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(800 - frame.width(), 600 - frame.height());
    // Not every window system activates a new window (a bare X server, no window
    // manager): the first showing starts up as well, once the window is on screen.
    QTimer::singleShot(0, this, [this] { Handle(&TForm1::FormActivate); });
}

void TForm1::FormActivate() {
    if (startedUp_) return;
    startedUp_ = true;
    rx::RxState& r = rx::Rx();

    if (station::LoadStationSettings()) RadioGroup1->SetItemIndex(4);
    station::Station().ptt = station::ReadPttSection(station::Conf::Load());
    // A damaged [ptt] keys nothing rather than whatever the defaults would.
    if (!station::Station().ptt.problem.empty())
        platform::ShowWarning(kProgramCaption, "Keying is off: " + station::Station().ptt.problem);
    if (devices_.audio) station::Station().ptt.soundDevice = station::KeyingSoundDevice(*devices_.audio);
    if (station::PttConfigured()) station::OpenPttPort();
    tx::FillEdgeRamp();  // the speed set-up builds the CW identification from it
    rx::StartReceiver(*this, Image3->Width(), Image3->Height(), Image2->Width());
    rx::StartCapture(r.SampleRate);
    r.CaptureRunning = true;
    tx::Tx().BeaconOn = 0;
    // The station as it was left, once it has started as a fresh one would.
    RestoreReceiveState();
    Prints->SetGrabSettings(app::ReadGrabSettings(station::Conf::Load()));
    rig_->Apply(station::ReadRigSection(station::Conf::Load()));
    Heard->Reading().Configure(station::Conf::Load());
    Heard->ConfigureSpots(station::ReadSpotsSection(station::Conf::Load()), station::Station().settings.Callsign);
    if (!replayAtStart.empty()) PlayRecording(replayAtStart);
}

void TForm1::RestoreReceiveState() {
    const station::ReceiveSection s = station::ReadReceiveSection(station::Conf::Load());
    restored_ = true;
    // As if the operator set each control: the handlers put them in force.
    if (s.speed) RadioGroup3->SetItemIndex(*s.speed);
    if (s.sensitivity) TrackBar1->setValue(*s.sensitivity);
    if (s.threshold) TrackBar3->setValue(*s.threshold);
    if (s.cursorX) Image3MouseUp(*s.cursorX);
    if (s.beaconText) Memo6->LoadText(*s.beaconText);
}

void TForm1::SaveReceiveState() {
    if (!restored_) return;
    station::ReceiveSection s;
    s.speed = RadioGroup3->ItemIndex();
    s.sensitivity = TrackBar1->Position();
    s.threshold = TrackBar3->Position();
    if (cursorX_ >= 0 && cursorX_ < Image3->Width()) s.cursorX = cursorX_;
    s.beaconText = Memo6->toPlainText().toStdString();
    station::Conf conf;
    station::WriteReceiveSection(conf, s);
    conf.Save();  // a failure is reported on stderr; the program is ending
}

void TForm1::SavePrint1Click() { Prints->SavePrintAs(RadioGroup3->ItemIndex()); }

void TForm1::Exit1Click() { close(); }

void TForm1::closeEvent(QCloseEvent* e) {
    ReleaseDevices();
    // Every message still arriving is logged before the program ends.
    Heard->Finish();
    SaveReceiveState();
    QMainWindow::closeEvent(e);
}

void TForm1::ReleaseDevices() {
    // Never leave a transmitter keyed or a sound device open behind the program.
    if (released_) return;
    released_ = true;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Timer3->SetEnabled(false);
    Timer4->SetEnabled(false);
    tx::EndTransmitter();
    rig_->Stop();  // after the release: it may wait for the dial's answer
    if (rx::Rx().captureOpen) rx::StopCapture();
    rx::SetCaptureDevice(devices_.capture);
    replay_.reset();
    rx::StopRecording();  // completes the file
}

void TForm1::Help1Click() {
    if (openHelpPage) openHelpPage(app::HelpPagePath(QDir::currentPath(), QCoreApplication::applicationDirPath()));
}

// ---------------------------------------------------------------- Setup panel

void TForm1::SetUp1Click() {
    Panel1->setEnabled(true);
    Panel1->setVisible(true);
    Memo3->Clear();
    Memo3->SetSelText(station::Station().settings.Callsign);
    Memo3->setFocus();
    int item = station::ItemForPortName(station::Station().settings.PortName);
    if (item >= 0) RadioGroup1->SetItemIndex(item);
}

void TForm1::BitBtn1Click() {
    Panel1->setEnabled(false);
    Panel1->setVisible(false);
    // Writes the box and the chosen port, reads them back and reopens the port
    // ("NONE" closes it); a failed write throws and ends the handler here.
    const std::string before = station::Station().settings.Callsign;
    station::ApplySetup(Memo3->Text(), RadioGroup1->ItemIndex());
    // Spots name the station: a new callsign starts a new spotter.
    if (station::Station().settings.Callsign != before)
        Heard->ConfigureSpots(station::ReadSpotsSection(station::Conf::Load()), station::Station().settings.Callsign);
    Memo4->setFocus();
}

void TForm1::Options1Click() {
    app::OptionsDialog dialog(this);
    // Each subject adds its page here.
    dialog.AddPage(new app::PrintsPage([this](const app::GrabSettings& g) { Prints->SetGrabSettings(g); }));
    dialog.AddPage(new app::SoundPage(devices_.audio, [this] {
        // New devices are heard at once; a replay keeps going and the sound card
        // opens with them at its end.
        if (!replay_ && rx::Rx().captureOpen && !tx::Tx().TxActive) rx::SwitchCaptureDevice(devices_.capture);
        // A CM108 on "auto" follows the interface; the Keying page reopens it.
        if (devices_.audio) station::Station().ptt.soundDevice = station::KeyingSoundDevice(*devices_.audio);
    }));
    auto* keying = new app::KeyingPage;
    keying->applyRig = [this](const std::optional<std::string>& setting) { rig_->Apply(setting); };
    dialog.AddPage(keying);
    dialog.AddPage(new app::ReaderPage([this](float minConfidence, const std::string& heardPath) {
        Heard->SetSettings(minConfidence, heardPath);
    }));
    dialog.AddPage(new app::SpotsPage([this](const station::SpotsSection& spots) {
        Heard->ConfigureSpots(spots, station::Station().settings.Callsign);
    }));
    dialog.exec();
}

void TForm1::Heard1Click() { Heard->Show(); }

void TForm1::BitBtn2Click() {
    Memo4->setFocus();
    Panel1->setEnabled(false);
    Panel1->setVisible(false);
}

// ---------------------------------------------------------------- transmit side

void TForm1::Button1Click() {
    if (Button1->Caption() == "Tx ON") {
        Button1->SetCaption("Tx OFF");
        tx::StartTransmit(*this);
        // Transmitting ends a replay: Tx OFF reopens the sound card.
        if (replay_) {
            rx::SetCaptureDevice(devices_.capture);
            replay_.reset();
        }
        Panel3->setVisible(true);
    } else {
        Button1->SetCaption("Tx ON");
        tx::StopTransmit(*this);
        Panel3->setVisible(false);
    }
}

void TForm1::Button9Click() { Button9->SetCaption(tx::TuneClick(Button9->Caption().c_str(), *this)); }

void TForm1::Button3Click() {
    Button3->setEnabled(false);
    const int interval = tx::AppendCwId();
    if (interval > 0) {
        Timer4->SetInterval(interval);
        Timer4->SetEnabled(true);
    } else {
        // Nothing went into the ring: the station has not identified.
        Button3->setEnabled(true);
        platform::ShowNotice(kProgramCaption, kCwIdNotSent);
    }
    Memo4->setFocus();
}

void TForm1::Timer4Timer() {
    Button3->setEnabled(true);
    Timer4->SetEnabled(false);
}

void TForm1::Button2Click() {
    tx::TxState& t = tx::Tx();
    if (Button2->Caption() == "Beacon ON") {
        Button2->SetCaption("Beacon OFF");
        t.BeaconOn = 1;
        Panel4->setVisible(true);
    } else {
        Button2->SetCaption("Beacon ON");
        t.BeaconOn = 0;
        Panel4->setVisible(false);
    }
    Memo4->setFocus();
}

void TForm1::Memo4KeyPress(char& key) { key = tx::TypedKey(key); }

void TForm1::Memo6KeyPress(char& key) { key = tx::TypedKey(key); }

// ---------------------------------------------------------------- receive side

void TForm1::ApplySpeedMode() { rx::ApplySpeedMode(*this); }

void TForm1::RadioGroup3Click() {
    ApplySpeedMode();
    Heard->Reset(RadioGroup3->ItemIndex());
}

void TForm1::TrackBar1Change() {
    rx::ApplyGain(*this);
    Memo1->ShowNumber(TrackBar1->Position());
    Memo4->setFocus();
}

void TForm1::TrackBar3Change() {
    rx::Rx().Threshold = static_cast<float>(TrackBar3->Position());
    Memo2->ShowNumber(TrackBar3->Position());
    Memo4->setFocus();
}

void TForm1::Woken() {
    // In the order of the data: filled buffers into the ring, the ticks they make
    // up, then the refill of a played buffer.
    Timer3->Wake();
    Timer1->Wake();
    Timer2->Wake();
}

void TForm1::Timer1Timer() {
    station::CheckPttFailure();
    ReceiveHousekeeping();
    // Every tick the ring holds blocks for, each as one timer tick would run it.
    const int speed = RadioGroup3->ItemIndex();
    while (rx::TickHasWork(speed)) {
        Timer1->SetEnabled(false);
        const int hellRow = rx::Rx().HellRow;
        rx::RunTick(speed, *Image3, *Image2);
        Prints->AfterTick(hellRow, speed, rx::Rx().CaptureWrite - rx::Rx().CaptureRead);
        Heard->AfterTick(speed, Prints->LastTickEnd());
        Timer1->SetEnabled(true);
    }
    // A replay's last blocks are read: what was still arriving is finished.
    if (replayEnded_) {
        replayEnded_ = false;
        Heard->Finish();
    }
}

void TForm1::ReceiveHousekeeping() {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // One warning for an outage; capture is reopened quietly until it delivers.
    // The box is modal and the timers run on behind it, so the state comes first.
    if (rx::CaptureFailed(now)) platform::ShowWarning(kProgramCaption, "Audio Input Device Stopped");
    rx::CaptureRecoveryStep(now);
    // A replay ends once its last block is in the ring; live capture takes over.
    if (replay_ && replay_->Ended() && rx::CollectCaptureQueue().count == 0) EndReplay();
    if (const auto why = rx::TakeRecordingFailure()) {
        RecordAudio1->setChecked(false);
        platform::ShowWarning(kProgramCaption, "Recording stopped: " + *why);
    }
}

// ---------------------------------------------------------------- recordings

void TForm1::RecordAudio1Click() {
    if (rx::Recording()) {
        rx::StopRecording();
        RecordAudio1->setChecked(false);
        return;
    }
    RecordAudio1->setChecked(false);
    const std::string folder = station::RecordingsFolder(station::Conf::Load());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The folder's own failure is the reason (a read-only file system), not
    // the missing folder the file's open would find next.
    std::error_code again;
    if (ec && !std::filesystem::is_directory(folder, again)) {
        platform::ShowWarning(kProgramCaption, "Cannot record into " + folder + ": " + ec.message());
        return;
    }
    const platform::RecordingStamp stamp{
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
        static_cast<int>(std::lround(rx::Rx().CursorFrequency))};
    std::string error;
    std::unique_ptr<platform::SoundFileWriter> writer;
    // Never over an existing file: a second recording in the same second gets a number.
    for (int copy = 1; copy < 100 && !writer; ++copy) {
        const std::string path = folder + "/" + platform::RecordingName(stamp, copy);
        if (std::filesystem::exists(path, ec)) continue;
        writer = platform::CreateRecording(path, &error);
        if (!writer) break;
    }
    if (!writer) {
        platform::ShowWarning(kProgramCaption, "Cannot record into " + folder + ": " + error);
        return;
    }
    rx::StartRecording(std::move(writer));
    RecordAudio1->setChecked(true);
}

void TForm1::PlayRecording1Click() {
    const QString path = QFileDialog::getOpenFileName(
        this, "Play Recording", QString::fromStdString(station::RecordingsFolder(station::Conf::Load())),
        "Sound files (*.wav *.flac *.ogg *.oga *.aif *.aiff *.au);;All files (*)");
    if (!path.isEmpty()) PlayRecording(path.toStdString());
}

bool TForm1::PlayRecording(const std::string& path) {
    if (tx::Tx().TxActive) return false;
    std::string error;
    auto reader = platform::OpenSoundFile(path, &error);
    if (!reader) {
        platform::ShowWarning(kProgramCaption, "Cannot play " + path + ": " + error);
        return false;
    }
    auto replay = platform::MakeFileReplay(std::move(reader), replayPace);
    rx::SwitchCaptureDevice(replay.get());
    replay_ = std::move(replay);  // the one before is closed and no longer in use
    replayPath_ = path;
    return true;
}

void TForm1::EndReplay() {
    // A damaged file is named: the print stops where the file did.
    const std::string why = platform::ReplayEndMessage(replayPath_, replay_->EndError(), replay_->Delivered());
    rx::SwitchCaptureDevice(devices_.capture);
    replay_.reset();
    replayEnded_ = true;
    if (!why.empty()) platform::ShowWarning(kProgramCaption, why);
}

void TForm1::Timer2Timer() {
    station::CheckPttFailure();
    if (const int minutes = station::TransmitTimeUp()) {
        // The transmitter's time-out: ended as Tx OFF ends it, released first.
        if (Button1->Caption() == "Tx OFF") Button1Click();
        platform::ShowNotice(kProgramCaption, station::TransmitTimeUpText(minutes));
        return;
    }
    if (tx::TakePlaybackFailure()) {
        // Nothing more can be sent: end the transmission as Tx OFF does, which
        // releases the keying first, and only then say why.
        if (Button1->Caption() == "Tx OFF") Button1Click();
        platform::ShowWarning(kProgramCaption, "Audio Output Device Stopped");
        return;
    }
    // Both buffers when both were played before the wake came round.
    for (int n = 0; n < 2 && tx::PlaybackPumpHasWork(); ++n) {
        Timer2->SetEnabled(false);
        tx::FillPlaybackBuffer([this] { tx::TextQueueStep(*Memo4, *Memo5, *Memo6); });
        Timer2->SetEnabled(true);
    }
}

void TForm1::Timer3Timer() {
    // Every filled buffer waiting, oldest first, one at a time as ever; the
    // handler runs to its end before it can run again, on this one thread.
    while (rx::CapturePumpStep()) {
    }
}

void TForm1::Image3MouseMove(int x) {
    Label7->SetCaption(QString::fromStdString(rx::ReadoutAtX(x)));
    Panel2->setVisible(true);
}

void TForm1::Image3MouseUp(int x) {
    rx::CursorClick(x);
    tx::BuildCwId(rx::Rx().CursorFrequency);
    cursorX_ = x;
    // The reader reads every station wherever the cursor is: it goes on.
}

void TForm1::FormMouseMove() { Panel2->setVisible(false); }

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Client && e->type() == QEvent::MouseMove) Handle(&TForm1::FormMouseMove);
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- what the modules need of the window

int TForm1::SpeedItemIndex() { return RadioGroup3->ItemIndex(); }
void TForm1::SetHellImageHeight(int rows) {
    Image2->SetHeight(rows);
    Prints->PrintResized();
}
int TForm1::SensitivityPosition() { return TrackBar1->Position(); }
int TForm1::ThresholdPosition() { return TrackBar3->Position(); }
void TForm1::ShowSensitivity(int value) { Memo1->ShowNumber(value); }
void TForm1::ShowThreshold(int value) { Memo2->ShowNumber(value); }

void TForm1::SetReceiveButtons() {
    Button1->setEnabled(true);
    Button3->setEnabled(false);
    Button9->setEnabled(false);
}

void TForm1::FocusSendBox() { Memo4->setFocus(); }
void TForm1::ResetTransmitFlags() { tx::ResetTransmitFlags(); }
void TForm1::TuningChanged(float frequency) { tx::BuildCwId(frequency); }

void TForm1::SetTransmitPumpRunning(bool on) { Timer2->SetEnabled(on); }
void TForm1::SetReceiveRunning(bool on) {
    Timer1->SetEnabled(on);
    Timer3->SetEnabled(on);
}

void TForm1::SetTransmitButtonsEnabled(bool on) {
    Button3->setEnabled(on);
    Button9->setEnabled(on);
}

void TForm1::SetCwIdEnabled(bool on) { Button3->setEnabled(on); }
void TForm1::SetSetUpEnabled(bool on) {
    SetUp1->setEnabled(on);
    Options1->setEnabled(on);
    PlayRecording1->setEnabled(on);
}
void TForm1::SetSpeedGroupVisible(bool on) { RadioGroup3->setVisible(on); }
void TForm1::ClearSendBox() { Memo4->Clear(); }
