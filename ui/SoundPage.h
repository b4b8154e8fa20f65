#pragma once
// The Options dialog's "Sound" page: the input and output devices, the
// device rate, the sound cards' clock corrections ([audio]) and the
// recordings folder ([files] recordings).
#include <functional>

#include "ui/OptionsDialog.h"
#include "platform/AudioSettings.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace app {

class SoundPage : public OptionsPage {
    Q_OBJECT
public:
    // `audio` is what the sound devices open (may be null); `reopen` puts new
    // devices in force after OK.
    SoundPage(platform::AudioSettings* audio, std::function<void()> reopen, QWidget* parent = nullptr);
    QString Title() const override { return "Sound"; }
    void Load(const station::Conf& conf) override;
    void Store(station::Conf& conf) const override;
    void Apply() override;

    QComboBox* Input;
    QComboBox* Output;
    QSpinBox* Rate;  // 0: automatic
    QSpinBox* RxPpm;
    QSpinBox* TxPpm;
    QLineEdit* Recordings;

private:
    platform::AudioSettings Chosen() const;

    platform::AudioSettings* audio_;
    std::function<void()> reopen_;
};

}  // namespace app
