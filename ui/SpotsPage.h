#pragma once
// The Options dialog's "Spots" page: whether the callsigns heard are spotted
// to PSK Reporter ([spots] pskreporter, server, min_confidence) and the
// station's locator and antenna that every spot carries ([station]).
#include <functional>

#include "ui/OptionsDialog.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace app {

class SpotsPage : public OptionsPage {
    Q_OBJECT
public:
    // `apply` receives the section as written, after OK.
    explicit SpotsPage(std::function<void(const station::SpotsSection&)> apply, QWidget* parent = nullptr);
    QString Title() const override { return "Spots"; }
    void Load(const station::Conf& conf) override;
    // A locator or server that is not valid is not written: the file keeps
    // the one before.
    void Store(station::Conf& conf) const override;
    void Apply() override;

    QCheckBox* PskReporter;
    QLineEdit* Locator;
    QLineEdit* Antenna;
    QLineEdit* Server;
    QDoubleSpinBox* MinConfidence;
    QLabel* Problem;  // what is not valid, as typed

private:
    station::SpotsSection Section() const;
    void Check();

    station::SpotsSection loaded_;
    std::function<void(const station::SpotsSection&)> apply_;
};

}  // namespace app
