#pragma once
// The Options dialog's "Reader" page: how sure the reader must be of a
// character ([reader] min_confidence) and where the heard log is kept
// ([files] heard).
#include <functional>
#include <string>

#include "ui/OptionsDialog.h"

class QDoubleSpinBox;
class QLineEdit;

namespace app {

class ReaderPage : public OptionsPage {
    Q_OBJECT
public:
    // `apply` receives the new values after OK has written them: the minimum
    // confidence and the log's path with "~/" expanded.
    explicit ReaderPage(std::function<void(float minConfidence, const std::string& heardPath)> apply,
                        QWidget* parent = nullptr);
    QString Title() const override { return "Reader"; }
    void Load(const station::Conf& conf) override;
    void Store(station::Conf& conf) const override;
    void Apply() override;

    QDoubleSpinBox* MinConfidence;
    QLineEdit* Heard;

private:
    std::function<void(float, const std::string&)> apply_;
};

}  // namespace app
