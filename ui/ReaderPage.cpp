#include "ui/ReaderPage.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>

#include "rx/Heard.h"

namespace app {

ReaderPage::ReaderPage(std::function<void(float, const std::string&)> apply, QWidget* parent)
    : OptionsPage(parent), apply_(std::move(apply)) {
    setObjectName("ReaderPage");
    MinConfidence = new QDoubleSpinBox(this);
    MinConfidence->setObjectName("MinConfidence");
    MinConfidence->setRange(0.0, 1.0);
    MinConfidence->setDecimals(2);
    MinConfidence->setSingleStep(0.05);
    Heard = new QLineEdit(this);
    Heard->setObjectName("HeardLog");
    Heard->setPlaceholderText(station::kDefaultHeard);
    auto* form = new QFormLayout(this);
    form->addRow("Least confidence of a sure character", MinConfidence);
    form->addRow("Heard log", Heard);
}

void ReaderPage::Load(const station::Conf& conf) {
    MinConfidence->setValue(station::ReadMinConfidence(conf).value_or(rx::kDefaultMinConfidence));
    Heard->setText(QString::fromStdString(station::HeardSetting(conf)));
}

void ReaderPage::Store(station::Conf& conf) const {
    station::WriteMinConfidence(conf, static_cast<float>(MinConfidence->value()));
    const std::string heard = Heard->text().trimmed().toStdString();
    station::WriteHeardSetting(conf, heard.empty() ? station::kDefaultHeard : heard);
}

void ReaderPage::Apply() {
    // The path as the file gives it back, "~/" expanded.
    station::Conf stored;
    Store(stored);
    if (apply_) apply_(static_cast<float>(MinConfidence->value()), station::HeardPath(stored));
}

}  // namespace app
