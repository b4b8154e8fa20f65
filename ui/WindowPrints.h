#pragma once
// The window's saved prints: the time ruler under the print, File/Save Print,
// the auto-save of [grab] and its page in the Options dialog.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "grab/Grabber.h"
#include "ui/OptionsDialog.h"
#include "rx/PrintClock.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace platform {
class Canvas;
}

namespace app {

class WindowPrints : public QObject {
    Q_OBJECT
public:
    // `print` and `waterfall` are the window's images; the ruler is placed under
    // the print (at `printLeft`, `printTop` in `parent`).
    WindowPrints(QWidget* parent, const platform::Canvas& print, const platform::Canvas& waterfall, int printLeft,
                 int printTop);

    // After every analysis tick: the HellRow it started from, the speed mode
    // and the blocks still waiting in the capture ring behind it.
    void AfterTick(int hellRowBefore, int speedIndex, unsigned waitingBlocks);
    // The print's height changed: the ruler moves under it.
    void PrintResized();
    // The picture as it stands, with the callsign and cursor of the moment.
    QImage Picture(int speedIndex) const;
    // File/Save Print: asks where (askSavePath), then writes the picture.
    void SavePrintAs(int speedIndex);
    // The UTC time at the end of the last tick's audio.
    rx::UtcMs LastTickEnd() const { return lastEnd_; }
    // The saved picture's line of what was heard; may be empty.
    std::function<std::string()> heardLine;
    // The current time; replaceable so tests can set the clock.
    std::function<rx::UtcMs()> now;
    // Where File/Save Print writes; empty: cancelled. Replaceable for tests.
    std::function<QString(const QString& suggested)> askSavePath;
    // The radio frequency of an audio frequency, when the dial is known; not
    // set: never known.
    std::function<std::optional<double>(double audioHz)> radioAt;

    void SetGrabSettings(const GrabSettings& settings) { grabber_.SetSettings(settings); }
    // The auto-save, with the web page's heard messages.
    Grabber& Grabbing() { return grabber_; }
    const GrabSettings& Grab() const { return grabber_.Settings(); }
    const rx::PrintClock& Clock() const { return clock_; }
    QLabel* Ruler() const { return ruler_; }

private:
    void ShowRuler(int speedIndex);
    std::optional<double> RadioHz() const;
    QImage PictureWith(int speedIndex, std::optional<double> radioHz) const;

    QWidget* parent_;
    const platform::Canvas& print_;
    const platform::Canvas& waterfall_;
    int printTop_;
    rx::PrintClock clock_;
    Grabber grabber_;
    QLabel* ruler_;
    int speedIndex_ = 1;
    rx::UtcMs lastEnd_ = rx::kNoTime;
};

// The "Prints" page of Options: [grab] every_minutes, folder, after_save and web.
class PrintsPage : public OptionsPage {
public:
    // `apply` receives the new settings after OK has written them.
    explicit PrintsPage(std::function<void(const GrabSettings&)> apply, QWidget* parent = nullptr);
    QString Title() const override { return "Prints"; }
    void Load(const station::Conf& conf) override;
    void Store(station::Conf& conf) const override;
    void Apply() override;

    QSpinBox* every;
    QLineEdit* folder;
    QLineEdit* afterSave;
    QCheckBox* web;

private:
    GrabSettings Current() const;
    std::function<void(const GrabSettings&)> apply_;
};

}  // namespace app
