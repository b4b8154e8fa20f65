#pragma once
// The "Heard" window: the messages read off the air, one row each, newest at
// the bottom, with the message still arriving growing below them. Text from
// the air is shown as plain characters, never interpreted as markup.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grab/Hearing.h"
#include "grab/Spotter.h"

class QLabel;
class QTableWidget;

namespace app {

class HeardWindow : public QWidget {
    Q_OBJECT
public:
    enum Column { kUtc, kRadioKhz, kAudioHz, kBand, kText, kConfidence, kColumns };
    // Item data of the text column: one byte per character, 1 when sure.
    static constexpr int kSureRole = Qt::UserRole + 1;
    // Item data of the text column: the callsign spotted from the message.
    static constexpr int kSpottedRole = Qt::UserRole + 2;
    // Item data of the audio column: the station's tone in Hz, as a double.
    static constexpr int kToneRole = Qt::UserRole + 3;
    // Finished rows kept; the oldest go first.
    static constexpr int kMaxRows = 5000;

    explicit HeardWindow(QWidget* parent = nullptr);
    // A finished message as a new row above the pending ones; `spotted` the
    // callsign spotted from it, its text then tinted, "" for none.
    void AddFinished(const HeardItem& item, const std::string& spotted = "");
    // A line about spotting under the table: why nothing is spotted, a
    // network that does not answer.
    void ShowSpotNotice(const std::string& text);
    // The messages still arriving, each at its band's frequency, below the rest.
    void ShowPending(const std::vector<HeardItem>& pending);
    // The selected rows as tab-separated lines, as Ctrl+C copies them.
    QString SelectedText() const;

    QTableWidget* Table;
    QLabel* SpotStatus;
    // Characters read below it are drawn dimmed.
    float minConfidence = rx::kDefaultMinConfidence;
    // A row double-clicked: tune to its station's tone.
    std::function<void(double audioHz)> onTune;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SetRow(int row, const HeardItem& item, bool pending);
    void CopySelection();
    // Keeps the newest row in view unless the operator scrolled up.
    void FollowBottom(bool wasAtBottom);
    bool AtBottom() const;

    int finishedRows_ = 0;
};

// The window's reading: the Hearing the main window feeds after every tick,
// and the Heard window it shows. Warnings of the log come as boxes from the
// event loop, so the receiver goes on.
class WindowHearing : public QObject {
    Q_OBJECT
public:
    explicit WindowHearing(QWidget* owner);
    void AfterTick(int speedIndex, rx::UtcMs tickEnd);
    // The audio has ended (a replay's end, the program's exit): every message
    // still arriving is finished, shown and logged.
    void Finish();
    void Reset(int speedIndex);
    void SetSettings(float minConfidence, const std::string& logPath);
    // Shows the Heard window and brings it up.
    void Show();
    HeardWindow* Window() const { return window_; }
    Hearing& Reading() { return hearing_; }
    // The middle band's last message for a saved print's header; empty if none.
    std::string HeaderLine() const;
    // Each finished message, with the least confidence of a sure character.
    std::function<void(const HeardItem&, float minConfidence)> onFinished;

    // Spotting as [spots] and [station] set it, for the station `callsign`:
    // on, with a new spotter, or off. A setting that is missing is told of in
    // the Heard window.
    void ConfigureSpots(const station::SpotsSection& spots, const std::string& callsign);
    Spotter* Spots() const { return spotter_.get(); }
    // True while a recording is replayed: it is never spotted.
    std::function<bool()> replaying;
    // The spots still waiting are sent, two seconds at most.
    ~WindowHearing() override;

private:
    void Show(std::vector<HeardItem> finished);

    Hearing hearing_;
    HeardWindow* window_;
    std::unique_ptr<Spotter> spotter_;
};

}  // namespace app
