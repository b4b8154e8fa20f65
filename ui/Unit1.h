#pragma once
// The main window: every control, menu item and timer, the start-up sequence and
// the event handlers, each of which hands its work to the receive, transmit and
// station modules.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "ui/Vcl.h"
#include "platform/Audio.h"
#include "platform/AudioSettings.h"
#include "platform/Hid.h"
#include "platform/RigControl.h"
#include "platform/Serial.h"
#include "rx/SpeedMode.h"
#include "tx/TransmitControl.h"

class QAction;
namespace app {
class WindowPrints;
class WindowRig;
class WindowHearing;
}
class QMenu;
namespace platform {
class EventWaker;
}

// The devices behind the window; not owned. Tests pass in-memory ones.
struct Devices {
    platform::CaptureDevice* capture = nullptr;
    platform::PlaybackDevice* playback = nullptr;
    platform::SerialPort* ptt = nullptr;
    // The clipboard the text queue and the beacon move text through; by default
    // one of the program's own, so the desktop's stays the operator's.
    platform::Clipboard* clipboard = nullptr;
    // What the sound devices open, changed by the Options dialog's Sound page.
    platform::AudioSettings* audio = nullptr;
    platform::RigPtt* rig = nullptr;
    platform::HidDevice* hid = nullptr;
    // Reads the radio's dial for [rig]; null: the radio frequency is never known.
    platform::RigDial* dial = nullptr;
};

class TForm1 : public QMainWindow, private rx::SpeedModeControls, private tx::TransmitControls {
    Q_OBJECT
public:
    explicit TForm1(const Devices& devices, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls on the window, in the order of creation.
    vcl::TImage* Image2;
    vcl::TImage* Image3;
    vcl::TLabel* Label3;
    vcl::TLabel* Label5;
    vcl::TLabel* Label8;
    vcl::TLabel* Label9;
    vcl::TLabel* Label10;
    vcl::TLabel* Label11;
    vcl::TLabel* Label12;
    vcl::TButton* Button1;
    vcl::TButton* Button3;
    vcl::TButton* Button9;
    vcl::TMemo* Memo4;
    vcl::TPanel* Panel1;
    vcl::TTrackBar* TrackBar1;
    vcl::TPanel* Panel2;
    vcl::TMemo* Memo5;
    vcl::TTrackBar* TrackBar3;
    vcl::TRadioGroup* RadioGroup3;
    vcl::TMemo* Memo1;
    vcl::TMemo* Memo2;
    vcl::TPanel* Panel3;
    vcl::TPanel* Panel4;
    vcl::TMemo* Memo6;
    vcl::TButton* Button2;
    // Inside Panel1.
    vcl::TLabel* Label1;
    vcl::TLabel* Label2;
    vcl::TRadioGroup* RadioGroup1;
    vcl::TBitBtn* BitBtn1;
    vcl::TBitBtn* BitBtn2;
    vcl::TMemo* Memo3;
    vcl::TLabel* Label13;  // the note under the callsign box
    // Inside Panel2.
    vcl::TLabel* Label4;
    vcl::TLabel* Label7;
    vcl::TLabel* Label6;
    // Menu.
    QMenu* File1;
    QAction* SavePrint1;
    QAction* RecordAudio1;
    QAction* PlayRecording1;
    QAction* Exit1;
    QAction* SetUp1;
    QAction* Options1;
    QAction* Heard1;
    QAction* Help1;
    // Timers.
    vcl::TTimer* Timer1;
    vcl::TTimer* Timer2;
    vcl::TTimer* Timer3;
    vcl::TTimer* Timer4;

    // The client area below the menu bar, parent of the controls.
    QWidget* Client;
    // The time ruler under the print, saved prints and their auto-save.
    app::WindowPrints* Prints = nullptr;
    // The prints read as text: the reader, the heard log and the Heard window.
    app::WindowHearing* Heard = nullptr;

    // Event handlers.
    void FormActivate();
    void FormMouseMove();
    void SavePrint1Click();
    void Exit1Click();
    void Help1Click();
    void SetUp1Click();
    void Options1Click();
    void Heard1Click();
    void RecordAudio1Click();
    void PlayRecording1Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button9Click();
    void Memo4KeyPress(char& key);
    void Memo6KeyPress(char& key);
    void RadioGroup3Click();
    void TrackBar1Change();
    void TrackBar3Change();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Image3MouseMove(int x);
    void Image3MouseUp(int x);

    void ApplySpeedMode();
    // How Help opens its page (never through a shell); replaceable so tests launch nothing.
    std::function<void(const QString& path)> openHelpPage;
    bool StartedUp() const { return startedUp_; }
    // Feeds a sound file into the receiver in place of the sound card until it
    // ends, Tx ON or another file; false, after a warning, when it cannot be read.
    bool PlayRecording(const std::string& path);
    bool Replaying() const { return replay_ != nullptr; }
    // --replay: played once the start-up sequence has run.
    std::string replayAtStart;
    // How fast a file is replayed: 1 is real time (tests may hurry).
    double replayPace = 1.0;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateControls(platform::Clipboard& clipboard);
    void CreateMenu();
    void CreateTimers();
    void SetTabOrder();
    // Runs a handler; an exception ends it and is shown, and the program goes on.
    void Handle(void (TForm1::*handler)());
    template <typename F>
    void Guard(F&& f);
    void ReleaseDevices();
    // The receive timer's care of the capture: a stream that died, the end of a
    // replay, a recording that failed.
    void ReceiveHousekeeping();
    void EndReplay();
    // The completion routines have handed work over: the pumps and the analysis.
    void Woken();
    // The receive controls and beacon text kept in tamblin.conf between runs.
    void RestoreReceiveState();
    void SaveReceiveState();

    // rx::SpeedModeControls
    int SpeedItemIndex() override;
    void SetHellImageHeight(int rows) override;
    int SensitivityPosition() override;
    int ThresholdPosition() override;
    void ShowSensitivity(int value) override;
    void ShowThreshold(int value) override;
    void SetReceiveButtons() override;
    void FocusSendBox() override;
    void ResetTransmitFlags() override;
    void TuningChanged(float frequency) override;
    // tx::TransmitControls
    void SetTransmitPumpRunning(bool on) override;
    void SetReceiveRunning(bool on) override;
    void SetTransmitButtonsEnabled(bool on) override;
    void SetCwIdEnabled(bool on) override;
    void SetSetUpEnabled(bool on) override;
    void SetSpeedGroupVisible(bool on) override;
    void ClearSendBox() override;

    Devices devices_;
    std::unique_ptr<platform::ReplayDevice> replay_;
    std::string replayPath_;
    std::unique_ptr<platform::Clipboard> ownClipboard_;
    platform::EventWaker* waker_ = nullptr;
    bool startedUp_ = false;
    bool released_ = false;
    bool replayEnded_ = false;  // a replay ended: finish the reading once its blocks are read
    bool restored_ = false;  // saved at exit only once restored, so an early close keeps the file
    int cursorX_ = -1;       // waterfall column last clicked or restored
    std::unique_ptr<app::WindowRig> rig_;  // the radio's dial
};
