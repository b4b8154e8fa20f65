#pragma once
// The "Keying" page of the Options dialog: how the transmitter is keyed ([ptt]
// of tamblin.conf), with "Test PTT", which keys for one second; and, in its
// "Rig" group, where the radio's dial frequency is read ([rig]).
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "ui/OptionsDialog.h"
#include "station/PttSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace app {

class KeyingPage : public OptionsPage {
    Q_OBJECT
public:
    explicit KeyingPage(QWidget* parent = nullptr);
    ~KeyingPage() override;
    QString Title() const override { return "Keying"; }
    void Load(const station::Conf& conf) override;
    void Store(station::Conf& conf) const override;
    void Apply() override;

    // The settings as the page shows them.
    station::PttSettings Values() const;
    // From Test PTT until its result is known.
    bool Testing() const { return testing_ || awaiting_; }

    QComboBox* method;
    QComboBox* lines;
    QLineEdit* rigctld;
    QLineEdit* cm108Device;
    QSpinBox* cm108Gpio;
    QSpinBox* maxMinutes;  // the transmit time-out; 0 shows "Off"
    QPushButton* testButton;
    QLabel* testResult;
    // Rig: the dial frequency from the keying rigctld, from another, or none.
    QComboBox* rigSource;
    QLineEdit* rigAddress;
    // [rig] rigctld as the page shows it (see station::ReadRigSection).
    std::optional<std::string> RigValue() const;
    // Receives RigValue() after OK has written it and the keying is in force.
    std::function<void(const std::optional<std::string>&)> applyRig;

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void ShowMethod();
    void ShowRig();
    void StartTest();
    // Ends a running test. `wait`: the page stays to show whether rigctld
    // confirmed the release; otherwise that comes as a notice.
    void FinishTest(bool wait = false);
    void StopAwaiting();
    void ShowResult(const std::string& failure);

    station::PttSettings loaded_;
    QTimer* testTimer_;
    QTimer* awaitTimer_;  // polls for the release's outcome
    bool testing_ = false;
    bool awaiting_ = false;
};

}  // namespace app
