#include "ui/SoundPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "platform/linux/AudioDevices.h"

namespace app {

namespace {

// The lists as the operator knows the devices; the value kept in the file as
// each entry's data. A saved device that is not there now stays listed, so
// that OK does not lose it.
void Fill(QComboBox* box, bool input, const std::string& saved) {
    box->clear();
    for (const platform::AudioDeviceEntry& e : platform::ListAudioDevices(input))
        box->addItem(QString::fromStdString(e.description), QString::fromStdString(e.value));
    int index = box->findData(QString::fromStdString(saved));
    if (index < 0) {
        box->addItem(QString::fromStdString(saved + " (not found)"), QString::fromStdString(saved));
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

SoundPage::SoundPage(platform::AudioSettings* audio, std::function<void()> reopen, QWidget* parent)
    : OptionsPage(parent), audio_(audio), reopen_(std::move(reopen)) {
    setObjectName("SoundPage");
    Input = new QComboBox(this);
    Output = new QComboBox(this);
    Rate = new QSpinBox(this);
    Rate->setRange(0, 192000);
    Rate->setSingleStep(1000);
    Rate->setSpecialValueText("Automatic");
    Rate->setSuffix(" Hz");
    RxPpm = new QSpinBox(this);
    TxPpm = new QSpinBox(this);
    for (QSpinBox* ppm : {RxPpm, TxPpm}) {
        ppm->setRange(-platform::kMaxClockPpm, platform::kMaxClockPpm);
        ppm->setSuffix(" ppm");
    }
    Recordings = new QLineEdit(this);
    auto* form = new QFormLayout(this);
    form->addRow("Input (from the radio)", Input);
    form->addRow("Output (to the radio)", Output);
    form->addRow("Device rate", Rate);
    form->addRow("Receive clock correction", RxPpm);
    form->addRow("Transmit clock correction", TxPpm);
    form->addRow("Recordings folder", Recordings);
}

void SoundPage::Load(const station::Conf& conf) {
    const platform::AudioSettings a = station::ReadAudioSection(conf);
    Fill(Input, true, a.input);
    Fill(Output, false, a.output);
    Rate->setValue(a.rate);
    RxPpm->setValue(a.rxPpm);
    TxPpm->setValue(a.txPpm);
    Recordings->setText(QString::fromStdString(station::RecordingsSetting(conf)));
}

platform::AudioSettings SoundPage::Chosen() const {
    platform::AudioSettings a;
    a.input = Input->currentData().toString().toStdString();
    a.output = Output->currentData().toString().toStdString();
    if (a.input.empty()) a.input = "default";
    if (a.output.empty()) a.output = "default";
    // Rates below 8000 Hz are no sound card's.
    a.rate = Rate->value() >= 8000 ? Rate->value() : 0;
    a.rxPpm = RxPpm->value();
    a.txPpm = TxPpm->value();
    return a;
}

void SoundPage::Store(station::Conf& conf) const {
    station::WriteAudioSection(conf, Chosen());
    const std::string folder = Recordings->text().trimmed().toStdString();
    station::WriteRecordingsSetting(conf, folder.empty() ? station::kDefaultRecordings : folder);
}

void SoundPage::Apply() {
    if (audio_) *audio_ = Chosen();
    if (reopen_) reopen_();
}

}  // namespace app
