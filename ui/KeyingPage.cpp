#include "ui/KeyingPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>

#include "station/Config.h"
#include "station/Ptt.h"
#include "station/StationState.h"

namespace app {
namespace {

constexpr station::PttMethod kMethods[] = {station::PttMethod::Serial, station::PttMethod::Rigctld,
                                           station::PttMethod::Cm108, station::PttMethod::None};
constexpr const char* kMethodCaptions[] = {"Serial port lines (SetUp port)", "rigctld (CAT)", "CM108 GPIO",
                                           "None (VOX or hand key)"};
constexpr platform::PttLines kLines[] = {platform::PttLines::Both, platform::PttLines::Dtr,
                                         platform::PttLines::Rts};
constexpr const char* kLinesCaptions[] = {"DTR and RTS", "DTR only", "RTS only"};
constexpr int kTestMs = 1000;
// The items of rigSource, in the order of the three states of [rig] rigctld.
constexpr const char* kRigCaptions[] = {"The keying rigctld (when keying through rigctld)", "rigctld at",
                                        "None"};
enum RigItem { kRigKeying, kRigAddress, kRigNone };

}  // namespace

KeyingPage::KeyingPage(QWidget* parent)
    : OptionsPage(parent), testTimer_(new QTimer(this)), awaitTimer_(new QTimer(this)) {
    setObjectName("KeyingPage");
    method = new QComboBox(this);
    for (const char* c : kMethodCaptions) method->addItem(c);
    lines = new QComboBox(this);
    for (const char* c : kLinesCaptions) lines->addItem(c);
    rigctld = new QLineEdit(this);
    rigctld->setPlaceholderText("127.0.0.1:4532");
    cm108Device = new QLineEdit(this);
    cm108Device->setPlaceholderText("auto or /dev/hidrawN");
    cm108Gpio = new QSpinBox(this);
    cm108Gpio->setRange(1, 8);
    maxMinutes = new QSpinBox(this);
    maxMinutes->setRange(0, 1440);
    maxMinutes->setSpecialValueText("Off");
    maxMinutes->setSuffix(" min");
    testButton = new QPushButton("Test PTT", this);
    testResult = new QLabel(this);
    testResult->setTextFormat(Qt::PlainText);  // it may quote rigctld
    testResult->setWordWrap(true);

    auto* form = new QFormLayout(this);
    form->addRow("Method", method);
    form->addRow("Serial lines", lines);
    form->addRow("rigctld address", rigctld);
    form->addRow("CM108 device", cm108Device);
    form->addRow("CM108 GPIO", cm108Gpio);
    form->addRow("Transmit time-out", maxMinutes);
    form->addRow(testButton, testResult);

    auto* rig = new QGroupBox("Rig", this);
    rigSource = new QComboBox(rig);
    for (const char* c : kRigCaptions) rigSource->addItem(c);
    rigSource->setObjectName("RigSource");
    rigAddress = new QLineEdit(rig);
    rigAddress->setPlaceholderText("127.0.0.1:4532");
    rigAddress->setObjectName("RigAddress");
    auto* rigForm = new QFormLayout(rig);
    rigForm->addRow("Dial frequency from", rigSource);
    rigForm->addRow("rigctld address", rigAddress);
    form->addRow(rig);
    connect(rigSource, &QComboBox::currentIndexChanged, this, [this] { ShowRig(); });
    ShowRig();

    testTimer_->setSingleShot(true);
    connect(testTimer_, &QTimer::timeout, this, [this] { FinishTest(true); });
    connect(awaitTimer_, &QTimer::timeout, this, [this] {
        std::string failure;
        if (!station::TakePttTestOutcome(failure)) return;
        awaiting_ = false;
        awaitTimer_->stop();
        ShowResult(failure);
    });
    connect(testButton, &QPushButton::clicked, this, [this] { StartTest(); });
    connect(method, &QComboBox::currentIndexChanged, this, [this] { ShowMethod(); });
    ShowMethod();
}

KeyingPage::~KeyingPage() { FinishTest(); }

void KeyingPage::hideEvent(QHideEvent* e) {
    // OK or Cancel while testing: the test ends with the dialog.
    FinishTest();
    OptionsPage::hideEvent(e);
}

void KeyingPage::Load(const station::Conf& conf) {
    loaded_ = station::ReadPttSection(conf);
    // Test PTT finds a CM108 on "auto" by the sound device in force.
    loaded_.soundDevice = station::Station().ptt.soundDevice;
    for (int i = 0; i < 4; ++i)
        if (kMethods[i] == loaded_.method) method->setCurrentIndex(i);
    for (int i = 0; i < 3; ++i)
        if (kLines[i] == loaded_.lines) lines->setCurrentIndex(i);
    rigctld->setText(QString::fromStdString(loaded_.rigctld));
    cm108Device->setText(QString::fromStdString(loaded_.cm108Device));
    cm108Gpio->setValue(loaded_.cm108Gpio);
    maxMinutes->setValue(loaded_.maxMinutes);
    ShowMethod();
    const std::optional<std::string> rig = station::ReadRigSection(conf);
    rigSource->setCurrentIndex(!rig ? kRigKeying : rig->empty() ? kRigNone : kRigAddress);
    rigAddress->setText(QString::fromStdString(rig.value_or("")));
    ShowRig();
}

std::optional<std::string> KeyingPage::RigValue() const {
    switch (rigSource->currentIndex()) {
    case kRigAddress: {
        const std::string address = rigAddress->text().trimmed().toStdString();
        // Nothing typed: the usual rigctld port on this machine.
        return address.empty() ? station::PttSettings{}.rigctld : address;
    }
    case kRigNone:
        return std::string();
    default:
        return std::nullopt;
    }
}

void KeyingPage::ShowRig() { rigAddress->setEnabled(rigSource->currentIndex() == kRigAddress); }

station::PttSettings KeyingPage::Values() const {
    station::PttSettings s = loaded_;
    s.method = kMethods[std::max(0, method->currentIndex())];
    s.lines = kLines[std::max(0, lines->currentIndex())];
    const std::string address = rigctld->text().trimmed().toStdString();
    s.rigctld = address.empty() ? station::PttSettings{}.rigctld : address;
    const std::string device = cm108Device->text().trimmed().toStdString();
    s.cm108Device = device.empty() ? station::PttSettings{}.cm108Device : device;
    s.cm108Gpio = cm108Gpio->value();
    s.maxMinutes = maxMinutes->value();
    return s;
}

void KeyingPage::Store(station::Conf& conf) const {
    station::WritePttSection(conf, Values());
    station::WriteRigSection(conf, RigValue());
}

void KeyingPage::Apply() {
    FinishTest();
    station::PttSettings s = Values();
    s.soundDevice = station::Station().ptt.soundDevice;  // the Sound page applies first
    station::Station().ptt = s;
    station::ApplyPttPortSetting();
    // After the keying: a dial read through its connection follows it.
    if (applyRig) applyRig(RigValue());
}

void KeyingPage::ShowMethod() {
    const station::PttMethod m = kMethods[std::max(0, method->currentIndex())];
    lines->setEnabled(m == station::PttMethod::Serial);
    rigctld->setEnabled(m == station::PttMethod::Rigctld);
    cm108Device->setEnabled(m == station::PttMethod::Cm108);
    cm108Gpio->setEnabled(m == station::PttMethod::Cm108);
    testButton->setEnabled(!Testing() && m != station::PttMethod::None);
}

void KeyingPage::StartTest() {
    if (Testing()) return;
    testResult->setText("Keyed...");
    const std::string error = station::StartPttTest(Values());
    if (!error.empty()) {
        testResult->setText(QString::fromStdString("PTT test failed: " + error));
        return;
    }
    testing_ = true;
    ShowMethod();
    testTimer_->start(kTestMs);
}

void KeyingPage::FinishTest(bool wait) {
    StopAwaiting();
    if (!testing_) return;
    testing_ = false;
    testTimer_->stop();
    const std::string failure = station::EndPttTest();
    // rigctld's answer to the release comes later; the window never waits for it.
    if (failure.empty() && station::PttTestReleasePending()) {
        if (wait) {
            awaiting_ = true;
            testResult->setText("PTT keyed for one second, release sent...");
            awaitTimer_->start(20);
            ShowMethod();
            return;
        }
        station::AbandonPttTestOutcome();
        testResult->setText("PTT keyed for one second, release sent.");
        ShowMethod();
        return;
    }
    ShowResult(failure);
}

void KeyingPage::StopAwaiting() {
    if (!awaiting_) return;
    awaiting_ = false;
    awaitTimer_->stop();
    station::AbandonPttTestOutcome();
    testResult->setText("PTT keyed for one second, release sent.");
    ShowMethod();
}

void KeyingPage::ShowResult(const std::string& failure) {
    testResult->setText(QString::fromStdString(failure.empty() ? std::string("PTT keyed for one second and released.")
                                                               : "PTT test failed: " + failure));
    ShowMethod();
}

}  // namespace app
